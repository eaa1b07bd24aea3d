// The profile stage and the connector settings stage on configurations built
// by the fixture builders: pairing by data type, partner retargeting through
// the version map, options and date ranges, AppConfig.ini, the runtime
// settings (copied or rebuilt), and each paired profile's handlers.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/ProfileFileInspector.h"
#include "tests/support/StageFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

constexpr uint32_t kOldHeaderNumber3 = 4242;

// Old configuration 1 of "Outlook Old":
//   0 appointments with "Palm Old" (all options and flags set, flag 13 too)
//   1 contacts with "Gone", a partner the version map does not know
//   2 appointments again (never paired: the first one of the type wins)
//   3 memos with "Memo Old" (its replacement has system id 242)
//   4 tasks with "Memo Old", flag 13 clear, flags 14 and 15 set
// New configuration 3 of "Outlook", as the sync engine made it:
//   0, 1 appointments; 2 contacts; 3 e-mail (no old profile); 4 memos; 5 tasks
class ProfileStagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProfileFixture appointments;
        appointments.record = StageProfile(0, "Palm Old", kStagePalmOldSystem);
        ProfileRecordFields& a = appointments.record;
        a.option10 = 3;
        a.option7 = 9;
        a.option12 = 0;
        a.option11 = 0;
        a.option2 = 5;
        a.option16 = 8192;
        a.option9 = 2;
        a.option3 = 7;  // not carried over
        a.rangeType = 1;
        a.rangeStart = 40000;
        a.rangeEnd = 40100;
        a.daysBefore = 11;
        a.daysAfter = 12;
        for (size_t k = 0; k < a.flags.size(); ++k) {
            a.flags[k] = static_cast<uint8_t>(k + 1);  // flag n holds n
        }
        ProfileFixture contacts;
        contacts.record = StageProfile(3, "Gone", 9);
        ProfileFixture secondAppointments;
        secondAppointments.record = StageProfile(0, "Palm Old", kStagePalmOldSystem);
        secondAppointments.record.option10 = 99;
        ProfileFixture memos;
        memos.record = StageProfile(6, "Memo Old", kStageMemoOldSystem);
        memos.record.option10 = 6;
        ProfileFixture tasks;
        tasks.record = StageProfile(4, "Memo Old", kStageMemoOldSystem);
        tasks.record.option10 = 4;
        tasks.record.flags[13] = 1;  // flag 14
        tasks.record.flags[14] = 2;  // flag 15
        oldProfiles = {appointments, contacts, secondAppointments, memos, tasks};

        for (int16_t type : {0, 0, 3, 7, 6, 4}) {
            ProfileFixture profile;
            profile.record = StageProfile(type, "Engine", 50);
            profile.record.option3 = 1;
            newProfiles.push_back(profile);
        }
    }

    void WriteConfigurations(uint32_t oldVersion = kProfileFileVersion)
    {
        ProfileFileBuilder oldBuilder(oldVersion);
        ProfileConfigurationFixture& config = oldBuilder.AddConfiguration("Outlook Old", kStageOldSystem);
        config.header.number3 = kOldHeaderNumber3;
        config.profiles = oldProfiles;
        if (oldVersion < kProfileFileVersion) {
            for (ProfileFixture& profile : config.profiles) {
                profile.record.dataType = ProfileFileBuilder::OldDataTypeBits(profile.record.dataType);
                profile.record.optionCode = ProfileFileBuilder::OldOptionCodeBits(1);
            }
        }
        ASSERT_TRUE(oldBuilder.WriteTo(where.oldProfileFile()));
        ASSERT_TRUE(WriteStageProfileFile(where.newProfileFile(), "Outlook", kStageNewSystem, newProfiles));
    }

    std::vector<uint8_t> NewRecordBytes(int32_t index) const
    {
        ProfileFileInspector inspector(where.newProfileFile());
        return inspector.Stream({L"Config_3", std::to_wstring(kFirstProfileId + index)});
    }

    std::wstring AppConfigValue(int32_t index) const
    {
        wchar_t value[64] = {};
        const std::wstring section = L"Section_" + std::to_wstring(index);
        const std::wstring file = where.newConfig() + L"\\AppConfig.ini";
        ::GetPrivateProfileStringW(section.c_str(), L"Replace", L"<none>", value, 64, file.c_str());
        return value;
    }

    HRESULT RunProfiles()
    {
        return manager.UpgradeProfiles(where.oldDir(), StageLocations::kOldProfile, where.newDir(),
                                       StageLocations::kNewProfile, map.get());
    }

    HRESULT RunConnectorSettings()
    {
        return manager.UpgradeConnectorSettings(where.oldDir(), StageLocations::kOldProfile, where.newDir(),
                                                StageLocations::kNewProfile, map.get());
    }

    StageLocations where;
    std::unique_ptr<ImplConnectorVersionMap> map = MakeStageVersionMap();
    ScriptedManager manager;
    std::vector<ProfileFixture> oldProfiles;
    std::vector<ProfileFixture> newProfiles;
};

