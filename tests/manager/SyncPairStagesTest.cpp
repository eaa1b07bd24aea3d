// The sync pair stage on configurations built by the fixture builders: both
// sides' folders carried into the new file map through scripted handlers
// (kept, replaced, renumbered, dropped), the folder area files, the old
// configuration's folder areas used only through working copies, and the
// stage's result.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/storage/OldConnectorIdentityTable.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/manager/FolderAreaFiles.h"
#include "configurationupgrade/manager/OldFolderAreaCopies.h"
#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/ProfileFileInspector.h"
#include "tests/support/StageFixtures.h"
#include "tests/support/StorageFixtures.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// An old profile with "Palm Old" whose file map holds two lists: the own
// side's folders are those that GetFileMapEntries answers (list B), the
// partner's those of GetOtherFileMapEntries (list A, which also gives the keys).
ProfileFixture OldPair(int16_t dataType, const std::vector<FileMapEntry>& own,
                       const std::vector<FileMapEntry>& partner)
{
    ProfileFixture profile;
    profile.record = StageProfile(dataType, "Palm Old", kStagePalmOldSystem);
    profile.fileMap = partner;
    profile.listB = own;
    profile.twoListFlag = 1;
    return profile;
}

// A new profile as the profile stage leaves it: partner "Palm".
ProfileFixture NewPair(int16_t dataType)
{
    ProfileFixture profile;
    profile.record = StageProfile(dataType, "Palm", kStagePalmSystem);
    profile.record.option10 = 8;
    return profile;
}

std::string AreaStream(const std::string& name)
{
    return CDataStorage::FormatValueStream({{"Area", {{"Name", name}}}});
}

class SyncPairStagesTest : public ::testing::Test {
protected:
    void Write(const std::vector<ProfileFixture>& oldProfiles, const std::vector<ProfileFixture>& newProfiles,
               const std::string& newConnector = "Outlook")
    {
        ASSERT_TRUE(WriteStageProfileFile(where.oldProfileFile(), "Outlook Old", kStageOldSystem, oldProfiles));
        WriteNewFile(where.newProfileFile(), newConnector, newProfiles);
    }

    // The new file as the sync engine makes it: through the library, each
    // profile with a file map of one (empty) list.
    static void WriteNewFile(const std::wstring& path, const std::string& connector,
                             const std::vector<ProfileFixture>& profiles)
    {
        ProfileHeaderFields header;
        header.connectorName = connector;
        header.configurationNumber = kStageNewSystem;
        std::vector<ProfileRecordFields> records;
        for (const ProfileFixture& profile : profiles) {
            records.push_back(profile.record);
        }
        ASSERT_EQ(0, WriteProfileFileThroughLibrary(path, header, records));
    }

    HRESULT Run()
    {
        return manager.UpgradeSyncPairs(where.oldDir(), StageLocations::kOldProfile, where.newDir(),
                                        StageLocations::kNewProfile, map.get());
    }

    std::wstring OldArea(const GUID& id) const { return where.oldConfig() + L"\\" + ConnectorDirectoryName(id); }
    std::wstring NewArea(const GUID& id) const { return where.newConfig() + L"\\" + ConnectorDirectoryName(id); }

    std::vector<uint8_t> NewRecordBytes(int32_t index) const
    {
        ProfileFileInspector inspector(where.newProfileFile());
        return inspector.Stream({L"Config_3", std::to_wstring(kFirstProfileId + index)});
    }

    StageLocations where;
    std::unique_ptr<ImplConnectorVersionMap> map = MakeStageVersionMap();
    ScriptedManager manager;
};

