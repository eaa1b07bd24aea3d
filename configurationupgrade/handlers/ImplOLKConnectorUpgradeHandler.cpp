#include "configurationupgrade/handlers/ImplOLKConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/ResultMacros.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>

#include <cstring>
#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplOLKConnectorUpgradeHandler";
constexpr char kKeySeparator = ';';
// An entry identifier is kept to this many bytes.
constexpr size_t kMaxEntryIdLength = 1023;
// Old option values are read into buffers of 260 characters.
constexpr DWORD kOptionBufferLength = MAX_PATH;

// The old options file's section and the new storage's section of a data type.
struct OptionSections {
    uint32_t dataType;
    const wchar_t* oldSection;
    const char* newSection;
};
constexpr OptionSections kSections[] = {
    {kDataTypeMail, L"Email", "Section_7_0"},       {kDataTypeAppointments, L"Appointment", "Section_0_0"},
    {kDataTypeMemos, L"Memo", "Section_6_0"},       {kDataTypeTasks, L"Tasks", "Section_4_0"},
    {kDataTypeContacts, L"Contacts", "Section_3_0"},
};

struct OptionKey {
    const char* key;
    bool appointmentsOnly;
};
constexpr OptionKey kOptionKeys[] = {
    {"UserProfile", false},
    {"UserProfileUniqueId", false},
    {"RemoveAlarmForPastAppt", true},
};


// The bytes of hexadecimal digit pairs (an odd last digit read alone); each
// pair is read as a base-16 number, up to its first character that is not a
// hexadecimal digit.
std::string DecodeHexPairs(const std::string& digits)
{
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        for (size_t k = i; k < i + 2 && k < digits.size(); ++k) {
            const int digit = HexDigitValue(digits[k]);
            if (digit < 0) {
                break;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The registry form of an identifier, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string IdentifierText(const GUID& id)
{
    wchar_t text[40] = {};
    if (::StringFromGUID2(id, text, 40) == 0) {
        return std::string();
    }
    return WideToUtf8(text);
}

} // namespace

ImplOLKConnectorUpgradeHandler* ImplOLKConnectorUpgradeHandler::listHolder_ = nullptr;

HRESULT ImplOLKConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplOLKConnectorUpgradeHandler>(out);
}

ImplOLKConnectorUpgradeHandler::~ImplOLKConnectorUpgradeHandler()
{
    // A handler released without Uninitialize still leaves its folders behind.
    WriteFolderList();
}

HRESULT ImplOLKConnectorUpgradeHandler::Uninitialize()
{
    WriteFolderList();
    foldersUnavailable_ = false;
    return CConnectorUpgradeHandlerBase::Uninitialize();
}

HRESULT ImplOLKConnectorUpgradeHandler::UpgradeSettings()
{
    const OptionSections* sections = nullptr;
    for (const OptionSections& entry : kSections) {
        if (entry.dataType == dataType()) {
            sections = &entry;
            break;
        }
    }
    if (sections == nullptr || info() == nullptr || sourceDirectory().empty()) {
        return CU_S_OK;
    }
    try {
        GUID targetId{};
        GUID sourceId{};
        // Without the identifiers there is no file to read: logged, and nothing is copied.
        if (Failed(CU_LOG_IF_FAILED(info()->GetConnectorIds(&targetId, &sourceId)))) {
            return CU_S_OK;
        }
        // {old directory}\{old profile}.CFG\{hash of the old identifier}.CFG
        const std::wstring path = sourceDirectory() + L"\\" + sourceProfile() + L".CFG\\" +
                                  Utf8ToWide(ConnectorFileHashText(IdentifierText(sourceId))) + L".CFG";
        if (path.size() >= MAX_PATH) {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), CU_E_INVALID_ARGUMENT);
            return CU_S_OK;
        }
        if (IsOldEntryLinkChecked(sourceDirectory(), path)) {
            return CU_S_OK;
        }
        for (const OptionKey& option : kOptionKeys) {
            if (option.appointmentsOnly && dataType() != kDataTypeAppointments) {
                continue;
            }
            wchar_t value[kOptionBufferLength] = {};
            const std::wstring key = Utf8ToWide(option.key);
            ::GetPrivateProfileStringW(sections->oldSection, key.c_str(), L"", value, kOptionBufferLength,
                                       path.c_str());
            if (value[0] != L'\0') {
                // Each option on its own: a write that fails does not stop the others.
                IgnoreResult(WriteString(sections->newSection, option.key, WideToUtf8(value)));
            }
        }
    } catch (const std::bad_alloc&) {
        TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

HRESULT ImplOLKConnectorUpgradeHandler::UpgradeFolder(IFolder* folder, const char* folderKey,
                                                      IFolderDataStorageMap* /*sourceFolders*/, IFolder* replacement,
                                                      IFolderDataStorageMap* /*targetFolders*/)
{
    if (folder == nullptr || replacement == nullptr) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_INVALID_ARGUMENT);
    }
    try {
        ConvertedFolder converted{};
        // Without an identifier the folder keeps 0, replaced below when the key has an entry part.
        IgnoreResult(folder->GetFolderId(&converted.folderId));
        const char* separator = folderKey != nullptr ? std::strchr(folderKey, kKeySeparator) : nullptr;
        if (separator != nullptr) {
            // The entry part follows the ";"; a key ending in ";" is all entry.
            converted.entryId = separator[1] != '\0' ? std::string(separator + 1) : std::string(folderKey, separator);
            converted.folderId = FolderIdentifierHash(converted.entryId);
            if (converted.entryId.size() > kMaxEntryIdLength) {
                converted.entryId.resize(kMaxEntryIdLength);
            }
            const size_t storeLength = static_cast<size_t>(separator - folderKey);
            converted.storePart.assign(folderKey, storeLength > 0 ? storeLength - 1 : 0);
        }

        char* oldName = nullptr;
        const HRESULT named = folder->GetFolderName(&oldName, nullptr);
        UniqueCoTaskMem nameOwner(oldName);
        std::string name;
        if (Succeeded(named) && oldName != nullptr && CodePageToUtf8(oldName, CP_THREAD_ACP, name)) {
            // The replacement's setters refuse only what memory cannot hold;
            // the pair then keeps what the replacement had.
            IgnoreResult(replacement->SetFolderName(0, name.c_str()));
            converted.name = &name;
        }
        IgnoreResult(replacement->SetFolderId(converted.folderId));
        uint32_t value = 0;
        if (Succeeded(folder->GetFolderValue(&value))) {
            IgnoreResult(replacement->SetFolderValue(value));
            converted.folderType = value;
        }
        uint8_t flag = 0;
        if (Succeeded(folder->GetFolderFlag(&flag))) {
            IgnoreResult(replacement->SetFolderFlag(flag));
        }

        if (separator == nullptr) {
            return CU_S_OK;
        }
        RecordFolder(converted);
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    // The pair takes the new number even when the list could not record it.
    return CU_S_USE_REPLACEMENT_FOLDER;
}

