#include "configurationupgrade/handlers/ImplWinCEConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/ConnectorDirectories.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <new>
#include <string>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplWinCEConnectorUpgradeHandler";

constexpr const char* kGeneralSection = "General";
// Serves twice: GetOldUserName reads it as the user name, and UpgradeSettings copies it to the new
// storage.
constexpr const char* kDataSourceNameKey = "DataSourceName";
// Where the old options file names the device.
constexpr const wchar_t* kDeviceNameSection = L"General";
constexpr const wchar_t* kDeviceNameKey = L"DeviceName";
constexpr const wchar_t* kConfigurationExtension = L".CFG";

// The connector's own files, copied from the old to the new connector directory.
constexpr const wchar_t* kConnectorFiles[] = {L"WCEDevVersion.cfg", L"WCESettings.ini"};

// Identifier texts whose options files carry a spelling of their own.
constexpr const char* kFixedIdentifierTexts[] = {CLSID_WinCEConnectorOld};

// The wide INI read of the device name takes at most 259 characters.
constexpr DWORD kDeviceNameCapacity = MAX_PATH;

// The connector directory beside the configurations directory that
// profileDirectory names; false for a directory of another form.
bool ConnectorDirectoryBeside(const std::wstring& profileDirectory, std::wstring& out)
{
    return DirectoryBesideConfigurations(profileDirectory, ImplWinCEConnectorUpgradeHandler::kConnectorDirectoryName,
                                         out);
}

// Copies the connector's files, replacing those of the new directory (each
// set aside first through the upgrade's changes). A file that the old
// connector did not have, or that cannot be copied, is left out.
void CopyConnectorFiles(const std::wstring& oldDirectory, const std::wstring& newDirectory,
                        INewLocationChanges& changes)
{
    for (const wchar_t* file : kConnectorFiles) {
        const std::wstring from = JoinPath(oldDirectory, file);
        const std::wstring to = JoinPath(newDirectory, file);
        if (from.size() < MAX_PATH && to.size() < MAX_PATH &&
            ::GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !IsOldEntryLinkChecked(ParentPath(oldDirectory), from) && Succeeded(changes.PrepareFile(to))) {
            ::CopyFileW(from.c_str(), to.c_str(), FALSE);
        }
    }
}

} // namespace

HRESULT ImplWinCEConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplWinCEConnectorUpgradeHandler>(out);
}

// The result is hashed into a file name, so its exact spelling matters. The comparison ignores
// case, but a match returns the table's spelling rather than the generated one; other identifiers
// keep the text that IdentifierText gives.
std::string ImplWinCEConnectorUpgradeHandler::OptionsFileIdentifierText(const GUID& id)
{
    const std::string text = IdentifierText(id);
    for (const char* fixed : kFixedIdentifierTexts) {
        if (EqualsNoCase(text, std::string(fixed))) {
            return fixed;
        }
    }
    return text;
}

void ImplWinCEConnectorUpgradeHandler::FreeResults()
{
    // Ends the life of the texts that GetOldUserName handed out, since its outputs point straight
    // into these two members.
    FreeText(userName_);
    FreeText(secondName_);
}

HRESULT ImplWinCEConnectorUpgradeHandler::ReadDeviceName(std::wstring& name) const
{
    name.clear();
    GUID targetId{};
    GUID sourceId{};
    const HRESULT hr = info()->GetConnectorIds(&targetId, &sourceId);
    if (Failed(hr)) {
        return hr;
    }
    const std::wstring hashText = Utf8ToWide(ConnectorFileHashText(OptionsFileIdentifierText(sourceId)));
    const std::wstring path = JoinPath(JoinPath(sourceDirectory(), sourceProfile() + kConfigurationExtension),
                                       hashText + kConfigurationExtension);
    if (path.size() >= MAX_PATH) {
        TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), CU_E_BUFFER_TOO_SMALL);
        return CU_S_OK;
    }
    if (IsOldEntryLinkChecked(sourceDirectory(), path)) {
        return CU_S_OK;
    }
    wchar_t value[kDeviceNameCapacity] = {};
    const DWORD length =
        ::GetPrivateProfileStringW(kDeviceNameSection, kDeviceNameKey, L"", value, kDeviceNameCapacity, path.c_str());
    name.assign(value, length);
    return CU_S_OK;
}

