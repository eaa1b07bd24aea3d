// The profile stage (partners, options, date ranges, runtime flags and the
// runtime settings file) and the connector settings stage (each paired
// profile's connectors through their upgrade handlers).
#include "configurationupgrade/manager/CUpgradeManager.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/manager/FolderAreaFiles.h"
#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/storage/CConfigRuntimeSettingsManager.h"
#include "configurationupgrade/storage/OldUserAreaShare.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/ProgressReport.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeWarnings.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "CUpgradeManagerProfiles";
constexpr wchar_t kAppConfigSectionPrefix[] = L"Section_";
constexpr wchar_t kReplaceKey[] = L"Replace";

// The runtime settings: the global value that carries the old header's number
// field 3, and the fourteen section values of each changed profile.
constexpr uint32_t kHeaderNumberGlobalKey = 14;
constexpr uint32_t kRuntimeFlagCount = 14;
// Flag 13 (index 12) is the "Replace" flag of AppConfig.ini, not a runtime
// value: section values 0 to 11 are flags 1 to 12, values 12 and 13 flags 14 and 15.
constexpr size_t kReplaceFlagIndex = 12;

// A new memo profile is not retargeted to the connector of this system id.
constexpr int16_t kMemoDataType = 6;
constexpr int32_t kMemoExcludedSystemId = 242;

// The runtime settings written by one profile stage. The store is made for
// the stage alone, so that values of an earlier upgrade in the same process
// never reach this configuration's file.
class StageRuntimeSettings : public CConfigRuntimeSettingsManager {
public:
    StageRuntimeSettings() = default;
};

// Whether the old runtime settings file reads as one. One that does not is
// not copied, so that the new configuration never holds a file its own
// readers refuse; the log and the upgrade's warnings name it.
bool ReadsAsRuntimeSettings(const std::wstring& oldConfigDir, const std::wstring& oldSettings)
{
    StageRuntimeSettings probe;
    const HRESULT loaded = probe.Load(oldConfigDir.c_str(), kRuntimeSettingsFileName);
    if (Succeeded(loaded)) {
        return true;
    }
    const std::string text =
        WideToUtf8(oldSettings) + " does not read as runtime settings; not carried, the values are rebuilt";
    TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), loaded);
    NoteUpgradeWarning(text);
    return false;
}

uint32_t RuntimeFlagValue(const ProfileRecordFields& old, uint32_t k)
{
    const size_t index = k < kReplaceFlagIndex ? k : k + 1;
    return old.flags[index];
}

void WriteReplaceFlag(const std::wstring& appConfig, int32_t index)
{
    const std::wstring section = kAppConfigSectionPrefix + std::to_wstring(index);
    if (appConfig.size() >= MAX_PATH ||
        !::WritePrivateProfileStringW(section.c_str(), kReplaceKey, L"1", appConfig.c_str())) {
        TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(appConfig).c_str(),
                        ResultFromWin32(static_cast<long>(::GetLastError())));
    }
}

