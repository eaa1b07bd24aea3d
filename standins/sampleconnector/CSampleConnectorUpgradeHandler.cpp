/*
 * Carries one connector's settings and folders from an old configuration into a new one.
 * Initialize obtains the old and new settings storages, and GetOldUserName and UpgradeSettings
 * then work on those two pointers, so it has to run first. Uninitialize or destruction gives the
 * storages back. UpgradeFolder uses none of that state: it decides from the prefix of the folder
 * key and acts only on the folders passed in.
 */
#include "standins/sampleconnector/CSampleConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"

#include <objbase.h>

#include <cstring>
#include <new>

namespace cu {

namespace {

constexpr const char* kDefaultSection = "";
constexpr const char* kSampleSection = "Sample";
constexpr const char* kUserNameKey = "Username";
constexpr const char* kServerKey = "Server";
constexpr const char* kPollMinutesKey = "PollMinutes";
constexpr const char* kPollSecondsKey = "PollSeconds";
constexpr const char* kUpgradedByKey = "UpgradedBy";
constexpr const char* kUpgradedByValue = "sampleconnector";
constexpr uint32_t kLocationLength = MAX_PATH;

constexpr const char* kDropPrefix = "drop:";
constexpr const char* kMovePrefix = "move:";
constexpr const char* kRenamePrefix = "rename:";

// The text after prefix when text starts with it, else null.
const char* AfterPrefix(const char* text, const char* prefix)
{
    // The result points into text and lives only as long as it. With prefix "move:" (length 5),
    // "move:Work" gives "Work", while a bare "move:" gives an empty string, not null, so callers
    // can tell an empty name from no match. The comparison is case-sensitive.
    const size_t length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// A value read from a storage, in task memory that this owner frees.
class TaskText {
public:
    TaskText() = default;
    ~TaskText() { ::CoTaskMemFree(data_); }
    // A copy would free the same block a second time.
    TaskText(const TaskText&) = delete;
    TaskText& operator=(const TaskText&) = delete;
    // Nothing already held is freed here, so each object should receive only one value.
    char** put() { return &data_; }
    const char* get() const { return data_ != nullptr ? data_ : ""; }

private:
    char* data_ = nullptr;
};

HRESULT CopyText(IDataStorage2* source, IDataStorage2* target, const char* section, const char* key)
{
    // A failed read returns before the target is touched. The size reported by the source is
    // handed on unchanged.
    TaskText value;
    uint32_t size = 0;
    HRESULT hr = source->GetValue(section, key, value.put(), &size);
    if (FAILED(hr)) {
        return hr;
    }
    return target->SetValue(section, key, value.get(), size);
}

// The folder's values into replacement, with a new name when one is given.
HRESULT CopyFolder(IFolder* folder, IFolder* replacement, const char* newName)
{
    // Everything except the name is read before the first write, so a failed read leaves the
    // replacement unmodified. Each step runs only if the one before it succeeded.
    uint32_t number = 0, data = 0, value = 0;
    uint8_t flag = 0;
    HRESULT hr = folder->GetFolderId(&number);
    if (SUCCEEDED(hr)) hr = folder->GetFolderFlag(&flag);
    if (SUCCEEDED(hr)) hr = folder->GetFolderData(&data);
    if (SUCCEEDED(hr)) hr = folder->GetFolderValue(&value);
    if (FAILED(hr)) {
        return hr;
    }
    // Declared outside the block because newName may point into it until SetFolderName at the end.
    TaskText name;
    if (*newName == '\0') {
        hr = folder->GetFolderName(name.put(), nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        newName = name.get();
    }
    hr = replacement->SetFolderId(number);
    if (SUCCEEDED(hr)) hr = replacement->SetFolderFlag(flag);
    if (SUCCEEDED(hr)) hr = replacement->SetFolderData(data);
    if (SUCCEEDED(hr)) hr = replacement->SetFolderValue(value);
    if (SUCCEEDED(hr)) hr = replacement->SetFolderName(0, newName);
    return hr;
}

} // namespace

CSampleConnectorUpgradeHandler::~CSampleConnectorUpgradeHandler() { ReleaseStorages(); }

// Nulling the pointers makes a repeated call harmless, as when the destructor runs after
// Uninitialize.
void CSampleConnectorUpgradeHandler::ReleaseStorages()
{
    if (source_ != nullptr) {
        source_->Release();
        source_ = nullptr;
    }
    if (target_ != nullptr) {
        target_->Release();
        target_ = nullptr;
    }
}

HRESULT CSampleConnectorUpgradeHandler::Initialize(IConnectorUpgradeInfo* info)
{
    if (info == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    info_ = info;
    uint32_t subType = 0;
    if (FAILED(info->GetDataType(&dataType_, &subType))) {
        return CU_E_HANDLER_DATA_TYPE;
    }
    wchar_t directory[kLocationLength] = {};
    wchar_t profile[kLocationLength] = {};
    uint32_t directoryLength = kLocationLength;
    uint32_t profileLength = kLocationLength;
    // Old settings may be missing: the source then stays null.
    info->GetSourceProfile(directory, &directoryLength, profile, &profileLength, &source_);
    // The lengths went to the source call by address and may have changed, so they are set back to
    // the full buffer size.
    directoryLength = kLocationLength;
    profileLength = kLocationLength;
    if (FAILED(info->GetTargetProfile(directory, &directoryLength, profile, &profileLength, &target_))) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    return CU_S_OK;
}

HRESULT CSampleConnectorUpgradeHandler::Uninitialize()
{
    userName_.clear();
    ReleaseStorages();
    info_ = nullptr;
    return CU_S_OK;
}

// Both results point into members of this handler, so the caller must not free them. They hold
// until the next call, Uninitialize or Release.
HRESULT CSampleConnectorUpgradeHandler::GetOldUserName(wchar_t** userName, wchar_t** secondName)
{
    if (userName == nullptr || secondName == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    // Earlier callers received a writable pointer to this buffer, so its terminator is restored.
    empty_[0] = L'\0';
    *userName = empty_;
    *secondName = empty_;
    if (source_ == nullptr) {
        return CU_S_OK;
    }
    TaskText value;
    uint32_t size = 0;
    const HRESULT hr = source_->GetValue(kDefaultSection, kUserNameKey, value.put(), &size);
    if (FAILED(hr)) {
        return hr;
    }
    // The length -1 makes the count include the terminator: "Ann" needs 4 and an empty text 1.
    // Zero means the conversion failed; both small cases leave the empty name in place.
    const int needed = ::MultiByteToWideChar(CP_THREAD_ACP, 0, value.get(), -1, nullptr, 0);
    if (needed <= 1) {
        return CU_S_OK;
    }
    try {
        userName_.assign(static_cast<size_t>(needed), L'\0');
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    ::MultiByteToWideChar(CP_THREAD_ACP, 0, value.get(), -1, &userName_[0], needed);
    // Drops the terminator that was counted, so "Ann" goes from 4 characters to 3.
    userName_.resize(static_cast<size_t>(needed - 1));
    *userName = &userName_[0];
    return CU_S_OK;
}

HRESULT CSampleConnectorUpgradeHandler::UpgradeSettings()
{
    // Initialize succeeds without a source storage, but this step then reports that there is none.
    if (source_ == nullptr || target_ == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    // Each setting on its own: one the old configuration lacks is skipped.
    CopyText(source_, target_, kDefaultSection, kUserNameKey);
    CopyText(source_, target_, kSampleSection, kServerKey);
    int32_t minutes = 0;
    if (SUCCEEDED(source_->GetInt(kSampleSection, kPollMinutesKey, &minutes))) {
        // Clamped to the integer range instead of overflowing.
        const long long seconds = static_cast<long long>(minutes) * 60;
        // 35791394 minutes give 2147483640 seconds and fit; 35791395 would give 2147483700 and are
        // stored as 2147483647. The product is formed in 64 bits, so it can't overflow before the
        // comparison.
        const long long limit = 0x7FFFFFFFLL;
        target_->SetInt(kSampleSection, kPollSecondsKey,
                        static_cast<int32_t>(seconds > limit ? limit : (seconds < -limit - 1 ? -limit - 1 : seconds)));
    }
    // Only this write decides the result. The size counts the terminator: 15 characters plus 1.
    return target_->SetValue(kSampleSection, kUpgradedByKey, kUpgradedByValue,
                             static_cast<uint32_t>(std::strlen(kUpgradedByValue) + 1));
}

HRESULT CSampleConnectorUpgradeHandler::UpgradeFolder(IFolder* folder, const char* folderKey,
                                                                        IFolderDataStorageMap* /*sourceFolders*/,
                                                                        IFolder* replacement,
                                                                        IFolderDataStorageMap* /*targetFolders*/)
{
    if (folder == nullptr || folderKey == nullptr) {
        return CU_S_OK;
    }
    if (AfterPrefix(folderKey, kDropPrefix) != nullptr) {
        return CU_E_DROP_SYNC_PAIR;
    }
    if (const char* newName = AfterPrefix(folderKey, kMovePrefix)) {
        if (replacement == nullptr) {
            return CU_E_INVALID_ARGUMENT;
        }
        const HRESULT hr = CopyFolder(folder, replacement, newName);
        // This is a success code other than CU_S_OK, so a caller must compare the value to learn
        // that the replacement is to be used.
        return FAILED(hr) ? hr : CU_S_USE_REPLACEMENT_FOLDER;
    }
    if (const char* newName = AfterPrefix(folderKey, kRenamePrefix)) {
        return folder->SetFolderName(0, newName);
    }
    return CU_S_OK;
}

HRESULT CSampleConnectorUpgradeHandler::TranslateHistoryId(const char* /*oldId*/, char** /*newId*/)
{
    return CU_HR_E_NOTIMPL;
}

HRESULT CSampleConnectorUpgradeHandler::Release()
{
    // Nothing is counted: a single call destroys the object, so it must come from new and not be
    // used afterwards. The destructor also releases storages still held without Uninitialize.
    delete this;
    return CU_S_OK;
}

} // namespace cu