TEST_F(SyncPairStagesTest, BothSidesAreCarriedOverAndSectionKeysRenumbered)
{
    Write({OldPair(0,
                   {Folder(1, "Outlook Cal", "okey", "12", 0x102, 0x0000002000000010ull),
                    Folder(2, "Outlook Sec", "o__SECTION__", "42", 1)},
                   {Folder(1, "Palm Cal", "pkey", "7", 3, 0x0000000600000005ull),
                    Folder(2, "Palm Sec", "p__SECTION__", "8", 4)})},
          {NewPair(0), NewPair(3)});
    const std::vector<uint8_t> contactsBefore = NewRecordBytes(1);
    const TreeSnapshot oldBefore = where.OldSnapshot();
    ProgressRecorder progress;

    EXPECT_EQ(S_OK, Run());

    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    ASSERT_EQ(0, stored.result);
    // Own side into list A: the section key becomes the folder number, the
    // identifier keeps its first character.
    ExpectEntries({Folder(1, "Outlook Cal", "okey", "12", 0x102, 0x0000002000000010ull),
                   Folder(2, "Outlook Sec", "42", "4;42", 1)},
                  stored.listA);
    // Partner side into list B: the identifier is the number alone.
    ExpectEntries({Folder(1, "Palm Cal", "pkey", "7", 3, 0x0000000600000005ull),
                   Folder(2, "Palm Sec", "8", "8", 4)},
                  stored.listB);
    EXPECT_EQ("Palm", stored.record.textA);
    EXPECT_EQ(NewRecordBytes(1), contactsBefore);  // contacts: no old profile

    // Each side's handler, initialised with its new connector as the target
    // and its old version as the source (as in the connector settings
    // stage: the old version's own identifier, or its translator identifier
    // when it has none), sees its side's folders with both folder maps.
    const std::vector<HandlerEvent> init = manager.EventsOf("Initialize");
    ASSERT_EQ(2u, init.size());
    EXPECT_EQ(GuidKey(kStageOutlookId), GuidKey(init[0].targetId));
    EXPECT_EQ(GuidKey(kStageOutlookOldId), GuidKey(init[0].sourceId));
    EXPECT_EQ(GuidKey(kStagePalmId), GuidKey(init[1].targetId));
    EXPECT_EQ(GuidKey(kStagePalmTranslatorId), GuidKey(init[1].sourceId));
    EXPECT_EQ(20u, init[1].subType);
    const std::vector<HandlerEvent> folders = manager.EventsOf("UpgradeFolder");
    ASSERT_EQ(4u, folders.size());
    const char* keys[] = {"okey", "o__SECTION__", "pkey", "p__SECTION__"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[i], folders[i].folderKey);
        EXPECT_TRUE(folders[i].mapsGiven);
    }
    // The runs end in the folder order: the partner is uninitialized after
    // its folders, then the own handler is uninitialized and released, and
    // the partner released last.
    std::vector<std::string> ends;
    for (const HandlerEvent& event : manager.events) {
        if (event.operation == "Uninitialize" || event.operation == "Release") {
            ends.push_back((IsEqualGUID(event.handlerId, kStageOutlookId) ? "own " : "partner ") + event.operation);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"partner Uninitialize", "own Uninitialize", "own Release", "partner Release"}),
              ends);
    EXPECT_EQ(manager.handlersMade, manager.Released());
    EXPECT_EQ(1u, progress.Count(kProgressSyncPairs));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(SyncPairStagesTest, AnOldMapOfOneListGivesEachSideItsOwnList)
{
    // One list serves both sides of the old pair. The new map keeps the sides
    // apart (two-list flag 1): the own handler's folders in list A, the
    // partner handler's in list B, each converted for its side.
    const std::vector<FileMapEntry> shared = {Folder(1, "Shared", "skey", "1", 2, 7),
                                              Folder(1, "Shared Sec", "s__SECTION__", "42")};
    ProfileFixture old = OldPair(0, shared, shared);
    old.twoListFlag = 0;
    Write({old}, {NewPair(0)});
    const TreeSnapshot oldBefore = where.OldSnapshot();

    EXPECT_EQ(S_OK, Run());

    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    ExpectEntries({Folder(1, "Shared", "skey", "1", 2, 7), Folder(1, "Shared Sec", "42", "4;42")}, stored.listA);
    ExpectEntries({Folder(1, "Shared", "skey", "1", 2, 7), Folder(1, "Shared Sec", "42", "42")}, stored.listB);
    const std::vector<uint8_t> header =
        ProfileFileInspector(where.newProfileFile()).Stream({L"Config_3", L"MultiFile_Map", L"110", L"MapHeader"});
    ASSERT_EQ(8u, header.size());
    EXPECT_EQ(1u, header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24);
    // Each side's handler saw both folders.
    EXPECT_EQ(4u, manager.EventsOf("UpgradeFolder").size());
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(SyncPairStagesTest, AProfileFileWrittenBySomeoneElseDuringTheStageIsNotOverwritten)
{
    // A handler writes the new cvsync.psf itself while the stage holds the
    // file in memory: the stage fails instead of writing its bytes over that
    // change, which stays in the file.
    Write({OldPair(0, {Folder(1, "Own", "psf", "1")}, {Folder(1, "Partner", "pkey", "1")})}, {NewPair(0)});
    const TreeSnapshot oldBefore = where.OldSnapshot();

    EXPECT_EQ(CU_E_PROFILE_FILE_CHANGED, Run());

    const ProfileFileInspector inspector(where.newProfileFile());
    ASSERT_TRUE(inspector.ok()) << inspector.error();
    EXPECT_TRUE(inspector.Has({L"Handler"}));
    EXPECT_TRUE(LoadStoredProfile(where.newProfileFile(), 0).listA.empty());
    EXPECT_FALSE(FileExists(where.newProfileFile() + L".new"));
    EXPECT_EQ(manager.handlersMade, manager.Released());
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(SyncPairStagesTest, AReplacementFolderOrAChangedFolderGivesTheEntryItsValues)
{
    Write({OldPair(3,
                   {Folder(1, "Moving", "move:Renamed", "5", 0x301, 0x0000000800000007ull),
                    Folder(1, "Flagged", "flag", "6", 0x302, 0x0000000400000003ull)},
                   {Folder(1, "Partner", "pkey", "1")})},
          {NewPair(3)});

    EXPECT_EQ(S_OK, Run());

    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    // The replacement's name, flag and value (its extension is cleared); the
    // changed folder keeps the upper bytes of its value, which handlers cannot set.
    ExpectEntries({Folder(1, "Renamed", "move:Renamed", "5", 9, 1234),
                   Folder(1, "Flagged", "flag", "6", 0x355, 0x0000000400000003ull)},
                  stored.listA);
}

TEST_F(SyncPairStagesTest, ASectionFolderWithoutAnOldIdentifierKeepsItsNumber)
{
    // Own side, no old identifier: the new one is ";" and the number (no
    // leading character to keep), so that the replacement's number stays.
    Write({OldPair(3, {Folder(1, "Unnamed", "move:Moved__SECTION__", "", 0x301)}, {Folder(1, "Partner", "pkey", "1")})},
          {NewPair(3)});
    const TreeSnapshot oldBefore = where.OldSnapshot();

    EXPECT_EQ(S_OK, Run());

    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    ExpectEntries({Folder(1, "Moved__SECTION__", "77", ";77", 9, 1234)}, stored.listA);
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(SyncPairStagesTest, AHandlerAskingToDropThePairRemovesItsPartnerAndFolders)
{
    Write({OldPair(4, {Folder(1, "Own", "okey", "1"), Folder(2, "Own 2", "okey2", "2")},
                   {Folder(1, "Partner", "pkey", "1"), Folder(2, "Gone", "drop", "2"),
                    Folder(2, "After", "after", "3")})},
          {NewPair(4)});

    EXPECT_EQ(S_OK, Run());

    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    EXPECT_EQ("", stored.record.textA);
    EXPECT_EQ(0, stored.record.partnerSystemId);
    EXPECT_EQ(0, stored.record.option10);
    EXPECT_TRUE(stored.listA.empty());
    EXPECT_TRUE(stored.listB.empty());
    // Nothing of that side is looked at after the drop.
    for (const HandlerEvent& event : manager.EventsOf("UpgradeFolder")) {
        EXPECT_NE("after", event.folderKey);
    }
    EXPECT_EQ(manager.handlersMade, manager.Released());
}

TEST_F(SyncPairStagesTest, ConnectorsWithoutHandlerKeepTheirFoldersUnchanged)
{
    manager.withoutHandler = {kStageOutlookId, kStagePalmId};
    Write({OldPair(0, {Folder(1, "Own", "o__SECTION__", "9", 2, 5)}, {Folder(1, "Partner", "move:X", "1", 3)})},
          {NewPair(0)});

    EXPECT_EQ(S_OK, Run());

    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    ExpectEntries({Folder(1, "Own", "o__SECTION__", "9", 2, 5)}, stored.listA);
    ExpectEntries({Folder(1, "Partner", "move:X", "1", 3)}, stored.listB);
    EXPECT_TRUE(manager.events.empty());
}

TEST_F(SyncPairStagesTest, AnUnknownOwnConnectorFailsTheStageAndWritesNothing)
{
    Write({OldPair(0, {Folder(1, "Own", "okey", "1")}, {Folder(1, "Partner", "pkey", "1")})}, {NewPair(0)},
          "Not In The Map");
    const std::vector<uint8_t> before = ReadFileBytes(where.newProfileFile());
    ProgressRecorder progress;

    EXPECT_EQ(CU_E_UNKNOWN_PAIR_CONNECTOR, Run());

    EXPECT_EQ(before, ReadFileBytes(where.newProfileFile()));
    EXPECT_EQ(0, manager.handlersMade);
    EXPECT_TRUE(progress.codes().empty());
}

TEST_F(SyncPairStagesTest, AnOldProfileWithoutFoldersLeavesItsNewProfileUnsaved)
{
    ProfileFixture plain;
    plain.record = StageProfile(0, "Palm Old", kStagePalmOldSystem);
    Write({plain}, {NewPair(0)});
    const std::vector<uint8_t> before = NewRecordBytes(0);
    ProgressRecorder progress;

    EXPECT_EQ(S_OK, Run());

    EXPECT_EQ(before, NewRecordBytes(0));
    EXPECT_EQ(0, manager.handlersMade);
    EXPECT_EQ(1u, progress.Count(kProgressSyncPairs));
}

TEST_F(SyncPairStagesTest, TheStageAnswersTheResultOfTheLastProfile)
{
    // Two paired profiles, appointments then contacts; a failure is the
    // stage's result only when the last profile has it.
    struct Case {
        const char* firstKey;
        const char* lastKey;
        HRESULT lastInitialize;
        HRESULT expected;
    };
    const Case cases[] = {
        {"okey", "fail", S_OK, kScriptedFailure},
        {"fail", "okey", S_OK, S_OK},
        {"okey", "okey", kScriptedFailure, kScriptedFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastKey);
        StageLocations place;
        ScriptedManager stage;
        stage.initializeResults[3] = c.lastInitialize;
        ASSERT_TRUE(WriteStageProfileFile(place.oldProfileFile(), "Outlook Old", kStageOldSystem,
                                          {OldPair(0, {Folder(1, "A", c.firstKey, "1")}, {Folder(1, "P", "p", "1")}),
                                           OldPair(3, {Folder(1, "B", c.lastKey, "2")}, {Folder(1, "Q", "q", "2")})}));
        WriteNewFile(place.newProfileFile(), "Outlook", {NewPair(0), NewPair(3)});

        EXPECT_EQ(c.expected, stage.UpgradeSyncPairs(place.oldDir(), StageLocations::kOldProfile, place.newDir(),
                                                     StageLocations::kNewProfile, map.get()));
        EXPECT_EQ(stage.handlersMade, stage.Released());
        // A folder that fails is kept; a failed own side skips the partner side.
        const StoredProfile last = LoadStoredProfile(place.newProfileFile(), 1);
        EXPECT_EQ(c.lastInitialize == S_OK ? 1u : 0u, last.listA.size());
        EXPECT_EQ(c.expected == S_OK ? 1u : 0u, last.listB.size());
    }
}

TEST_F(SyncPairStagesTest, FolderAreaFilesAreCopiedWithoutOverwriting)
{
    ASSERT_TRUE(CreateDirectories(OldArea(kStageOutlookId)));
    ASSERT_TRUE(CreateDirectories(NewArea(kStageOutlookId)));
    ASSERT_TRUE(CreateDirectories(OldArea(kStagePalmId)));
    ASSERT_TRUE(CreateDirectories(NewArea(kStagePalmId)));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_1.cfg", AreaStream("one")));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_2.cfg", AreaStream("two")));
    ASSERT_TRUE(WriteValueStreamFile(NewArea(kStageOutlookId) + L"\\fldarea_2.cfg", AreaStream("mine")));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStagePalmId) + L"\\fldarea_3.cfg", AreaStream("three")));
    const std::vector<uint8_t> mine = ReadFileBytes(NewArea(kStageOutlookId) + L"\\fldarea_2.cfg");
    Write({OldPair(0, {Folder(1, "Own", "okey", "1")}, {Folder(1, "Partner", "pkey", "3")}),
           OldPair(3, {Folder(1, "Own", "okey", "2")}, {Folder(1, "Partner", "pkey", "3")})},
          {NewPair(0), NewPair(3)});
    const TreeSnapshot oldBefore = where.OldSnapshot();

    EXPECT_EQ(S_OK, Run());

    EXPECT_EQ(ReadFileBytes(OldArea(kStageOutlookId) + L"\\fldarea_1.cfg"),
              ReadFileBytes(NewArea(kStageOutlookId) + L"\\fldarea_1.cfg"));
    EXPECT_EQ(mine, ReadFileBytes(NewArea(kStageOutlookId) + L"\\fldarea_2.cfg"));
    EXPECT_EQ(ReadFileBytes(OldArea(kStagePalmId) + L"\\fldarea_3.cfg"),
              ReadFileBytes(NewArea(kStagePalmId) + L"\\fldarea_3.cfg"));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(SyncPairStagesTest, HandlersReadOldFolderAreasWithoutChangingTheOldConfiguration)
{
    // The handler copies the old folder area's value into the new one and asks
    // the old map for a folder that has no file: the map makes it, but only in
    // the working copy. The new connector directory does not exist yet, so the
    // folder area file is not copied beforehand.
    ASSERT_TRUE(CreateDirectories(OldArea(kStageOutlookId)));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_5.cfg", AreaStream("five")));
    Write({OldPair(0, {Folder(1, "Own", "area", "5")}, {Folder(1, "Partner", "pkey", "1")})}, {NewPair(0)});
    const TreeSnapshot oldBefore = where.OldSnapshot();

    EXPECT_EQ(S_OK, Run());

    EXPECT_EQ(AreaStream("five"), ValueStreamOf(NewArea(kStageOutlookId) + L"\\fldarea_5.cfg"));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
    EXPECT_FALSE(FileExists(OldArea(kStageOutlookId) + L"\\fldarea_99.cfg"));
}

