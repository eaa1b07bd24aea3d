#include "configurationupgrade/handlers/ImplSyncMLConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/ConnectorDirectories.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/handlers/SyncMLDeviceInfoFile.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"

#include <wrl/client.h>

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplSyncMLConnectorUpgradeHandler";

constexpr const wchar_t* kOldConnectorDirectory = L"SyncML Connector";
constexpr const wchar_t* kNewConnectorDirectory = L"SyncML Device Connector";

constexpr const wchar_t* kModelFile = L"SmlClntModel.cfg";
constexpr const wchar_t* kKnownDevicesFile = L"SyncMLKnownDevices.ini";
constexpr const wchar_t* kDeviceConfigFile = L"dsconfig.cfg";
constexpr const wchar_t* kDeviceInfoFile = L"SyncDevInf.ipr";
// What the conversion writes beside the copied device information file.
constexpr const wchar_t* kConvertedDeviceInfoFile = L"SyncDevInf";
constexpr const wchar_t* kSettingsFile = L"Settings.cfg";

constexpr const wchar_t* kModelSection = L"Model";
constexpr const wchar_t* kDeviceIdKey = L"DeviceID";
constexpr const wchar_t* kDummy = L"Dummy";
constexpr const char* kUserNameKey = "Username";
constexpr const wchar_t* kPasswordKey = L"Password";

// Paths and INI values of the connector's files: at most 259 characters.
constexpr DWORD kMaxText = MAX_PATH;

// The old settings file's entries and the new sections they move to, in the
// order they are written. Every entry is written, empty when it is missing.
struct SettingMove {
    const wchar_t* oldSection;
    const wchar_t* key;
    const wchar_t* newSection;
};
constexpr SettingMove kSettingMoves[] = {
    {L"General", L"Bluetooth", L"Transport_SDK"},
    {L"General", L"IrDA", L"Transport_SDK"},
    {L"General", L"Tcp", L"Transport_SDK"},
    {L"General", L"USB", L"Transport_SDK"},
    {L"General", L"Username", L"General"},
    {L"General", kPasswordKey, L"General"},
    {L"General", L"HostName", L"General"},
    {L"General", L"IsAuthEnabled", L"General"},
    {L"General", L"MaxMsgSize", L"General"},
    {L"General", L"MaxObjSize", L"General"},
    {L"General", L"ContactsURI", L"Section_1"},
    {L"General", L"CalendarURI", L"Section_2"},
    {L"General", L"ToDoURI", L"Section_3"},
    {L"General", L"MemoURI", L"Section_4"},
    {L"General", L"EmailURI", L"Section_5"},
    {L"Obex", L"TcpEnabled", L"OBEX-TCP"},
    {L"Obex", L"IrdaServiceName", L"OBEX-IrDA"},
    {L"Obex", L"MaxReceiveSize", L"OBEX-IrDA"},
    {L"Http", L"TcpPort", L"HTTP-TCP"},
    {L"Logger", L"LevelAll", L"Logger"},
    {L"Logger", L"LevelDebug", L"Logger"},
    {L"Logger", L"LevelEntry_Exit", L"Logger"},
    {L"Logger", L"LevelBinary", L"Logger"},
    {L"Logger", L"LevelTiming", L"Logger"},
    {L"Logger", L"LogFile", L"Logger"},
    {L"Logger", L"LogWin32Debug", L"Logger"},
    {L"Logger", L"LogPath", L"Logger"},
    {L"MaxRecordCount", L"Contacts", L"MaxRecordCount"},
    {L"MaxRecordCount", L"Events", L"MaxRecordCount"},
    {L"MaxRecordCount", L"Tasks", L"MaxRecordCount"},
    {L"MaxRecordCount", L"Memos", L"MaxRecordCount"},
    {L"MaxRecordCount", L"Emails", L"MaxRecordCount"},
};

bool FitsPath(const std::wstring& path) { return path.size() < kMaxText; }

bool DirectoryExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The old connector's directory: inside the configurations directory when
// it is there, else beside it; empty when neither can be.
std::wstring OldConnectorDirectory(const std::wstring& profileDirectory)
{
    if (!profileDirectory.empty()) {
        const std::wstring inside = JoinPath(profileDirectory, kOldConnectorDirectory);
        if (FitsPath(inside) && DirectoryExists(inside)) {
            return inside;
        }
    }
    // Empty when the configurations directory has no place beside it.
    std::wstring beside;
    IgnoreResult(DirectoryBesideConfigurations(profileDirectory, kOldConnectorDirectory, beside));
    return beside;
}

std::wstring NewConnectorDirectory(const std::wstring& profileDirectory)
{
    // Empty when the configurations directory has no place beside it.
    std::wstring directory;
    IgnoreResult(DirectoryBesideConfigurations(profileDirectory, kNewConnectorDirectory, directory));
    return directory;
}