// With an old storage, both outputs are set, even to an empty text, and a failed read is returned.
// Without one, only userName is set, and only when the options file gives a non-empty name;
// otherwise the outputs stay as StartNameAnswer left them.
HRESULT ImplWinCEConnectorUpgradeHandler::GetOldUserName(wchar_t** userName, wchar_t** secondName)
{
    if (!StartNameAnswer(userName, secondName)) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        if (source() != nullptr) {
            std::string stored;
            const HRESULT hr = ReadString(kGeneralSection, kDataSourceNameKey, stored);
            if (Failed(hr)) {
                return hr;
            }
            // The old connector stored the name in the ANSI code page. A text
            // that does not convert gives the empty name.
            std::wstring name;
            IgnoreResult(CodePageToWide(stored, CP_THREAD_ACP, name));
            // Copied before the swap, which moves the text out of name.
            secondName_ = name;
            userName_.swap(name);
            *userName = &userName_[0];
            *secondName = &secondName_[0];
            return CU_S_OK;
        }
        std::wstring name;
        const HRESULT hr = ReadDeviceName(name);
        if (Failed(hr)) {
            return hr;
        }
        if (!name.empty()) {
            userName_.swap(name);
            *userName = &userName_[0];
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

// Asks the upgrade information for the new profile's directory. The lengths go in as the buffers'
// capacities, and the profile name is fetched only because the call returns it too. A failed call
// gives an empty path, which UpgradeSettings passes on to ConnectorDirectoryBeside.
std::wstring ImplWinCEConnectorUpgradeHandler::TargetDirectory() const
{
    wchar_t directory[MAX_PATH] = {};
    wchar_t profile[MAX_PATH] = {};
    uint32_t directoryLength = MAX_PATH;
    uint32_t profileLength = MAX_PATH;
    // Only the location: the target storage is held since Initialize.
    if (Failed(info()->GetTargetProfile(directory, &directoryLength, profile, &profileLength, nullptr))) {
        return std::wstring();
    }
    return directory;
}

HRESULT ImplWinCEConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    try {
        std::wstring oldDirectory;
        std::wstring newDirectory;
        const std::wstring targetDirectory = TargetDirectory();
        if (!ConnectorDirectoryBeside(sourceDirectory(), oldDirectory)) {
            return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(sourceDirectory()).c_str(), CU_E_CONNECTOR_DIRECTORY);
        }
        if (!ConnectorDirectoryBeside(targetDirectory, newDirectory)) {
            return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(targetDirectory).c_str(), CU_E_CONNECTOR_DIRECTORY);
        }
        // A directory that cannot be made for another reason than a missing
        // path leaves out the two files; the settings are carried.
        ConnectorChanges changes(info(), targetDirectory);
        const HRESULT made = MakeConnectorDirectory(changes.get(), newDirectory, kUnit);
        if (Failed(made)) {
            return made;
        }
        if (made == CU_S_OK) {
            CopyConnectorFiles(oldDirectory, newDirectory, changes.get());
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    if (source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    static const SettingCopy kGeneralSettings[] = {
        {kGeneralSection, kDataSourceNameKey, SettingKind::String, nullptr, nullptr},
    };
    static const SettingCopy kCalendarSettings[] = {
        {"CalendarOptions", "FanExceptionFlag", SettingKind::Integer, nullptr, nullptr},
        {"CalendarOptions", "OptionsChanged", SettingKind::Integer, nullptr, nullptr},
    };
    static const SettingCopy kMailSettings[] = {
        {"EmailOptions", "AttachmentSizeLimit", SettingKind::Integer, nullptr, nullptr},
        {"EmailOptions", "BodySizeLimit", SettingKind::Integer, nullptr, nullptr},
        {"EmailOptions", "HardDelete", SettingKind::Integer, nullptr, nullptr},
        {"EmailOptions", "OptionsChanged", SettingKind::Integer, nullptr, nullptr},
        {"EmailOptions", "AttachmentTypes", SettingKind::String, nullptr, nullptr},
    };
    // Each setting on its own: one that the old storage lacks is skipped.
    CopySettings(kGeneralSettings);
    if (dataType() == kDataTypeAppointments) {
        CopySettings(kCalendarSettings);
    } else if (dataType() == kDataTypeMail) {
        CopySettings(kMailSettings);
    }
    return CU_S_OK;
}

// Converts nothing and ignores its arguments; the answer depends only on the handler's state.
// CU_E_DROP_SYNC_PAIR is given for mail when there is no old storage but the upgrade information
// is present.
HRESULT ImplWinCEConnectorUpgradeHandler::UpgradeFolder(IFolder* /*folder*/, const char* /*folderKey*/,
                                                        IFolderDataStorageMap* /*sourceFolders*/,
                                                        IFolder* /*replacement*/,
                                                        IFolderDataStorageMap* /*targetFolders*/)
{
    if (source() != nullptr || info() == nullptr) {
        return CU_S_OK;
    }
    uint32_t type = 0;
    uint32_t subType = 0;
    // A data type that cannot be read is treated like one other than mail and answers CU_S_OK.
    if (Succeeded(info()->GetDataType(&type, &subType)) && type == kDataTypeMail) {
        return CU_E_DROP_SYNC_PAIR;
    }
    return CU_S_OK;
}

} // namespace cu
