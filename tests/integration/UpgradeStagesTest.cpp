// The profile, connector settings and sync pair stages end to end: the real
// configurationupgrade.dll upgrades old configurations into new ones built by
// the stand-in sync engine of a stand-in product installation; the new files
// are read back field by field.
#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/StageFixtures.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

using Microsoft::WRL::ComPtr;

std::wstring HexDirectory(const char* id)
{
    std::wstring digits;
    for (const char* c = id; *c != '\0'; ++c) {
        if ((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F')) {
            digits.push_back(static_cast<wchar_t>(*c));
        }
    }
    return digits;
}

// An old profile with its partner and a file map of two lists: the own
// connector's folders in list B, the partner's in list A.
ProfileFixture OldProfile(int16_t dataType, const OldConnector& partner, const std::vector<FileMapEntry>& own,
                          const std::vector<FileMapEntry>& partnerFolders)
{
    ProfileFixture profile;
    profile.record = DefaultProfileFields(TodayDayNumber());
    profile.record.dataType = dataType;
    profile.record.textA = partner.name;
    profile.record.partnerSystemId = partner.systemNumber;
    profile.listB = own;
    profile.fileMap = partnerFolders;
    profile.twoListFlag = 1;
    return profile;
}

// A table file of the old connectors with a field list per data type.
bool WriteOldTables(const std::wstring& path, const std::vector<OldConnector>& connectors, int16_t main)
{
    const std::vector<int16_t> types = {0, 3, 4, 6};
    TableFileBuilder builder;
    int index = 0;
    for (const OldConnector& connector : connectors) {
        TableFileSystem system;
        system.number = connector.systemNumber;
        system.name = connector.name;
        system.firstId = connector.id;
        for (int16_t type : types) {
            system.dataTypes.push_back({type, type, "Type " + std::to_string(type), "", "", ""});
            TableFileFieldList list;
            list.index = index++;
            list.tableId = connector.systemNumber;
            list.dataTypeId = type;
            list.name = std::string(connector.name).substr(0, 20) + " " + std::to_string(type);
            for (const char* name : {"Subject", "Body"}) {
                TableFileField field;
                field.name = name;
                field.label = name;
                list.fields.push_back(field);
            }
            builder.AddFieldList(list);
        }
        builder.AddSystem(system);
    }
    builder.SetMainSystem(main);
    return builder.WriteTo(path);
}

std::string DefaultValue(const std::wstring& configDirectory, const char* id, const char* key)
{
    ComPtr<IUserDataStorage2> storage = OpenUserArea(configDirectory, id, true);
    char* data = nullptr;
    uint32_t size = 0;
    if (!storage || FAILED(storage->GetDefaultValue(key, &data, &size))) {
        return "<missing>";
    }
    const UniqueProcessHeapMemory owner(data);
    const std::string value = data;
    return value;
}

std::vector<uint32_t> g_progress;
void __cdecl RecordProgress(uint32_t code, uint32_t /*detail*/) { g_progress.push_back(code); }

size_t ProgressCount(uint32_t code)
{
    size_t count = 0;
    for (uint32_t recorded : g_progress) {
        count += recorded == code ? 1 : 0;
    }
    return count;
}

std::wstring ReplaceValue(const std::wstring& configDirectory, int index)
{
    wchar_t value[16] = {};
    const std::wstring section = L"Section_" + std::to_wstring(index);
    ::GetPrivateProfileStringW(section.c_str(), L"Replace", L"<none>", value, 16,
                               (configDirectory + L"\\AppConfig.ini").c_str());
    return value;
}

// One upgrade through the DLL: product, old and new locations.
class UpgradeStagesTest : public ::testing::Test {
protected:
    void Install(const std::function<void(ProductLayout&)>& shape)
    {
        product.reset(new ProductInstallation(shape));
        ASSERT_TRUE(product->ok()) << product->error();
    }

    HRESULT Upgrade()
    {
        UpgradeDll dll;
        EXPECT_TRUE(dll.loaded());
        if (!dll.loaded()) {
            return E_FAIL;
        }
        const uint32_t components[1] = {0};
        EXPECT_EQ(S_OK, dll.UpgradeInitialize(&product->id(), 1, components, 1033));
        g_progress.clear();
        dll.SetUpgradeProgress(&RecordProgress);
        const HRESULT hr =
            dll.UpgradeConfiguration(oldRoot.path().c_str(), L"Old", newRoot.path().c_str(), L"New");
        EXPECT_EQ(S_OK, dll.UpgradeUninitialize());
        return hr;
    }

    std::wstring OldConfig() const { return oldRoot / L"Old.CFG"; }
    std::wstring NewConfig() const { return newRoot / L"New.CFG"; }
    std::wstring NewProfileFile() const { return NewConfig() + L"\\cvsync.psf"; }

    std::unique_ptr<ProductInstallation> product;
    TempDirectory oldRoot;
    TempDirectory newRoot;
};

// The Palm handheld's old configuration: appointments with Outlook (options,
// flags, folders), contacts with Lotus Organizer (not in the upgrade
// description), tasks with Palm Desktop, memos with Outlook. The new
// configuration has two calendar profiles, contacts, tasks with Palm Desktop,
// an e-mail profile (no old profile of that type) and memos.
class PalmUpgradeTest : public UpgradeStagesTest {
protected:
    void SetUp() override
    {
        Install([](ProductLayout& layout) {
            layout.engine.profiles = {{"Calendar", "Outlook", 0},    {"Calendar2", "Outlook", 0},
                                      {"Contacts", "Outlook", 3},    {"Tasks", "PalmDesktop", 4},
                                      {"Mail", "Outlook", 7},        {"Memos", "Outlook", 6}};
        });
        ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, oldRoot.path(), L"Old"));
        ASSERT_TRUE(WriteOldTables(OldConfig() + L"\\tables.itb",
                                   {kOldOutlook, kOldPalmHandheld, kOldPalmDesktop, kOldOrganizer},
                                   kOldPalmHandheld.systemNumber));

        ProfileFileBuilder builder;
        ProfileConfigurationFixture& config =
            builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
        config.header.number3 = 77;
        ProfileFixture appointments =
            OldProfile(0, kOldOutlook,
                       {Folder(1, "Calendar", "cal", "1", 0x11, 0x0000000200000001ull),
                        Folder(2, "Business", "x__SECTION__", "23", 3)},
                       {Folder(1, "Outlook Calendar", "olk-cal", "5"), Folder(2, "Outlook Business", "olk-bus", "6")});
        ProfileRecordFields& a = appointments.record;
        a.option10 = 2;
        a.option7 = 8;
        a.option2 = 1;
        a.option16 = 2048;
        a.rangeType = 1;
        a.rangeStart = 42000;
        a.rangeEnd = 42365;
        for (size_t k = 0; k < a.flags.size(); ++k) {
            a.flags[k] = static_cast<uint8_t>(k + 1);
        }
        ProfileFixture contacts = OldProfile(3, kOldOrganizer, {Folder(1, "Contacts", "con", "2")},
                                             {Folder(1, "Organizer", "org", "7")});
        contacts.record.option10 = 5;
        ProfileFixture tasks = OldProfile(4, kOldPalmDesktop, {Folder(1, "Tasks", "tsk", "3")},
                                          {Folder(1, "Desktop Tasks", "d__SECTION__", "31", 4)});
        ProfileFixture memos = OldProfile(6, kOldOutlook, {}, {});
        config.profiles = {appointments, contacts, tasks, memos};
        ASSERT_TRUE(builder.WriteTo(OldConfig() + L"\\cvsync.psf"));

        // Palm Desktop's old settings, and folder areas of the Palm handheld.
        ComPtr<IUserDataStorage2> desktop = OpenUserArea(OldConfig(), kOldPalmDesktop.id, false);
        ASSERT_TRUE(desktop);
        ASSERT_EQ(S_OK, desktop->SetDefaultValue("Username", "Desk Top", 9));
        desktop.Reset();
        const std::wstring oldPalmAreas = OldConfig() + L"\\" + HexDirectory(kNewPalmHandheldId);
        ASSERT_TRUE(CreateDirectories(oldPalmAreas));
        ASSERT_TRUE(WriteValueStreamFile(oldPalmAreas + L"\\fldarea_1.cfg", "one"));
        ASSERT_TRUE(WriteValueStreamFile(oldPalmAreas + L"\\fldarea_2.cfg", "two"));
        // An earlier configuration at the new location, with a folder area.
        const std::wstring newPalmAreas = NewConfig() + L"\\" + HexDirectory(kNewPalmHandheldId);
        ASSERT_TRUE(CreateDirectories(newPalmAreas));
        ASSERT_TRUE(WriteValueStreamFile(newPalmAreas + L"\\fldarea_2.cfg", "mine"));
    }
};