std::wstring ReadIniText(const wchar_t* section, const wchar_t* key, const std::wstring& file)
{
    wchar_t buffer[kMaxText] = {};
    ::GetPrivateProfileStringW(section, key, L"", buffer, kMaxText, file.c_str());
    return buffer;
}

// The files of one upgrade of the connector: the old ones read only where
// they are no links, the new ones written only after the upgrade's guard
// has recorded them (an existing one set aside first).
class ConnectorFiles {
public:
    ConnectorFiles(const std::wstring& oldConnector, INewLocationChanges& changes)
        : oldBase_(ParentPath(oldConnector)), changes_(changes)
    {
    }

    // Whether the old file is there to be read (and no link).
    bool OldReadable(const std::wstring& path) const
    {
        return FitsPath(path) && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
               !IsOldEntryLinkChecked(oldBase_, path);
    }

    // Whether the new file may be written now (recorded; an existing one set aside).
    bool Writable(const std::wstring& path) const { return FitsPath(path) && Succeeded(changes_.PrepareFile(path)); }

    // Copies an old file; an existing new file is kept. A copy that fails is
    // not reported: the old connector may not have had the file.
    void CopyKeepingExisting(const std::wstring& from, const std::wstring& to) const
    {
        if (OldReadable(from) && ::GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES && Writable(to)) {
            ::CopyFileW(from.c_str(), to.c_str(), TRUE);
        }
    }

    // The model file replaces a new one only while that is empty; the
    // "Dummy" entry is written in either case.
    void CopyModelFile(const std::wstring& from, const std::wstring& to) const
    {
        if (!Writable(to)) {
            return;
        }
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        const bool exists = ::GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &data) != 0;
        const bool empty = exists && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
        if (OldReadable(from)) {
            ::CopyFileW(from.c_str(), to.c_str(), exists && !empty ? TRUE : FALSE);
        }
        ::WritePrivateProfileStringW(kDummy, kDummy, kDummy, to.c_str());
    }

    // The device identifier of the old model file.
    std::wstring DeviceId(const std::wstring& model) const
    {
        return OldReadable(model) ? ReadIniText(kModelSection, kDeviceIdKey, model) : std::wstring();
    }

    // Rewrites the old settings file's entries into the new one, in the
    // table's order, the password converted to the new connector's form.
    void MoveSettings(const std::wstring& oldFile, const std::wstring& newFile) const
    {
        // A missing old file gives empty entries, as missing keys do.
        const bool readable = FitsPath(oldFile) && !IsOldEntryLinkChecked(oldBase_, oldFile);
        if (!Writable(newFile)) {
            return;
        }
        for (const SettingMove& move : kSettingMoves) {
            std::wstring value = readable ? ReadIniText(move.oldSection, move.key, oldFile) : std::wstring();
            if (wcscmp(move.key, kPasswordKey) == 0) {
                wchar_t converted[kMaxText] = {};
                // Both texts are present; a refusal leaves converted empty and is logged.
                IgnoreResult(ConvertSyncMLPassword(value.c_str(), converted));
                converted[kMaxText - 1] = L'\0';
                value = converted;
            }
            ::WritePrivateProfileStringW(move.newSection, move.key, value.c_str(), newFile.c_str());
        }
    }

    // Converts the copied device information file into the new form beside
    // it, unless that is there already.
    void ConvertDeviceInfo(const std::wstring& copied, const std::wstring& converted) const
    {
        if (::GetFileAttributesW(converted.c_str()) == INVALID_FILE_ATTRIBUTES &&
            ExaminePath(ParentPath(ParentPath(copied)), copied) == PathEntry::Plain && Writable(converted)) {
            ConvertDeviceInfoFile(copied.c_str());
        }
    }

private:
    std::wstring oldBase_;
    INewLocationChanges& changes_;
};

// One side's profile directory, asked of the information afresh; the storage
// that comes with the answer is released at once. Empty when it cannot be had.
std::wstring ProfileDirectory(IConnectorUpgradeInfo* info, bool source)
{
    if (info == nullptr) {
        return std::wstring();
    }
    wchar_t directory[kMaxText] = {};
    wchar_t profile[kMaxText] = {};
    uint32_t directoryLength = kMaxText;
    uint32_t profileLength = kMaxText;
    Microsoft::WRL::ComPtr<IUserDataStorage2> storage;
    // A side that cannot be reported leaves the directory empty.
    if (source) {
        IgnoreResult(
            info->GetSourceProfile(directory, &directoryLength, profile, &profileLength, storage.GetAddressOf()));
    } else {
        IgnoreResult(
            info->GetTargetProfile(directory, &directoryLength, profile, &profileLength, storage.GetAddressOf()));
    }
    directory[kMaxText - 1] = L'\0';
    return directory;
}

} // namespace