void ImplOLKConnectorUpgradeHandler::RecordFolder(const ConvertedFolder& converted)
{
    const std::string store = DecodeHexPairs(converted.storePart);
    if (!folders_) {
        if (foldersUnavailable_) {
            return;
        }
        // Another handler's list may be this one's stream: it is written
        // before this one is read.
        if (listHolder_ != nullptr && listHolder_ != this) {
            listHolder_->WriteFolderList();
        }
        if (Failed(OlkFolderList::Load(target(), dataType(), folders_))) {
            foldersUnavailable_ = true;
            return;
        }
        listHolder_ = this;
    }
    OlkFolder* folder = nullptr;
    if (Failed(folders_->CreateFolder(&folder))) {
        return;
    }
    folder->SetFolderId(static_cast<int32_t>(converted.folderId));
    // Both texts are present (they refuse only a null text).
    IgnoreResult(folder->SetEntryId(converted.entryId.c_str()));
    if (converted.name != nullptr) {
        IgnoreResult(folder->SetName(converted.name->c_str()));
    }
    folder->SetFolderType(static_cast<int32_t>(converted.folderType));
    folder->SetStoreHash(static_cast<int32_t>(FolderIdentifierHash(store.data(), store.size())));
    folder->SetDataType(static_cast<int32_t>(dataType()));
}

void ImplOLKConnectorUpgradeHandler::WriteFolderList()
{
    if (listHolder_ == this) {
        listHolder_ = nullptr;
    }
    if (!folders_) {
        return;
    }
    HRESULT hr = CU_E_OUT_OF_MEMORY;
    try {
        hr = folders_->Save(target(), dataType());
    } catch (const std::bad_alloc&) {
    }
    CU_LOG_IF_FAILED_MSG(hr, "Outlook folder list not written");
    folders_.reset();
}

} // namespace cu
