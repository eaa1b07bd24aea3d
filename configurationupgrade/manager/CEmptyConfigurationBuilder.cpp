#include "configurationupgrade/manager/CEmptyConfigurationBuilder.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CUpgradeEngineCallback.h"

#include <objbase.h>

#include <cwchar>

namespace cu {

namespace {

// The leading backslash is the separator, as the name is appended straight to the product
// directory.
constexpr wchar_t kEngineLibrary[] = L"\\cvsyncEx.dll";
constexpr char kEngineExport[] = "CreateSyncEngineSession";
constexpr wchar_t kPalmOsEntry[] = L"Palm OS";
constexpr uint32_t kNameCapacity = 260;
constexpr uint32_t kActiveState = 4;

// A session opened on one configuration location: Close and Release on every path.
class OpenSession {
public:
    OpenSession() = default;
    // Runs after a failed Open too: once CreateSession has succeeded the session is closed and
    // released, even if the engine refused the location.
    ~OpenSession()
    {
        if (session_ != nullptr) {
            // Nothing is left to answer on the way out.
            IgnoreResult(session_->Close());
            session_->Release();
        }
    }
    OpenSession(const OpenSession&) = delete;
    OpenSession& operator=(const OpenSession&) = delete;

    HRESULT Open(CEmptyConfigurationBuilder& builder, const wchar_t* dir, const wchar_t* profile, uint16_t language)
    {
        if (dir == nullptr || profile == nullptr) {
            return CU_E_INVALID_ARGUMENT;
        }
        HRESULT hr = builder.CreateSession(&session_);
        if (Failed(hr)) {
            // Whatever a failed creation left in the pointer must not reach the destructor, which
            // would close and release it.
            session_ = nullptr;
            return hr;
        }
        // The engine takes the profile before the directory, the reverse of this method's own
        // order.
        return session_->Open(profile, dir, language);
    }
    SyncEngineSession* operator->() const { return session_; }

private:
    SyncEngineSession* session_ = nullptr;
};

// The engine library of the product, loaded from its directory (stored in
// productDirectory); empty when the product is not registered.
UniqueModule LoadEngineLibrary(const UpgradeContext& context, std::wstring& productDirectory)
{
    wchar_t directory[kNameCapacity] = {};
    if (Failed(cu::GetProductPath(&context.productId, directory, kNameCapacity))) {
        return UniqueModule();
    }
    productDirectory = directory;
    const std::wstring libraryPath = productDirectory + kEngineLibrary;
    return UniqueModule(::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

} // namespace

CEmptyConfigurationBuilder::CEmptyConfigurationBuilder(UpgradeContext* context)
    : context_(context), engine_(LoadEngineLibrary(*context, productDirectory_))
{
}

UniqueModule CEmptyConfigurationBuilder::HoldEngineLibrary(const UpgradeContext& context)
{
    std::wstring productDirectory;
    return LoadEngineLibrary(context, productDirectory);
}

// Sets one bit per component identifier, 32 to a word: identifier 37 sets bit 5 of word 1.
// Duplicates set the same bit again, and identifiers of kMaxComponentIds or more are skipped, as
// they would index past the range of the mask.
ComponentMask CEmptyConfigurationBuilder::BuildComponentMask(const UpgradeContext& context)
{
    ComponentMask mask{};
    mask.wordCount = 8;
    const uint32_t count = context.componentCount < kMaxComponentIds ? context.componentCount : kMaxComponentIds;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = context.componentIds[i];
        if (id < kMaxComponentIds) {
            mask.words[id / 32] |= 1u << (id % 32);
        }
    }
    return mask;
}

// A library that is not loaded and an export that is not found give the same code. On success the
// caller owns the session and must release it.
HRESULT CEmptyConfigurationBuilder::CreateSession(SyncEngineSession** out)
{
    if (!engine_) {
        return CU_E_INVALID_ARGUMENT;
    }
    auto create = reinterpret_cast<CreateSyncEngineSessionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(engine_.get(), kEngineExport)));
    if (create == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    return create(out);
}

HRESULT CEmptyConfigurationBuilder::CreateConfiguration(const wchar_t* dir, const wchar_t* profile)
{
    OpenSession session;
    HRESULT hr = session.Open(*this, dir, profile, context_->languageId);
    if (Failed(hr)) {
        return hr;
    }
    // Lives on the stack and is destroyed before the session declared above it, so it has to be
    // detached before this method returns.
    CUpgradeEngineCallback callback(context_->progressCallback);
    const bool relay = context_->progressCallback != nullptr;
    // Progress is relayed when the engine takes the callback; the configuration is made either way.
    if (relay) {
        IgnoreResult(session->AttachCallback(&callback));
    }
    const ComponentMask mask = BuildComponentMask(*context_);
    // This result is the method's answer; the detaching below does not replace it.
    hr = session->CreateConfiguration(0, &mask);
    if (relay) {
        IgnoreResult(session->DetachCallback(&callback));
    }
    return hr;
}

HRESULT CEmptyConfigurationBuilder::BuildConfiguration(const wchar_t* dir, const wchar_t* profile)
{
    return CreateConfiguration(dir, profile);
}

HRESULT CEmptyConfigurationBuilder::RebuildConfiguration(const wchar_t* dir, const wchar_t* profile)
{
    return CreateConfiguration(dir, profile);
}

// A null connector identifier changes nothing: the session is opened and closed again, and the
// result is that of opening it.
HRESULT CEmptyConfigurationBuilder::SetMainConnector(const wchar_t* dir, const wchar_t* profile,
                                                     const GUID* connectorId)
{
    OpenSession session;
    HRESULT hr = session.Open(*this, dir, profile, context_->languageId);
    if (Failed(hr)) {
        return hr;
    }
    if (connectorId != nullptr) {
        hr = session->SetMainConnector(connectorId);
    }
    return hr;
}

HRESULT CEmptyConfigurationBuilder::ActivateEntry(const wchar_t* dir, const wchar_t* profile, const GUID* entryId)
{
    OpenSession session;
    HRESULT hr = session.Open(*this, dir, profile, context_->languageId);
    if (Failed(hr)) {
        return hr;
    }
    // A failure here only skips the selection; the method's answer is that of the last call below.
    if (Succeeded(session->SetEntryState(entryId, kActiveState))) {
        // Selecting the entry is a convenience for the user; its state is what counts.
        IgnoreResult(session->SelectEntry(entryId));
    }
    const GUID none{};
    return session->SetEntryState2(&none, kActiveState);
}

// Tries the current entry first and walks the list only when its name does not match. Callers
// should go by found: entryId may have been written for an entry that did not match, and the
// result may be that of a single unreadable entry.
HRESULT CEmptyConfigurationBuilder::FindPalmOs(const wchar_t* dir, const wchar_t* profile, bool* found,
                                               GUID* entryId)
{
    if (found == nullptr || entryId == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *found = false;
    OpenSession session;
    HRESULT hr = session.Open(*this, dir, profile, context_->languageId);
    if (Failed(hr)) {
        return hr;
    }
    // One character longer than the capacity given to the engine, so the terminator can be set at
    // the end whatever was written.
    wchar_t name[kNameCapacity + 1] = {};
    uint32_t nameLength = kNameCapacity;
    hr = session->GetCurrentEntry(entryId, name, &nameLength);
    name[kNameCapacity] = L'\0';
    if (std::wcscmp(name, kPalmOsEntry) == 0) {
        *found = true;
        return hr;
    }
    uint32_t count = 0;
    hr = session->GetEntryCount(&count);
    if (Failed(hr)) {
        return hr;
    }
    for (uint32_t index = 0; index < count; ++index) {
        SyncEngineEntry* entry = nullptr;
        SyncEngineObject* extra = nullptr;
        hr = session->GetEntry(index, &entry, &extra);
        // An unreadable entry does not end the search, but if it is the last one its failure is
        // what the method returns.
        if (Failed(hr)) {
            continue;
        }
        if (entry != nullptr) {
            wchar_t entryName[kNameCapacity + 1] = {};
            uint32_t entryNameLength = kNameCapacity;
            // A name that cannot be had stays empty and matches nothing.
            IgnoreResult(entry->GetName(entryName, &entryNameLength));
            entryName[kNameCapacity] = L'\0';
            // No early stop: the last entry named "Palm OS" wins.
            if (std::wcscmp(entryName, kPalmOsEntry) == 0) {
                *found = true;
                IgnoreResult(entry->GetId(entryId));
            }
        }
        if (extra != nullptr) {
            extra->Release();
        }
        if (entry != nullptr) {
            entry->Release();
        }
    }
    return hr;
}

} // namespace cu