TEST_F(SyncPairStagesTest, FolderAreaFilesAreCopiedForEveryPairedProfile)
{
    // The new connector directory appears during the first profile (the
    // handler writes a folder area there); the second profile's copy then
    // brings the old area's other file over.
    ASSERT_TRUE(CreateDirectories(OldArea(kStageOutlookId)));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_5.cfg", AreaStream("five")));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_6.cfg", AreaStream("six")));
    Write({OldPair(0, {Folder(1, "Own", "area", "5")}, {Folder(1, "Partner", "pkey", "1")}),
           OldPair(3, {Folder(1, "Own", "okey", "2")}, {Folder(1, "Partner", "pkey", "2")})},
          {NewPair(0), NewPair(3)});
    const TreeSnapshot oldBefore = where.OldSnapshot();

    EXPECT_EQ(S_OK, Run());

    EXPECT_EQ(AreaStream("five"), ValueStreamOf(NewArea(kStageOutlookId) + L"\\fldarea_5.cfg"));
    EXPECT_EQ(ReadFileBytes(OldArea(kStageOutlookId) + L"\\fldarea_6.cfg"),
              ReadFileBytes(NewArea(kStageOutlookId) + L"\\fldarea_6.cfg"));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(SyncPairStagesTest, AnOldFolderAreaThatCannotBeCopiedIsSkipped)
{
    // Another program holds one old folder area file without sharing: the
    // working copy leaves it out, and the pair still carries all its folders.
    ASSERT_TRUE(CreateDirectories(OldArea(kStageOutlookId)));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_5.cfg", AreaStream("five")));
    ASSERT_TRUE(WriteValueStreamFile(OldArea(kStageOutlookId) + L"\\fldarea_7.cfg", AreaStream("seven")));
    Write({OldPair(0, {Folder(1, "Own", "area", "5"), Folder(2, "Other", "okey", "7")},
                   {Folder(1, "P", "pkey", "1"), Folder(2, "Q", "qkey", "2")})},
          {NewPair(0)});
    const TreeSnapshot oldBefore = where.OldSnapshot();
    {
        UniqueFile locked(::CreateFileW((OldArea(kStageOutlookId) + L"\\fldarea_7.cfg").c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(locked);

        EXPECT_EQ(S_OK, Run());
    }
    EXPECT_EQ(AreaStream("five"), ValueStreamOf(NewArea(kStageOutlookId) + L"\\fldarea_5.cfg"));
    const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), 0);
    EXPECT_EQ(2u, stored.listA.size()); // own side
    EXPECT_EQ(2u, stored.listB.size()); // partner side
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST(OldFolderAreaCopiesTest, OlderLayoutFilesAreFoundInTheCopyAndTheCopyGoesWithTheObject)
{
    // conn_install.cfg naming the sample connector's identifier: its folder
    // areas may lie under the older sample connector's directory.
    TempDirectory product;
    const GUID sample = {0x5A3B1E00, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
    const std::string installed = "[Acme Connector]\r\nSampleBridge.fil=" + GuidKey(sample) + "\r\n";
    ASSERT_TRUE(WriteFileText(product / L"conn_install.cfg", installed));
    const OldConnectorIdentityTable identities(WideToUtf8(product / L"conn_install.cfg"));

    StageLocations where;
    const std::wstring older = where.oldConfig() + L"\\1396704DFB124462BF32E8C6F8407F2D";
    ASSERT_TRUE(CreateDirectories(older));
    ASSERT_TRUE(WriteValueStreamFile(older + L"\\fldarea_3.cfg", AreaStream("older")));
    const TreeSnapshot oldBefore = where.OldSnapshot();

    std::wstring working;
    {
        OldFolderAreaCopies copies(where.oldConfig(), identities);
        Microsoft::WRL::ComPtr<IFolderDataStorageMap> folders;
        ASSERT_EQ(S_OK, copies.OpenFolderStorageMap(&sample, folders.GetAddressOf()));
        working = copies.WorkingDirectory();
        Microsoft::WRL::ComPtr<IDataStorage2> three, four;
        ASSERT_EQ(S_OK, folders->GetFolderStorage(3, three.GetAddressOf()));
        EXPECT_EQ("older", StorageValue(three.Get(), "Area", "Name"));
        ASSERT_EQ(S_OK, folders->GetFolderStorage(4, four.GetAddressOf()));
        EXPECT_EQ(S_OK, four->SetValue("Area", "Name", "written", 8));
        EXPECT_TRUE(FileExists(working + L"\\" + ConnectorDirectoryName(sample) + L"\\fldarea_4.cfg"));
    }
    EXPECT_EQ(oldBefore, where.OldSnapshot());
    EXPECT_FALSE(DirectoryExists(working));
}

// A handler that keeps the first folder it is handed and checks at every later
// call that the kept folder still describes the first entry.
class KeepingHandler : public ScriptedHandler {
public:
    using ScriptedHandler::ScriptedHandler;
    HRESULT UpgradeFolder(IFolder* folder, const char* folderKey, IFolderDataStorageMap* sourceFolders,
                          IFolder* replacement, IFolderDataStorageMap* targetFolders) override
    {
        if (!kept) {
            kept = folder;
        } else {
            EXPECT_NE(kept.Get(), folder);
            uint32_t value = 0;
            kept->GetFolderValue(&value);
            EXPECT_EQ(11u, value) << folderKey;
        }
        return ScriptedHandler::UpgradeFolder(folder, folderKey, sourceFolders, replacement, targetFolders);
    }
    Microsoft::WRL::ComPtr<IFolder> kept;
};

TEST(SyncPairFolders, AFolderKeptByTheHandlerIsNotHandedOnAgain)
{
    CCVXProfile oldFile;
    oldFile.fileMap().Reset();
    for (int32_t key = 1; key <= 3; ++key) {
        const std::string id = std::to_string(key);
        ASSERT_TRUE(oldFile.AddFileMapEntry(key, "partner", ("p-" + id).c_str(), id.c_str(), 0, 0));
        ASSERT_TRUE(oldFile.AddNewFileMapEntry(key, ("own " + id).c_str(), ("move:" + id).c_str(), id.c_str(), key,
                                               10u + static_cast<uint32_t>(key)));
    }
    CCVXProfile newFile;
    newFile.fileMap().Reset();
    std::vector<HandlerEvent> events;
    const std::map<uint32_t, HRESULT> none;
    KeepingHandler* handler = new KeepingHandler(kStageOutlookId, events, none);
    EXPECT_EQ(CU_S_USE_REPLACEMENT_FOLDER,
              CUpgradeManager::UpgradeFolders(handler, true, newFile, nullptr, oldFile, nullptr));
    // Every entry took its own replacement, whatever the handler kept.
    const std::vector<FileMapEntry> carried = newFile.fileMap().EntriesOfA();
    ASSERT_EQ(3u, carried.size());
    for (const FileMapEntry& entry : carried) {
        EXPECT_EQ(std::to_string(entry.key), entry.name1);
        EXPECT_EQ(9u, entry.value);
        EXPECT_EQ(1234u, entry.stamp);
    }
    handler->kept.Reset();
    handler->Release();
}

TEST_F(SyncPairStagesTest, MissingLocationsAreRefused)
{
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.UpgradeSyncPairs(nullptr, L"Old", where.newDir(), L"New", map.get()));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.UpgradeSyncPairs(where.oldDir(), L"Old", where.newDir(), nullptr,
                                                              map.get()));
    const std::map<uint32_t, HRESULT> none;
    ScriptedHandler handler(kStageOutlookId, manager.events, none);
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, CUpgradeManager::UpgradeFolderEntry(&handler, true, nullptr, nullptr, nullptr));
}

} // namespace
