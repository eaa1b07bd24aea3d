#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "CConnectorUpgradeHandlerBase";
// The profile buffers handed to the information (characters).
constexpr uint32_t kProfileBufferLength = MAX_PATH;

// Writable because name answers are plain wchar_t pointers, and shared by the handlers that answer
// with it. It has room for the terminator only, so a caller must neither extend nor free it.
wchar_t g_emptyText[1] = {L'\0'};

} // namespace

HRESULT AnswerCreatedHandler(IConnectorUpgradeHandler* handler, IConnectorUpgradeHandler** out)
{
    *out = handler;
    return handler != nullptr ? CU_S_OK : TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
}

CConnectorUpgradeHandlerBase::~CConnectorUpgradeHandlerBase() = default;

// An override such as ImplAcmeConnectorUpgradeHandler::GetOldUserName calls this first, so that a
// later failed read still leaves both pointers on valid empty text.
bool CConnectorUpgradeHandlerBase::StartNameAnswer(wchar_t** userName, wchar_t** secondName)
{
    if (userName == nullptr || secondName == nullptr) {
        return false;
    }
    // Restored on every use, in case a caller wrote into it.
    g_emptyText[0] = L'\0';
    *userName = g_emptyText;
    *secondName = g_emptyText;
    return true;
}

void CConnectorUpgradeHandlerBase::FreeText(std::wstring& text)
{
    // clear alone keeps the capacity, so shrink_to_fit asks for its return. Pointers into the text
    // are invalid afterwards, so a name handed out by GetOldUserName must not be used after
    // Uninitialize.
    text.clear();
    text.shrink_to_fit();
}

HRESULT CConnectorUpgradeHandlerBase::GetOldUserName(wchar_t** /*userName*/, wchar_t** /*secondName*/)
{
    return CU_S_OK;
}

HRESULT CConnectorUpgradeHandlerBase::UpgradeFolder(IFolder* /*folder*/, const char* /*folderKey*/,
                                                                      IFolderDataStorageMap* /*sourceFolders*/,
                                                                      IFolder* /*replacement*/,
                                                                      IFolderDataStorageMap* /*targetFolders*/)
{
    return CU_S_OK;
}

HRESULT CConnectorUpgradeHandlerBase::TranslateHistoryId(const char* /*oldId*/, char** /*newId*/)
{
    return CU_HR_E_NOTIMPL;
}

HRESULT CConnectorUpgradeHandlerBase::Release()
{
    // The handler must have come from new, as in CreateBuiltInHandler, and nothing may touch it
    // after this line. The virtual destructor also destroys the derived handler's members.
    delete this;
    return CU_S_OK;
}