TEST_F(PalmUpgradeTest, ProfilesSettingsAndFoldersReachTheNewConfiguration)
{
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());
    const std::vector<uint8_t> newMine = ReadFileBytes(NewConfig() + L"\\" + HexDirectory(kNewPalmHandheldId) +
                                                       L"\\fldarea_2.cfg");

    ASSERT_EQ(S_OK, Upgrade());

    // Both calendars pair with the old appointments: partner, options, range.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        const StoredProfile calendar = LoadStoredProfile(NewProfileFile(), index);
        ASSERT_EQ(0, calendar.result);
        EXPECT_EQ("MS Outlook", calendar.record.textA);
        EXPECT_EQ(1, calendar.record.partnerSystemId);
        EXPECT_EQ(0, calendar.record.dataType);
        EXPECT_EQ(2, calendar.record.option10);
        EXPECT_EQ(8, calendar.record.option7);
        EXPECT_EQ(1, calendar.record.option2);
        EXPECT_EQ(2048u, calendar.record.option16);
        EXPECT_EQ(1, calendar.record.rangeType);
        EXPECT_EQ(42000u, calendar.record.rangeStart);
        EXPECT_EQ(42365u, calendar.record.rangeEnd);
        // The own side (Palm handheld) keeps its folders; the section key is renumbered.
        ExpectEntries({Folder(1, "Calendar", "cal", "1", 0x11, 0x0000000200000001ull),
                       Folder(2, "Business", "23", "2;23", 3)},
                      calendar.listA);
        EXPECT_EQ(2u, calendar.listB.size());
        EXPECT_EQ(L"1", ReplaceValue(NewConfig(), index));
    }
    // Contacts: the old partner is unknown, so the profile keeps the engine's
    // partner and options, but its folders come over.
    const StoredProfile contacts = LoadStoredProfile(NewProfileFile(), 2);
    EXPECT_EQ("MS Outlook", contacts.record.textA);
    EXPECT_EQ(0, contacts.record.option10);
    ExpectEntries({Folder(1, "Contacts", "con", "2")}, contacts.listA);
    EXPECT_EQ(L"<none>", ReplaceValue(NewConfig(), 2));
    // Tasks with Palm Desktop, whose handler keeps the folders as they are.
    const StoredProfile tasks = LoadStoredProfile(NewProfileFile(), 3);
    EXPECT_EQ("Palm Desktop", tasks.record.textA);
    EXPECT_EQ(6, tasks.record.partnerSystemId);
    ExpectEntries({Folder(1, "Tasks", "tsk", "3")}, tasks.listA);
    ExpectEntries({Folder(1, "Desktop Tasks", "31", "31", 4)}, tasks.listB);
    // E-mail has no old profile: as the engine made it.
    const StoredProfile mail = LoadStoredProfile(NewProfileFile(), 4);
    EXPECT_EQ("MS Outlook", mail.record.textA);
    EXPECT_TRUE(mail.listA.empty());
    // Memos take Outlook as the replacement of the old Outlook.
    EXPECT_EQ("MS Outlook", LoadStoredProfile(NewProfileFile(), 5).record.textA);

    // The handlers' settings in the new user areas.
    EXPECT_EQ("Pat Palmer", UserAreaValue(NewConfig(), kNewPalmHandheldId, "Options", "PilotUserName"));
    EXPECT_EQ("HotSync", UserAreaValue(NewConfig(), kNewPalmHandheldId, "Adaptor", "KEY"));
    EXPECT_EQ("Desk Top", DefaultValue(NewConfig(), kNewPalmDesktopId, "Username"));

    // Folder areas copied into the new configuration; the earlier one was set
    // aside first and keeps its own.
    const std::wstring newPalmAreas = NewConfig() + L"\\" + HexDirectory(kNewPalmHandheldId);
    for (const wchar_t* area : {L"\\fldarea_1.cfg", L"\\fldarea_2.cfg"}) {
        EXPECT_EQ(ReadFileBytes(OldConfig() + L"\\" + HexDirectory(kNewPalmHandheldId) + area),
                  ReadFileBytes(newPalmAreas + area));
    }
    const std::set<std::wstring> earlier = ListEarlierConfigurations(newRoot.path(), L"New");
    ASSERT_EQ(1u, earlier.size());
    EXPECT_EQ(newMine, ReadFileBytes(*earlier.begin() + L"\\" + HexDirectory(kNewPalmHandheldId) +
                                     L"\\fldarea_2.cfg"));

    // Runtime settings rebuilt: the old header's number and the changed profiles' flags.
    RuntimeSettingsReader settings;
    ASSERT_EQ(S_OK, settings.Load(NewConfig().c_str(), L"Settings.cfg"));
    EXPECT_EQ(77u, settings.Globals().at(14));
    std::vector<uint32_t> sections;
    for (const auto& section : settings.Sections()) {
        sections.push_back(section.first);
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3, 5}), sections);
    EXPECT_EQ(14u, settings.Sections().at(0).at(12));
    EXPECT_EQ(15u, settings.Sections().at(0).at(13));

    // One report of each stage per paired profile (all but e-mail).
    EXPECT_EQ(5u, ProgressCount(kProgressProfiles));
    EXPECT_EQ(5u, ProgressCount(kProgressConnectorSettings));
    EXPECT_EQ(5u, ProgressCount(kProgressSyncPairs));

    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}