HRESULT ImplSyncMLConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplSyncMLConnectorUpgradeHandler>(out);
}

void ImplSyncMLConnectorUpgradeHandler::FreeResults()
{
    FreeText(userName_);
}

HRESULT ImplSyncMLConnectorUpgradeHandler::GetOldUserName(wchar_t** userName, wchar_t** secondName)
{
    if (userName == nullptr || secondName == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        const std::wstring connector = OldConnectorDirectory(ProfileDirectory(info(), true));
        const std::wstring model = JoinPath(connector, kModelFile);
        userName_ = connector.empty() || IsOldEntryLinkChecked(ParentPath(connector), model)
                        ? std::wstring()
                        : ReadIniText(kModelSection, kDeviceIdKey, model);
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    *userName = &userName_[0];
    *secondName = nullptr;
    return CU_S_OK;
}

HRESULT ImplSyncMLConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    try {
        const std::wstring oldConnector = OldConnectorDirectory(ProfileDirectory(info(), true));
        const std::wstring targetDirectory = ProfileDirectory(info(), false);
        const std::wstring newConnector = NewConnectorDirectory(targetDirectory);
        if (oldConnector.empty() || newConnector.empty()) {
            return TkSSLog_Error_S(kUnit, __LINE__, "no connector directory beside the configurations directory",
                                   CU_E_CONNECTOR_DIRECTORY);
        }
        ConnectorChanges changes(info(), targetDirectory);
        const ConnectorFiles files(oldConnector, changes.get());
        // A directory that cannot be made for another reason than a missing
        // path leaves out what belongs in it; the rest is carried.
        HRESULT hr = MakeConnectorDirectory(changes.get(), newConnector, kUnit);
        if (Failed(hr)) {
            return hr;
        }
        const bool connectorMade = hr == CU_S_OK;
        if (connectorMade) {
            files.CopyModelFile(JoinPath(oldConnector, kModelFile), JoinPath(newConnector, kModelFile));
            files.CopyKeepingExisting(JoinPath(oldConnector, kKnownDevicesFile),
                                      JoinPath(newConnector, kKnownDevicesFile));
        }

        const std::wstring oldModel = JoinPath(oldConnector, kModelFile);
        const std::wstring deviceId = files.DeviceId(oldModel);
        if (deviceId.empty()) {
            return TkSSLog_Error_S(kUnit, __LINE__, "the old model names no device", CU_E_MISSING_SETTING);
        }
        // A name that does not convert is stored empty.
        std::string deviceName;
        IgnoreResult(WideToCodePage(deviceId, CP_THREAD_ACP, deviceName));
        const HRESULT userNameWritten = target()->SetDefaultValue(
            kUserNameKey, deviceName.c_str(), static_cast<uint32_t>(deviceName.size() + 1));

        // The device's directory is named by its identifier: one that is not
        // one plain file name would lead elsewhere, and only the device's
        // directory and files are left out for it.
        const bool plainDeviceId = ConfigurationLocation::IsPlainFileName(deviceId);
        const std::wstring newDevice = plainDeviceId ? JoinPath(newConnector, deviceId.c_str()) : std::wstring();
        if (!connectorMade) {
            // Nothing of the device can be placed without the connector's directory.
        } else if (plainDeviceId) {
            const std::wstring oldDevice = JoinPath(oldConnector, deviceId.c_str());
            hr = MakeConnectorDirectory(changes.get(), newDevice, kUnit);
            if (Failed(hr)) {
                return hr;
            }
            files.CopyKeepingExisting(JoinPath(oldDevice, kDeviceConfigFile), JoinPath(newDevice, kDeviceConfigFile));
            files.CopyKeepingExisting(JoinPath(oldDevice, kDeviceInfoFile), JoinPath(newDevice, kDeviceInfoFile));
        } else {
            const std::string text = "the device identifier of " + WideToUtf8(oldModel) +
                                     " is not one plain file name; the device's directory and files are not carried";
            TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), CU_E_MISSING_SETTING);
            NoteUpgradeWarning(text);
        }

        if (connectorMade) {
            files.MoveSettings(JoinPath(oldConnector, kSettingsFile), JoinPath(newConnector, kSettingsFile));
        }
        if (Failed(userNameWritten)) {
            return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_NO_SETTINGS_STORAGE);
        }
        if (connectorMade && plainDeviceId) {
            files.ConvertDeviceInfo(JoinPath(newDevice, kDeviceInfoFile),
                                    JoinPath(newDevice, kConvertedDeviceInfoFile));
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

} // namespace cu