TEST_F(ProfileStagesTest, PairedProfilesTakeTheReplacingPartnerAndTheOldOptions)
{
    WriteConfigurations();
    const std::vector<uint8_t> contactsBefore = NewRecordBytes(2);
    const std::vector<uint8_t> mailBefore = NewRecordBytes(3);
    const std::vector<uint8_t> memosBefore = NewRecordBytes(4);
    const TreeSnapshot oldBefore = where.OldSnapshot();
    ProgressRecorder progress;

    EXPECT_EQ(S_OK, RunProfiles());

    // Both new appointment profiles pair with the first old one.
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        const StoredProfile stored = LoadStoredProfile(where.newProfileFile(), index);
        ASSERT_EQ(0, stored.result);
        const ProfileRecordFields& r = stored.record;
        EXPECT_EQ("Palm", r.textA);
        EXPECT_EQ(kStagePalmSystem, r.partnerSystemId);
        EXPECT_EQ(3, r.option10);
        EXPECT_EQ(9, r.option7);
        EXPECT_EQ(0, r.option12);
        EXPECT_EQ(0, r.option11);
        EXPECT_EQ(5, r.option2);
        EXPECT_EQ(8192u, r.option16);
        EXPECT_EQ(2, r.option9);
        EXPECT_EQ(1, r.rangeType);
        EXPECT_EQ(40000u, r.rangeStart);
        EXPECT_EQ(40100u, r.rangeEnd);
        EXPECT_EQ(11, r.daysBefore);
        EXPECT_EQ(12, r.daysAfter);
        EXPECT_EQ(1, r.option3);  // the new profile's own
        EXPECT_EQ(0, r.dataType);
        EXPECT_NE(0u, r.changeMask1 & 0x8u);  // text A changed
    }
    // The non-memo profile whose partner is replaced by system 242 is retargeted.
    const StoredProfile tasks = LoadStoredProfile(where.newProfileFile(), 5);
    EXPECT_EQ("Notes Memo", tasks.record.textA);
    EXPECT_EQ(kStageMemoSystem, tasks.record.partnerSystemId);
    EXPECT_EQ(4, tasks.record.option10);

    // Unknown old partner, no old profile of the type, memo towards 242: not saved at all.
    EXPECT_EQ(contactsBefore, NewRecordBytes(2));
    EXPECT_EQ(mailBefore, NewRecordBytes(3));
    EXPECT_EQ(memosBefore, NewRecordBytes(4));

    // Flag 13 of the old profile sets "Replace" in the new profile's section.
    EXPECT_EQ(L"1", AppConfigValue(0));
    EXPECT_EQ(L"1", AppConfigValue(1));
    EXPECT_EQ(L"<none>", AppConfigValue(2));
    EXPECT_EQ(L"<none>", AppConfigValue(5));

    // One report per paired profile (0, 1, 2, 4, 5).
    EXPECT_EQ(5u, progress.Count(kProgressProfiles));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(ProfileStagesTest, TheReplaceFlagsAreWrittenAsTheIniServicesWriteThemAndJoinAnExistingFile)
{
    WriteConfigurations();
    ASSERT_EQ(S_OK, RunProfiles());
    // A new AppConfig.ini holds the bytes that the INI services write key by key.
    TempDirectory scratch;
    const std::wstring expected = scratch / L"AppConfig.ini";
    for (const wchar_t* section : {L"Section_0", L"Section_1"}) {
        ASSERT_TRUE(::WritePrivateProfileStringW(section, L"Replace", L"1", expected.c_str()));
    }
    EXPECT_EQ(ReadFileBytes(expected), ReadFileBytes(where.newConfig() + L"\\AppConfig.ini"));

    // Into a file that is there already the keys are added; its own keys stay.
    WriteConfigurations();
    const std::wstring appConfig = where.newConfig() + L"\\AppConfig.ini";
    ASSERT_TRUE(WriteFileText(appConfig, "[Section_0]\r\nOther=kept\r\n[Elsewhere]\r\nKey=value\r\n"));
    ASSERT_EQ(S_OK, RunProfiles());
    EXPECT_EQ(L"1", AppConfigValue(0));
    EXPECT_EQ(L"1", AppConfigValue(1));
    EXPECT_EQ(L"<none>", AppConfigValue(2));
    wchar_t value[64] = {};
    ::GetPrivateProfileStringW(L"Section_0", L"Other", L"", value, 64, appConfig.c_str());
    EXPECT_STREQ(L"kept", value);
    ::GetPrivateProfileStringW(L"Elsewhere", L"Key", L"", value, 64, appConfig.c_str());
    EXPECT_STREQ(L"value", value);
}