// The "Replace" keys of the stage's profiles, in profile order. A file that is
// not there yet is written in one piece, with the bytes the INI services
// write when they make it key by key (one "[Section_i]" and one "Replace=1"
// line each, in the ANSI code page): each of their writes costs a fraction
// of a millisecond under Wine, since it writes the whole file again. Into a
// file that exists, or when the piece cannot be written, the keys go through
// the INI services.
void WriteReplaceFlags(const std::wstring& appConfig, const std::vector<int32_t>& indexes)
{
    if (indexes.empty()) {
        return;
    }
    if (appConfig.size() < MAX_PATH) {
        std::string text;
        for (int32_t index : indexes) {
            text += "[" + WideToUtf8(kAppConfigSectionPrefix) + std::to_string(index) + "]\r\n" +
                    WideToUtf8(kReplaceKey) + "=1\r\n";
        }
        UniqueFile file(
            ::CreateFileW(appConfig.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file && ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size()) {
            return;
        }
        if (file) {
            // Not written whole: the keys go through the INI services instead.
            file.reset();
            ::DeleteFileW(appConfig.c_str());
        }
    }
    for (int32_t index : indexes) {
        WriteReplaceFlag(appConfig, index);
    }
}

// Retargets new profile index (paired with the loaded old profile) to the
// connector that replaces the old partner and carries the old options over.
void CarryProfile(const IConnectorsVersionMap* map, CCVXProfile& newFile, const CCVXProfile& oldFile, int32_t index,
                  std::vector<int32_t>& replaced, CConfigRuntimeSettingsManager* runtime)
{
    const ProfileRecordFields& old = oldFile.profile;
    ConnectorVersionInfo partner;
    if (old.textA.empty() ||
        !CUpgradeManager::FindConnectorOfOldVersion(map, old.textA.c_str(), old.partnerSystemId, &partner)) {
        return;
    }
    ProfileRecordFields& profile = newFile.profile;
    if (partner.systemId == kMemoExcludedSystemId && profile.dataType == kMemoDataType) {
        return;
    }
    profile.option10 = old.option10;
    profile.option7 = old.option7;
    profile.option12 = old.option12;
    profile.option11 = old.option11;
    profile.option2 = old.option2;
    profile.option16 = old.option16;
    profile.option9 = old.option9;
    profile.rangeStart = old.rangeStart;
    profile.rangeEnd = old.rangeEnd;
    profile.daysBefore = old.daysBefore;
    profile.daysAfter = old.daysAfter;
    profile.rangeType = old.rangeType;
    profile.textA = partner.name;
    profile.partnerSystemId = static_cast<int16_t>(partner.systemId);

    if (old.flags[kReplaceFlagIndex] != 0) {
        replaced.push_back(index);
    }
    const long saved = newFile.SaveProfile(ProfileStageFrame::kFirstProfileId + index);
    if (saved != 0) {
        TkSSLog_Error_S(kUnit, __LINE__, newFile.filePath().c_str(), saved);
    }
    if (runtime != nullptr) {
        for (uint32_t k = 0; k < kRuntimeFlagCount; ++k) {
            // Held in memory until the stage saves them: setting a value does not fail on a known key.
            IgnoreResult(runtime->SetSectionValue(static_cast<uint32_t>(index), k, RuntimeFlagValue(old, k)));
        }
    }
}

// The new connector and the old version of one side of a pair; false when
// either is unknown.
bool FindSide(const IConnectorsVersionMap* map, const std::string& newName, int32_t newSystemId,
              const std::string& oldName, int32_t oldSystemId, ConnectorVersionInfo& target, GUID& sourceId)
{
    ConnectorVersionInfo source;
    if (!CUpgradeManager::FindConnector(map, newName.c_str(), newSystemId, &target) ||
        !CUpgradeManager::FindOldVersion(map, oldName.c_str(), oldSystemId, &source)) {
        return false;
    }
    sourceId = CUpgradeManager::SourceIdOf(source);
    return true;
}

uint32_t Widened(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

} // namespace

HRESULT CUpgradeManager::UpgradeProfiles(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                         const wchar_t* newProfile, IConnectorsVersionMap* map)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        const std::wstring newConfigDir = ConfigurationDirectory(newDir, newProfile);
        const std::wstring oldConfigDir = ConfigurationDirectory(oldDir, oldProfile);
        const std::wstring oldSettings = oldConfigDir + L"\\" + kRuntimeSettingsFileName;

        // The old runtime settings file, when there is one that reads as one,
        // is taken whole; otherwise the runtime values are rebuilt from the
        // old profiles into the new configuration's own file.
        std::unique_ptr<StageRuntimeSettings> runtime;
        if (IsExistingFile(oldSettings) && !IsOldEntryLinkChecked(oldDir, oldSettings) &&
            ReadsAsRuntimeSettings(oldConfigDir, oldSettings)) {
            const std::wstring newSettings = newConfigDir + L"\\" + kRuntimeSettingsFileName;
            if (!::CopyFileW(oldSettings.c_str(), newSettings.c_str(), FALSE)) {
                TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(newSettings).c_str(),
                                ResultFromWin32(static_cast<long>(::GetLastError())));
            }
        } else {
            runtime.reset(new StageRuntimeSettings());
            const HRESULT loaded = runtime->Load(newConfigDir.c_str(), kRuntimeSettingsFileName);
            if (Failed(loaded)) {
                TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(newConfigDir).c_str(), loaded);
            }
        }

        ProfileStageFrame frame(oldDir, oldProfile, newDir, newProfile, map);
        // Without the old file no profile pairs: the stage then carries nothing.
        IgnoreResult(frame.Open());
        // Nothing but this stage opens the new profile file while it runs.
        frame.HoldNewFile();
        if (runtime) {
            // Held in memory until the stage saves them: setting a value does not fail on a known key.
            IgnoreResult(runtime->SetGlobalValue(kHeaderNumberGlobalKey, frame.OldFile().header.number3));
        }
        // The profiles whose "Replace" flag is set, written to AppConfig.ini after the loop.
        std::vector<int32_t> replaced;
        const int32_t count = frame.NewProfileCount();
        for (int32_t i = 0; i < count; ++i) {
            if (!frame.Match(i)) {
                continue;
            }
            ReportProgress(kProgressProfiles, 0);
            CarryProfile(map, frame.NewFile(), frame.OldFile(), i, replaced, runtime.get());
        }
        WriteReplaceFlags(newConfigDir + L"\\" + kAppConfigFileName, replaced);
        if (runtime) {
            const HRESULT saved = runtime->Save(1);
            if (Failed(saved)) {
                TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(newConfigDir).c_str(), saved);
            }
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

