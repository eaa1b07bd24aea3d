// Fixtures of the profile-driven stage tests: an old and a new configuration
// location, a connector version map of a few connectors, a manager whose
// handlers are scripted test handlers, and a recorder of progress reports.
//
// The connectors of the version map:
//     new "Outlook" (system 3)   replaces old "Outlook Old" (system 1)
//     new "Palm" (system 5)      replaces old "Palm Old" (system 2), whose
//                                identifier is null: it is known by its
//                                translator identifier only
//     new "Notes Memo" (242)     replaces old "Memo Old" (system 7)
// The old configuration is configuration 1 of "Outlook Old", the new one
// configuration 3 of "Outlook".
#pragma once

#include "configurationupgrade/connectors/ImplConnectorVersionMap.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/storage/CConfigRuntimeSettingsManager.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cutest {

extern const GUID kStageOutlookId;
extern const GUID kStageOutlookOldId;
extern const GUID kStagePalmId;
extern const GUID kStagePalmTranslatorId;
extern const GUID kStageMemoId;
extern const GUID kStageMemoOldId;

constexpr int16_t kStageNewSystem = 3;
constexpr int16_t kStageOldSystem = 1;
constexpr int16_t kStagePalmSystem = 5;
constexpr int16_t kStagePalmOldSystem = 2;
constexpr int16_t kStageMemoSystem = 242;
constexpr int16_t kStageMemoOldSystem = 7;

// Old\Old.CFG and New\New.CFG in fresh temporary directories.
class StageLocations {
public:
    StageLocations();

    const wchar_t* oldDir() const { return old_.path().c_str(); }
    const wchar_t* newDir() const { return new_.path().c_str(); }
    static constexpr const wchar_t* kOldProfile = L"Old";
    static constexpr const wchar_t* kNewProfile = L"New";
    std::wstring oldConfig() const { return old_ / L"Old.CFG"; }
    std::wstring newConfig() const { return new_ / L"New.CFG"; }
    std::wstring oldProfileFile() const { return oldConfig() + L"\\cvsync.psf"; }
    std::wstring newProfileFile() const { return newConfig() + L"\\cvsync.psf"; }
    TreeSnapshot OldSnapshot() const { return SnapshotTree(old_.path()); }

private:
    TempDirectory old_;
    TempDirectory new_;
};

// The version map described above.
std::unique_ptr<cu::ImplConnectorVersionMap> MakeStageVersionMap();

// A profile record of a data type synchronised with a partner connector.
cu::ProfileRecordFields StageProfile(int16_t dataType, const std::string& partner, int16_t partnerSystemId);

// An old (or new) profile storage file holding one configuration with these
// profiles; file maps come with the fixtures.
bool WriteStageProfileFile(const std::wstring& path, const std::string& connector, int16_t configurationNumber,
                           const std::vector<ProfileFixture>& profiles, uint32_t headerNumber3 = 1);

// Profile index of the profile storage file at path, read back through the
// library, with both lists of its file map (list A, list B).
struct StoredProfile {
    long result = -1;
    cu::ProfileRecordFields record;
    std::vector<cu::FileMapEntry> listA;
    std::vector<cu::FileMapEntry> listB;
};
StoredProfile LoadStoredProfile(const std::wstring& path, int32_t index);

// A file map entry: key, name 1 (folder name), name 2 (folder key), name 3
// (folder identifier), value (flag) and stamp.
cu::FileMapEntry Folder(int32_t key, const std::string& name, const std::string& folderKey, const std::string& id,
                        uint32_t value = 0, uint64_t stamp = 0);
// Every field of every entry (a test expectation).
void ExpectEntries(const std::vector<cu::FileMapEntry>& expected, const std::vector<cu::FileMapEntry>& actual);

// The runtime settings of a file, read by a store of the test's own.
class RuntimeSettingsReader : public cu::CConfigRuntimeSettingsManager {
public:
    RuntimeSettingsReader() = default;
};