TEST_F(ProfileStagesTest, WithoutOldSettingsFileTheRuntimeValuesAreRebuilt)
{
    WriteConfigurations();
    ASSERT_EQ(S_OK, RunProfiles());

    RuntimeSettingsReader settings;
    ASSERT_EQ(S_OK, settings.Load(where.newConfig().c_str(), L"Settings.cfg"));
    ASSERT_TRUE(FileExists(where.newConfig() + L"\\Settings.cfg"));
    EXPECT_EQ((CConfigRuntimeSettingsManager::Pairs{{14, kOldHeaderNumber3}}), settings.Globals());

    // Only the changed profiles 0, 1 and 5 have sections: flags 1 to 12, 14 and 15.
    CConfigRuntimeSettingsManager::Pairs appointments;
    for (uint32_t k = 0; k < 12; ++k) {
        appointments[k] = k + 1;
    }
    appointments[12] = 14;
    appointments[13] = 15;
    CConfigRuntimeSettingsManager::Pairs tasks;
    for (uint32_t k = 0; k < 14; ++k) {
        tasks[k] = 0;
    }
    tasks[12] = 1;
    tasks[13] = 2;
    const std::map<uint32_t, CConfigRuntimeSettingsManager::Pairs> expected = {
        {0, appointments}, {1, appointments}, {5, tasks}};
    EXPECT_EQ(expected, settings.Sections());
}

TEST_F(ProfileStagesTest, AnOldSettingsFileIsCopiedAndNoRuntimeValueWritten)
{
    WriteConfigurations();
    RuntimeSettingsReader source;
    ASSERT_EQ(S_OK, source.Load(where.oldConfig().c_str(), L"Settings.cfg"));
    cu::IgnoreResult(source.SetSectionValue(9, 1, 77));
    ASSERT_EQ(S_OK, source.Save(1));
    const std::vector<uint8_t> oldSettings = ReadFileBytes(where.oldConfig() + L"\\Settings.cfg");
    const TreeSnapshot oldBefore = where.OldSnapshot();

    ASSERT_EQ(S_OK, RunProfiles());

    EXPECT_EQ(oldSettings, ReadFileBytes(where.newConfig() + L"\\Settings.cfg"));
    // The profiles are carried over all the same.
    EXPECT_EQ("Palm", LoadStoredProfile(where.newProfileFile(), 0).record.textA);
    EXPECT_EQ(L"1", AppConfigValue(0));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(ProfileStagesTest, AStageLeavesNoValueForTheNextUpgradeOfTheProcess)
{
    // A first upgrade with paired profiles, then one whose old configuration
    // has no profile of the new types: the second file must not inherit the
    // first one's sections.
    WriteConfigurations();
    ASSERT_EQ(S_OK, RunProfiles());

    StageLocations other;
    ASSERT_TRUE(WriteStageProfileFile(other.oldProfileFile(), "Outlook Old", kStageOldSystem,
                                      {ProfileFixture{}}, 7));
    ProfileFixture mail;
    mail.record = StageProfile(7, "Engine", 50);
    ASSERT_TRUE(WriteStageProfileFile(other.newProfileFile(), "Outlook", kStageNewSystem, {mail}));
    ASSERT_EQ(S_OK, manager.UpgradeProfiles(other.oldDir(), StageLocations::kOldProfile, other.newDir(),
                                            StageLocations::kNewProfile, map.get()));

    RuntimeSettingsReader settings;
    ASSERT_EQ(S_OK, settings.Load(other.newConfig().c_str(), L"Settings.cfg"));
    EXPECT_TRUE(settings.Sections().empty());
    EXPECT_EQ((CConfigRuntimeSettingsManager::Pairs{{14, 7}}), settings.Globals());
}

TEST_F(ProfileStagesTest, AnOldFileOfAnEarlierVersionIsConvertedOnlyInItsCopy)
{
    WriteConfigurations(0x10000006);
    const TreeSnapshot oldBefore = where.OldSnapshot();

    ASSERT_EQ(S_OK, RunProfiles());

    EXPECT_EQ("Palm", LoadStoredProfile(where.newProfileFile(), 0).record.textA);
    EXPECT_EQ("Notes Memo", LoadStoredProfile(where.newProfileFile(), 5).record.textA);
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

TEST_F(ProfileStagesTest, BothConnectorsOfEveryPairedProfileRunTheirHandlers)
{
    WriteConfigurations();
    ASSERT_EQ(S_OK, RunProfiles());
    const TreeSnapshot oldBefore = where.OldSnapshot();
    ProgressRecorder progress;

    // Every handler fails its settings upgrade; the stage goes on and succeeds.
    EXPECT_EQ(S_OK, RunConnectorSettings());

    struct Expected {
        GUID target;
        GUID source;
        uint32_t dataType;
    };
    // Own side for each paired profile; partners where the new profile names a
    // known connector and the old one a known old version: Palm by its
    // translator identifier (its old version has a null identifier).
    const std::vector<Expected> expected = {
        {kStageOutlookId, kStageOutlookOldId, 0}, {kStagePalmId, kStagePalmTranslatorId, 0},
        {kStageOutlookId, kStageOutlookOldId, 0}, {kStagePalmId, kStagePalmTranslatorId, 0},
        {kStageOutlookId, kStageOutlookOldId, 3}, {kStageOutlookId, kStageOutlookOldId, 6},
        {kStageOutlookId, kStageOutlookOldId, 4}, {kStageMemoId, kStageMemoOldId, 4},
    };
    const std::vector<HandlerEvent> runs = manager.EventsOf("Initialize");
    ASSERT_EQ(expected.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GuidKey(expected[i].target), GuidKey(runs[i].handlerId));
        EXPECT_EQ(GuidKey(expected[i].target), GuidKey(runs[i].targetId));
        EXPECT_EQ(GuidKey(expected[i].source), GuidKey(runs[i].sourceId));
        EXPECT_EQ(expected[i].dataType, runs[i].dataType);
        EXPECT_EQ(expected[i].dataType + 20, runs[i].subType);
    }
    EXPECT_EQ(expected.size(), manager.EventsOf("UpgradeSettings").size());
    EXPECT_EQ(expected.size(), manager.EventsOf("Uninitialize").size());
    EXPECT_EQ(manager.handlersMade, manager.Released());
    EXPECT_EQ(5u, progress.Count(kProgressConnectorSettings));
    EXPECT_EQ(oldBefore, where.OldSnapshot());
}

// Handlers that open the new profile storage file while they upgrade settings,
// as a connector library may: each records whether it could read the file.
class ProfileFileReadingHandler : public ScriptedHandler {
public:
    ProfileFileReadingHandler(const GUID& id, std::vector<HandlerEvent>& events,
                              const std::map<uint32_t, HRESULT>& results, const std::wstring& path,
                              std::vector<bool>& reads)
        : ScriptedHandler(id, events, results), path_(path), reads_(reads)
    {
    }
    HRESULT UpgradeSettings() override
    {
        CCVXProfile file;
        file.SetFilePath(WideToUtf8(path_));
        reads_.push_back(file.ReadWriteHeader(false) && file.LoadProfile(kFirstProfileId, false) == 0);
        return ScriptedHandler::UpgradeSettings();
    }

private:
    std::wstring path_;
    std::vector<bool>& reads_;
};

class ProfileFileReadingManager : public ScriptedManager {
public:
    HRESULT GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out) override
    {
        *out = new ProfileFileReadingHandler(*connectorId, events, initializeResults, path, reads);
        ++handlersMade;
        return CU_S_OK;
    }
    std::wstring path;
    std::vector<bool> reads;
};