TEST_F(PalmUpgradeTest, AFailingPairStageRemovesTheNewConfigurationAndSparesTheOldOne)
{
    // Without the Palm handheld in the upgrade description the new
    // configuration's own connector is unknown to the sync pair stage.
    ASSERT_TRUE(product->Rewrite([](ProductLayout& layout) {
        std::vector<DescriptionConnector> kept;
        for (const DescriptionConnector& connector : layout.upgradeDescription) {
            if (connector.guidManagerKey != "HandheldBridge.fil") {
                kept.push_back(connector);
            }
        }
        layout.upgradeDescription = kept;
    }));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());
    const TreeSnapshot newBefore = SnapshotTree(newRoot.path());

    EXPECT_EQ(CU_E_UNKNOWN_PAIR_CONNECTOR, Upgrade());

    // What the upgrade built is gone; the earlier configuration is back as it was.
    EXPECT_FALSE(DirectoryExists(newRoot / L"New"));
    EXPECT_EQ(newBefore, SnapshotTree(newRoot.path()));
    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}

// The sample connector's old configuration: its handler comes from
// sampleconnector.dll and answers by folder key.
TEST_F(UpgradeStagesTest, TheSampleConnectorsOwnHandlerMovesAndDropsFolders)
{
    Install([](ProductLayout&) {});
    ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::SampleConnector, oldRoot.path(), L"Old"));
    ProfileFileBuilder builder;
    ProfileConfigurationFixture& config = builder.AddConfiguration(kOldAcme.name, kOldAcme.systemNumber);
    config.profiles = {
        OldProfile(0, kOldOutlook, {Folder(1, "Inbox", "move:Renamed", "4", 2, 0x0000000500000006ull)},
                   {Folder(1, "Outlook Calendar", "olk-cal", "9")}),
        OldProfile(3, kOldOutlook, {Folder(1, "Contacts", "drop:now", "5")},
                   {Folder(1, "Outlook Contacts", "olk-con", "8")}),
    };
    config.profiles[1].record.option10 = 3;
    ASSERT_TRUE(builder.WriteTo(OldConfig() + L"\\cvsync.psf"));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());

    ASSERT_EQ(S_OK, Upgrade());

    // The sample connector is the new own connector; its handler ran.
    EXPECT_EQ("Pat Palmer", UserAreaValue(NewConfig(), kNewAcmeId, "", "Username"));
    EXPECT_EQ("acme.example", UserAreaValue(NewConfig(), kNewAcmeId, "Sample", "Server"));
    EXPECT_EQ("900", UserAreaValue(NewConfig(), kNewAcmeId, "Sample", "PollSeconds"));
    EXPECT_EQ("sampleconnector", UserAreaValue(NewConfig(), kNewAcmeId, "Sample", "UpgradedBy"));

    // 0x00043C1A: the replacement's name, flag and value.
    const StoredProfile calendar = LoadStoredProfile(NewProfileFile(), 0);
    ASSERT_EQ(0, calendar.result);
    EXPECT_EQ("MS Outlook", calendar.record.textA);
    ExpectEntries({Folder(1, "Renamed", "move:Renamed", "4", 2, 6)}, calendar.listA);
    // 0x80043C1D: the pair loses its partner and its folders.
    const StoredProfile contacts = LoadStoredProfile(NewProfileFile(), 1);
    ASSERT_EQ(0, contacts.result);
    EXPECT_EQ("", contacts.record.textA);
    EXPECT_EQ(0, contacts.record.partnerSystemId);
    EXPECT_EQ(0, contacts.record.option10);
    EXPECT_TRUE(contacts.listA.empty());
    EXPECT_TRUE(contacts.listB.empty());

    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}

} // namespace