// What a scripted handler was asked, in order, by all handlers of a test.
struct HandlerEvent {
    GUID handlerId{};        // the identifier the handler was created for
    std::string operation;   // "Initialize", "UpgradeSettings", "UpgradeFolder", "Uninitialize", "Release"
    GUID targetId{};         // Initialize: the information's identifiers and data type
    GUID sourceId{};
    uint32_t dataType = 0;
    uint32_t subType = 0;
    std::string folderKey;   // UpgradeFolder: the key and whether both maps were given
    bool mapsGiven = false;
};

constexpr HRESULT kScriptedFailure = static_cast<HRESULT>(0x80041111UL);

// A handler that records its calls. UpgradeSettings fails (kScriptedFailure),
// which the settings stage must take in its stride. UpgradeFolder answers by
// the folder key:
//     "drop..."       0x80043C1D
//     "fail..."       kScriptedFailure
//     "move:NAME"     replacement named NAME, number 77, flag 9, value 1234; 0x00043C1A
//     "area..."       copies value "Area"/"Name" of the folder's old folder area
//                     into its new one, and asks the old map for folder 99
//                     (which exists nowhere); 0
//     "flag..."       sets the folder's flag to 0x55; 0
//     "psf..."        writes a stream "Handler" into the new configuration's
//                     cvsync.psf (the target profile of its information),
//                     as a connector library's handler might; 0
//     anything else   0
class ScriptedHandler : public cu::IConnectorUpgradeHandler {
public:
    // Initialize answers initializeResults[data type of the information], else 0.
    ScriptedHandler(const GUID& id, std::vector<HandlerEvent>& events,
                    const std::map<uint32_t, HRESULT>& initializeResults);

    HRESULT Initialize(cu::IConnectorUpgradeInfo* info) override;
    HRESULT Uninitialize() override;
    HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    HRESULT UpgradeSettings() override;
    HRESULT UpgradeFolder(cu::IFolder* folder, const char* folderKey,
                                            cu::IFolderDataStorageMap* sourceFolders, cu::IFolder* replacement,
                                            cu::IFolderDataStorageMap* targetFolders) override;
    HRESULT TranslateHistoryId(const char* oldId, char** newId) override;
    HRESULT Release() override;
    virtual ~ScriptedHandler() = default;

private:
    void Record(const std::string& operation);

    // Writes the stream "Handler" into the target configuration's cvsync.psf.
    HRESULT WriteTargetProfileFile();

    GUID id_;
    cu::IConnectorUpgradeInfo* info_ = nullptr; // from Initialize, not owned
    std::vector<HandlerEvent>& events_;
    const std::map<uint32_t, HRESULT>& initializeResults_;
};

// A manager whose handlers are scripted handlers; identifiers listed in
// withoutHandler get none (0x80004005), as an unregistered connector.
class ScriptedManager : public cu::CUpgradeManager {
public:
    ScriptedManager();

    HRESULT GetConnectorUpgradeHandler(const GUID* connectorId, cu::IConnectorUpgradeHandler** out) override;

    std::vector<HandlerEvent> events;
    std::vector<GUID> withoutHandler;
    std::map<uint32_t, HRESULT> initializeResults;  // by data type
    int handlersMade = 0;

    // The events of one operation, in order.
    std::vector<HandlerEvent> EventsOf(const std::string& operation) const;
    // How many handlers were released (to compare with handlersMade).
    int Released() const { return static_cast<int>(EventsOf("Release").size()); }
};

// The registry form of an identifier, for comparisons that print readably.
std::string GuidKey(const GUID& id);

// Records the progress reports sent while it lives.
class ProgressRecorder {
public:
    ProgressRecorder();
    ~ProgressRecorder();
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    // How often code was reported.
    size_t Count(uint32_t code) const;
    const std::vector<uint32_t>& codes() const;
};

} // namespace cutest