TEST_F(ProfileStagesTest, HandlersCanOpenTheNewProfileFileWhileTheSettingsStageRuns)
{
    WriteConfigurations();
    ASSERT_EQ(S_OK, RunProfiles());
    ProfileFileReadingManager reading;
    reading.path = where.newProfileFile();
    EXPECT_EQ(S_OK, reading.UpgradeConnectorSettings(where.oldDir(), StageLocations::kOldProfile, where.newDir(),
                                                     StageLocations::kNewProfile, map.get()));
    EXPECT_EQ(std::vector<bool>(8, true), reading.reads);
    EXPECT_EQ(reading.handlersMade, reading.Released());
}

TEST_F(ProfileStagesTest, NothingPairsWithoutAnOldProfileFile)
{
    WriteConfigurations();
    ASSERT_TRUE(::DeleteFileW(where.oldProfileFile().c_str()));
    const std::vector<uint8_t> before = ReadFileBytes(where.newProfileFile());

    EXPECT_EQ(S_OK, RunProfiles());
    EXPECT_EQ(S_OK, RunConnectorSettings());

    EXPECT_EQ(before, ReadFileBytes(where.newProfileFile()));
    EXPECT_EQ(0, manager.handlersMade);
    EXPECT_FALSE(FileExists(where.oldProfileFile()));
}

TEST_F(ProfileStagesTest, MissingLocationsAreRefused)
{
    const wchar_t* dir = where.newDir();
    const wchar_t* profile = StageLocations::kNewProfile;
    const std::vector<std::vector<const wchar_t*>> cases = {
        {nullptr, profile, dir, profile}, {dir, nullptr, dir, profile},
        {dir, profile, nullptr, profile}, {dir, profile, dir, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.UpgradeProfiles(c[0], c[1], c[2], c[3], map.get()));
        EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.UpgradeConnectorSettings(c[0], c[1], c[2], c[3], map.get()));
    }
}

} // namespace