HRESULT CUpgradeManager::UpgradeConnectorSettings(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                  const wchar_t* newDir, const wchar_t* newProfile,
                                                  IConnectorsVersionMap* map)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        // The old connectors' user areas are read once for all the runs of the stage.
        OldUserAreaShare oldUserAreas;
        ProfileStageFrame frame(oldDir, oldProfile, newDir, newProfile, map);
        // Without the old file no profile pairs: the stage then carries nothing.
        IgnoreResult(frame.Open());
        // The handlers are given the configuration, so the new profile file
        // is not held while they run: the profiles are read at once before.
        frame.ReadNewRecords();
        CCVXProfile& newFile = frame.NewFile();
        CCVXProfile& oldFile = frame.OldFile();

        // The own connectors are those of the two headers: the same for every profile.
        ConnectorVersionInfo ownTarget;
        GUID ownSourceId{};
        const bool ownKnown = FindSide(map, newFile.header.connectorName, newFile.header.configurationNumber,
                                       oldFile.header.connectorName, oldFile.header.configurationNumber, ownTarget,
                                       ownSourceId);
        const int32_t count = frame.NewProfileCount();
        for (int32_t i = 0; i < count; ++i) {
            if (!frame.Match(i)) {
                continue;
            }
            ReportProgress(kProgressConnectorSettings, 0);
            const uint32_t dataType = Widened(newFile.profile.dataType);
            const uint32_t subType = Widened(newFile.profile.optionCode);
            // A handler's failure leaves that connector's settings as they are;
            // the stage goes on.
            if (ownKnown) {
                IgnoreResult(UpgradeConnector(oldDir, oldProfile, newDir, newProfile, &ownTarget.id, &ownSourceId,
                                              dataType, subType));
            }
            ConnectorVersionInfo partnerTarget;
            GUID partnerSourceId{};
            if (FindSide(map, newFile.profile.textA, newFile.profile.partnerSystemId, oldFile.profile.textA,
                         oldFile.profile.partnerSystemId, partnerTarget, partnerSourceId)) {
                IgnoreResult(UpgradeConnector(oldDir, oldProfile, newDir, newProfile, &partnerTarget.id,
                                              &partnerSourceId, dataType, subType));
            }
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

} // namespace cu