HRESULT CConnectorUpgradeHandlerBase::Initialize(IConnectorUpgradeInfo* info)
{
    if (info == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    // The pointer is borrowed without taking a reference, so the information must outlive the
    // handler's use of it.
    info_ = info;
    if (Failed(info->GetDataType(&dataType_, &subType_))) {
        return CU_E_HANDLER_DATA_TYPE;
    }
    if (order_ == SideOrder::TargetFirst) {
        if (Failed(OpenTarget(info))) {
            return CU_E_NO_SETTINGS_STORAGE;
        }
        // Without old settings the source stays null: nothing to copy later.
        IgnoreResult(OpenSource(info));
        return CU_S_OK;
    }
    // Without old settings the source stays null: nothing to copy later.
    IgnoreResult(OpenSource(info));
    // The old side may be open by now; if the target fails, source_ stays held until Uninitialize
    // or the destructor releases it.
    return Failed(OpenTarget(info)) ? CU_E_NO_SETTINGS_STORAGE : CU_S_OK;
}

HRESULT CConnectorUpgradeHandlerBase::Uninitialize()
{
    // Runs before the storages go, so an override can still reach them. Resetting an empty pointer
    // does nothing, which lets this follow a failed Initialize.
    FreeResults();
    if (order_ == SideOrder::TargetFirst) {
        info_ = nullptr;
        target_.Reset();
        source_.Reset();
    } else {
        source_.Reset();
        target_.Reset();
    }
    return CU_S_OK;
}

HRESULT CConnectorUpgradeHandlerBase::OpenSource(IConnectorUpgradeInfo* info)
{
    std::wstring directory, profile;
    const HRESULT hr = OpenSide(info, &IConnectorUpgradeInfo::GetSourceProfile, source_, directory, profile);
    // Swapped in whatever hr says, so a failed or repeated open does not leave an earlier location
    // behind.
    sourceDirectory_.swap(directory);
    sourceProfile_.swap(profile);
    return hr;
}

HRESULT CConnectorUpgradeHandlerBase::OpenTarget(IConnectorUpgradeInfo* info)
{
    std::wstring directory, profile;
    return OpenSide(info, &IConnectorUpgradeInfo::GetTargetProfile, target_, directory, profile);
}

HRESULT CConnectorUpgradeHandlerBase::OpenSide(IConnectorUpgradeInfo* info, ProfileQuery query,
                                               Microsoft::WRL::ComPtr<IUserDataStorage2>& storage,
                                               std::wstring& directory, std::wstring& profile)
{
    wchar_t directoryBuffer[kProfileBufferLength] = {};
    wchar_t profileBuffer[kProfileBufferLength] = {};
    uint32_t directoryLength = kProfileBufferLength;
    uint32_t profileLength = kProfileBufferLength;
    // The member pointer lets one routine serve both sides. ReleaseAndGetAddressOf drops any
    // storage held from before, ahead of the call.
    const HRESULT hr = (info->*query)(directoryBuffer, &directoryLength, profileBuffer, &profileLength,
                                      storage.ReleaseAndGetAddressOf());
    // The buffers stay empty when the location did not fit them.
    try {
        directory = directoryBuffer;
        profile = profileBuffer;
    } catch (const std::bad_alloc&) {
        // Cleared together, so that a directory is not left without its profile name. The storage
        // is kept and hr is still the answer.
        directory.clear();
        profile.clear();
    }
    return hr;
}

HRESULT CConnectorUpgradeHandlerBase::CopyStringValue(const char* section, const char* key)
{
    char* data = nullptr;
    uint32_t size = 0;
    HRESULT hr = source_->GetValue(section, key, &data, &size);
    // Takes the block before the result is tested, so it is freed on the failure path as well as
    // after the write. The write passes on the size that was read, so the bytes move without
    // conversion.
    UniqueCoTaskMem owner(data);
    if (Failed(hr)) {
        return hr;
    }
    return target_->SetValue(section, key, data, size);
}

HRESULT CConnectorUpgradeHandlerBase::CopyIntValue(const char* section, const char* key)
{
    int32_t value = 0;
    HRESULT hr = source_->GetInt(section, key, &value);
    if (Failed(hr)) {
        return hr;
    }
    return target_->SetInt(section, key, value);
}

HRESULT CConnectorUpgradeHandlerBase::ReadAnsiValue(const char* section, const char* key, std::wstring& value)
{
    value.clear();
    char* data = nullptr;
    uint32_t size = 0;
    const HRESULT hr = source_->GetValue(section, key, &data, &size);
    UniqueCoTaskMem owner(data);
    if (Failed(hr)) {
        return hr;
    }
    try {
        // A value that does not convert gives the empty text.
        IgnoreResult(CodePageToWide(std::string(data != nullptr ? data : ""), CP_THREAD_ACP, value));
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

namespace {

// The text of a storage read that the owner now holds: the read's failure, or
// the text without its NUL.
template <typename Owner>
HRESULT TakeText(HRESULT read, const Owner& owner, std::string& value)
{
    // Owner is a template parameter because the two callers free differently: GetValue's block is
    // COM task memory, GetDefaultValue's is an array for delete[].
    if (Failed(read)) {
        return read;
    }
    try {
        value.assign(owner.get() != nullptr ? static_cast<const char*>(owner.get()) : "");
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

} // namespace

HRESULT CConnectorUpgradeHandlerBase::ReadString(const char* section, const char* key, std::string& value) const
{
    value.clear();
    if (!source_) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    char* data = nullptr;
    uint32_t size = 0;
    const HRESULT hr = source_->GetValue(section, key, &data, &size);
    // The temporary owner lives until the end of this statement, so the text is copied before the
    // block is freed.
    return TakeText(hr, UniqueCoTaskMem(data), value);
}

HRESULT CConnectorUpgradeHandlerBase::ReadDefaultString(const char* key, std::string& value) const
{
    value.clear();
    if (!source_) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    char* data = nullptr;
    uint32_t size = 0;
    // The default-section read hands out a block of the process heap.
    const HRESULT hr = source_->GetDefaultValue(key, &data, &size);
    return TakeText(hr, UniqueProcessHeapMemory(data), value);
}

HRESULT CConnectorUpgradeHandlerBase::ReadInt(const char* section, const char* key, int32_t& value) const
{
    value = 0;
    if (!source_) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    return source_->GetInt(section, key, &value);
}

HRESULT CConnectorUpgradeHandlerBase::WriteString(const char* section, const char* key,
                                                  const std::string& value) const
{
    // As an example of the size written below, "abc" is stored with size 4 and an empty value with
    // size 1.
    if (!target_) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    // The stored size counts the NUL.
    return target_->SetValue(section, key, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

HRESULT CConnectorUpgradeHandlerBase::WriteInt(const char* section, const char* key, int32_t value) const
{
    if (!target_) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    return target_->SetInt(section, key, value);
}

HRESULT CConnectorUpgradeHandlerBase::CopySetting(const SettingCopy& setting) const
{
    // Section and key fall back separately, so a row that sets only newKey renames the key within
    // its old section.
    const char* newSection = setting.newSection != nullptr ? setting.newSection : setting.oldSection;
    const char* newKey = setting.newKey != nullptr ? setting.newKey : setting.oldKey;
    if (setting.kind == SettingKind::Integer) {
        int32_t value = 0;
        const HRESULT hr = ReadInt(setting.oldSection, setting.oldKey, value);
        return Failed(hr) ? hr : WriteInt(newSection, newKey, value);
    }
    std::string value;
    const HRESULT hr = ReadString(setting.oldSection, setting.oldKey, value);
    return Failed(hr) ? hr : WriteString(newSection, newKey, value);
}

CConnectorUpgradeHandlerBase::TargetSaveBatch::TargetSaveBatch(const CConnectorUpgradeHandlerBase& handler)
{
    void* object = nullptr;
    // Asks for the concrete object behind the interface. A storage that refuses leaves storage_
    // null, and the destructor then does nothing.
    if (handler.target() != nullptr && Succeeded(handler.target()->QueryInterface(CDataStorage::kObjectId, &object))) {
        storage_ = static_cast<CDataStorage*>(object);
        storage_->BeginDeferredSaves();
    }
}

CConnectorUpgradeHandlerBase::TargetSaveBatch::~TargetSaveBatch()
{
    if (storage_ != nullptr) {
        // No exception may leave a destructor: a save that runs out of memory
        // is counted by the allocation functions, which fails the upgrade.
        try {
            const HRESULT hr = storage_->EndDeferredSaves();
            if (Failed(hr)) {
                TkSSLog_Error_S("CConnectorUpgradeHandlerBase", __LINE__, storage_->StoragePath().c_str(), hr);
            }
        } catch (const std::bad_alloc&) {
            // Nothing more is asked of the memory here; the upgrade's own
            // end reports the refused allocation.
        }
        storage_->Release();
    }
}

size_t CConnectorUpgradeHandlerBase::CopySettings(const SettingCopy* settings, size_t count) const
{
    // Lives until the method returns, so its destructor ends the deferral after the last write.
    // The count therefore tells how many writes were accepted, not whether the closing save
    // succeeded.
    const TargetSaveBatch batch(*this);
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        if (Succeeded(CopySetting(settings[i]))) {
            ++written;
        }
    }
    return written;
}

} // namespace cu
