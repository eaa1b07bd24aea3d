// The data steps end to end: the real configurationupgrade.dll upgrades an old
// configuration with a field map, user filters of every stored form and a
// history file into a new configuration built by the stand-in sync engine of a
// stand-in product installation. The new tables.itb, FILTERS.CV, cvsync.psf,
// history file and cvlink.upg are read back.
//
// The stand-in engine gives the fields of its field lists no application
// field ids (all are 0), so the old fields here are user-defined fields
// (17001), which the steps match by label: each old field carries the name of
// its new field as its label, under a name of its own.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"
#include "tests/integration/StandInProductTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cu {
inline void PrintTo(const HistoryItem& item, std::ostream* os)
{
    *os << "{\"" << item.idA << "\", \"" << item.idB << "\"}";
}
} // namespace cu

using namespace cutest;

namespace {

namespace R = cu::MapRecordLayout;

constexpr uint32_t kFree = 17001;
constexpr int16_t kAppointments = 0;
constexpr int16_t kTasks = 4;
constexpr int16_t kNewOutlook = 1;
constexpr int16_t kNewPalm = 5;
constexpr int16_t kNewDesktop = 6;

TableFileField Field(const std::string& name, const std::string& label, uint32_t id = kFree)
{
    TableFileField field;
    field.name = name;
    field.label = label;
    field.applicationFieldId = id;
    return field;
}

TableFileSystem System(const OldConnector& connector, const std::vector<std::pair<int16_t, std::string>>& types)
{
    TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.firstId = connector.id;
    for (const auto& type : types) {
        TableFileDataType entry;
        entry.value = type.first;
        entry.id = type.first;
        entry.text40 = type.second;  // the data type name
        system.dataTypes.push_back(entry);
    }
    return system;
}

// The old tables: the Palm handheld (own connector) with MS Outlook and Palm
// Desktop; a map between the Palm's and Outlook's appointments, stored in
// Outlook's direction.
bool WriteOldTables(const std::wstring& path)
{
    TableFileBuilder builder;
    builder.AddSystem(System(kOldOutlook, {{kAppointments, "Appointments"}}));
    builder.AddSystem(System(kOldPalmHandheld, {{kAppointments, "Appointments"}, {kTasks, "Tasks"}}));
    builder.AddSystem(System(kOldPalmDesktop, {{kTasks, "Tasks"}}));
    builder.SetMainSystem(kOldPalmHandheld.systemNumber);
    TableFileFieldList palm;
    palm.index = 0;
    palm.tableId = kOldPalmHandheld.systemNumber;
    palm.fields = {Field("Anfang", "Start"), Field("Ende", "End"), Field("Notiz", "Memo")};
    TableFileFieldList outlook;
    outlook.index = 1;
    outlook.tableId = kOldOutlook.systemNumber;
    outlook.fields = {Field("Betreff", "Subject"), Field("Beginn", "Start"), Field("Schluss", "End"),
                      Field("Ort", "Location"), Field("Weg", "Weg", 555)};
    builder.AddFieldList(palm).AddFieldList(outlook);
    TableFileMap map;
    map.number = 1;
    map.dataTypeId = kAppointments;
    map.tableIdA = kOldOutlook.systemNumber;
    map.tableIdB = kOldPalmHandheld.systemNumber;
    map.carriedValue = 0x1234;
    map.sourceList = 1;  // Outlook's list to the Palm's
    map.destinationList = 0;
    map.flags = 0x21;
    map.slots = {-1, 0, 1, -1, -1};  // Beginn -> Anfang, Schluss -> Ende
    builder.AddMap(map);
    return builder.WriteTo(path);
}

// The filters of Outlook's appointments, one of each stored form, and one
// whose only condition names a field the new Outlook lacks.
void WriteOldFilters(const std::wstring& path)
{
    FilterRecords records = OneFilterOfEachStoredForm();
    records.push_back({6, TaggedFilter(0x404, "Nothing", Counted(Prefix403() + ContainsItem("Weg", "y")))});
    ASSERT_TRUE(WriteFilterFile(path, records));
}

void WriteOldProfiles(const std::wstring& path)
{
    ProfileFileBuilder builder;
    ProfileConfigurationFixture& config =
        builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
    ProfileFixture calendar;
    calendar.record = cu::DefaultProfileFields(cu::TodayDayNumber());
    calendar.record.dataType = kAppointments;
    calendar.record.textA = kOldOutlook.name;
    calendar.record.partnerSystemId = kOldOutlook.systemNumber;
    calendar.record.slots[0].code = 4;  // the filter "Réunion"
    ProfileFixture tasks;
    tasks.record = cu::DefaultProfileFields(cu::TodayDayNumber());
    tasks.record.dataType = kTasks;
    tasks.record.textA = kOldPalmDesktop.name;
    tasks.record.partnerSystemId = kOldPalmDesktop.systemNumber;
    tasks.record.option10 = 1;  // history kept
    config.profiles = {calendar, tasks};
    ASSERT_TRUE(builder.WriteTo(path));
}

class DataStepsTest : public StandInProductTest {
protected:
    void SetUp() override
    {
        Install([](ProductLayout& layout) {
            layout.engine.profiles = {{"Calendar", "Outlook", kAppointments}, {"Tasks", "PalmDesktop", kTasks}};
            // Palm Desktop's handler comes from a library that translates history ids.
            for (DescriptionConnector& connector : layout.upgradeDescription) {
                if (connector.guidManagerKey == "DesktopBridge.dll") {
                    connector.customUpgradeHandler = "historyconnector.dll";
                }
            }
            layout.binaries.push_back(L"historyconnector.dll");
        });
        ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, old_.path(), kOldProfile));
        ASSERT_TRUE(WriteOldTables(OldConfig() + L"\\tables.itb"));
        WriteOldFilters(OldConfig() + L"\\FILTERS.CV");
        WriteOldProfiles(OldConfig() + L"\\cvsync.psf");
        ASSERT_TRUE(CreateDirectories(old_ / L"Old"));
        ASSERT_TRUE(WriteFileText(old_ / L"Old\\cvlink.ini",
                                  "[Synchronization]\r\n3=Palm Handheld.Appointments|MS Outlook.Appointments\r\n"
                                  "7=Palm Handheld.Tasks|Palm Desktop.Tasks\r\n"));
        ASSERT_TRUE(HistoryFileBuilder().Add("a1", "b1").Add("a2", "keep2").WriteTo(old_ / L"Old\\7.ish"));
    }

    std::wstring OldConfig() const { return old_ / L"Old.CFG"; }
    std::wstring NewConfig() const { return target_ / L"New.CFG"; }
    std::wstring NewProfileDir() const { return target_ / L"New"; }

    static size_t ProgressCount(uint32_t code)
    {
        size_t count = 0;
        for (uint32_t recorded : progress()) count += recorded == code ? 1 : 0;
        return count;
    }
};

// A new table's field list index and its system record, read back.
struct NewTable {
    int listIndex = -1;
    cu::CSystemRecord system;
    int typeIndex = -1;
};

NewTable ReadNewTable(cu::TableFile& table, int16_t tableId, int16_t dataType)
{
    cu::CUpgradeBase base;
    NewTable found;
    cu::CFieldList list;
    // A list or record that cannot be found leaves its index at -1, which the tests compare.
    cu::IgnoreResult(base.FindFieldList(table, tableId, dataType, list, &found.listIndex));
    cu::IgnoreResult(base.ReadSystemRecord(table, tableId, dataType, &found.system, &found.typeIndex));
    return found;
}

TEST_F(DataStepsTest, MapsFiltersAndHistoryReachTheNewConfiguration)
{
    const TreeSnapshot oldBefore = SnapshotTree(old_.path());
    ASSERT_EQ(S_OK, Initialize());
    ASSERT_EQ(S_OK, Upgrade());
    EXPECT_EQ(oldBefore, SnapshotTree(old_.path())) << "the old configuration changed";
    EXPECT_EQ(2u, ProgressCount(cu::kProgressFieldMaps));
    EXPECT_EQ(2u, ProgressCount(cu::kProgressFilters));
    EXPECT_EQ(1u, ProgressCount(cu::kProgressHistory));

    // The field map: the Palm's list to Outlook's.
    cu::TableFile table;
    ASSERT_EQ(cu::DF_OK, cu::OpenTableFile(cu::WideToUtf8(NewConfig() + L"\\tables.itb").c_str(), table,
                                           cu::TF_MODE_READ));
    const NewTable palm = ReadNewTable(table, kNewPalm, kAppointments);
    const NewTable outlook = ReadNewTable(table, kNewOutlook, kAppointments);
    const NewTable palmTasks = ReadNewTable(table, kNewPalm, kTasks);
    const NewTable desktopTasks = ReadNewTable(table, kNewDesktop, kTasks);
    ASSERT_GE(palm.listIndex, 0);
    ASSERT_GE(outlook.listIndex, 0);
    std::vector<int> used;
    for (int k = 1; k <= cu::GetMapCapacity(table); ++k) {
        if (cu::IsMapUsed(table, k)) used.push_back(k);
    }
    ASSERT_EQ(1u, used.size());
    cu::MapInfo info;
    const uint32_t size = cu::GetMapDataSize(table, used[0]);
    std::vector<uint8_t> data(size);
    ASSERT_EQ(cu::DF_OK, cu::ReadMap(table, used[0], &info, data.data(), size));
    cu::CloseTableFile(table);
    EXPECT_EQ(kNewPalm, info.tableIdA);
    EXPECT_EQ(kNewOutlook, info.tableIdB);
    EXPECT_EQ(0x1234, info.carriedValue);
    cu::ByteView view(data.data(), data.size());
    int16_t source = -9, destination = -9;
    uint32_t flags = 0;
    std::string name;
    view.I16(R::kSourceList, source);
    view.I16(R::kDestinationList, destination);
    view.U32(R::kFlags, flags);
    view.Text(R::kName, R::kNameSize, name);
    EXPECT_EQ(palm.listIndex, source);
    EXPECT_EQ(outlook.listIndex, destination);
    EXPECT_EQ(0x20u, flags);
    EXPECT_EQ("Default", name);
    // Description, Start, End, Note of the new Palm: Start and End by label
    // from the inverted old map; Description by default (to Subject, the first
    // new Outlook field of its id); Note unmapped.
    std::vector<int16_t> slots;
    for (size_t s = R::kSlots; s + 2 <= data.size(); s += 2) {
        int16_t slot = 0;
        view.I16(s, slot);
        slots.push_back(slot);
    }
    EXPECT_EQ((std::vector<int16_t>{0, 1, 2, -1}), slots);

    // The filters, all in the current form, for the new Outlook table.
    cu::CUserFilterDataFileAccess access;
    cu::CFilterLanguageResources words;
    const std::string filters = cu::WideToUtf8(NewConfig() + L"\\FILTERS.CV");
    cu::CCVUserFilterObj lister(&access, &words);
    cu::IgnoreResult(lister.SetPath(filters)); // fails only when memory runs out
    std::vector<std::string> names;
    std::vector<long> numbers;
    ASSERT_EQ(6, lister.EnumerateFilters(kNewOutlook, 0, names, numbers, 0));
    EXPECT_EQ((std::vector<std::string>{"Untagged", "V401", "V402", "V403", "R\xC3\xA9union", "V405 \xC3\xA9"}), names);
    const std::vector<std::pair<std::string, std::string>> conditions = {
        {"[Location]", "a"}, {"[Location]", "b"}, {"[Location]", "c"},
        {"[End]", "d"},      {"[Location]", "B\xC3\xBCro"}, {"[Location]", "\xC3\xA9t\xC3\xA9"}};
    std::unique_ptr<cu::IUserFilterRecordFile> file;
    ASSERT_EQ(0, access.Open(filters, false, file));
    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(names[i]);
        cu::CCVUserFilterObj filter(&access, &words);
        ASSERT_TRUE(filter.LoadFilter(numbers[i], filters));
        EXPECT_TRUE(filter.IsUtf8());
        EXPECT_EQ(outlook.listIndex, filter.FieldListIndex());
        ASSERT_EQ(1u, filter.Tuples().size());
        EXPECT_EQ(conditions[i].first, filter.Tuples()[0].Field().Text());
        EXPECT_EQ(conditions[i].second, filter.Tuples()[0].Value().Text());
        std::string record;
        ASSERT_EQ(0, file->ReadRecord(numbers[i], record));
        uint16_t version = 0;
        EXPECT_TRUE(cu::IsTaggedFilterRecord(record, &version));
        EXPECT_EQ(cu::kFilterVersion405, version);
    }
    file.reset();

    // The calendar profile applies the copy of "Réunion"; tasks have no filter.
    cu::CCVXProfile profiles;
    profiles.SetFilePath(cu::WideToUtf8(NewConfig() + L"\\cvsync.psf"));
    ASSERT_TRUE(profiles.ReadWriteHeader(false));
    ASSERT_EQ(0, profiles.LoadProfile(cu::kFirstProfileId));
    EXPECT_EQ(numbers[4], profiles.profile.slots[0].code);
    ASSERT_EQ(0, profiles.LoadProfile(cu::kFirstProfileId + 1));
    EXPECT_EQ(-1, profiles.profile.slots[0].code);

    // The tasks' history: Palm Desktop's side translated by its library, the
    // Palm handheld's side kept (its handler does not translate ids), as is
    // an id that Palm Desktop's handler leaves alone.
    std::vector<cu::HistoryItem> items;
    ASSERT_EQ(S_OK, HistoryFileBuilder::Read(NewProfileDir() + L"\\7.ush", items));
    EXPECT_EQ((std::vector<cu::HistoryItem>{{"a1", "H:b1"}, {"a2", "keep2"}}), items);
    EXPECT_FALSE(FileExists(NewProfileDir() + L"\\3.ush"));
    const std::vector<uint8_t> list = ReadFileBytes(NewProfileDir() + L"\\cvlink.upg");
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(0xFF, list[0]);
    EXPECT_EQ(0xFE, list[1]);
    const std::wstring key = cu::Utf8ToWide(palmTasks.system.Name() + "." +
                                            palmTasks.system.DataTypeName(palmTasks.typeIndex) + "-" +
                                            desktopTasks.system.Name() + "." +
                                            desktopTasks.system.DataTypeName(desktopTasks.typeIndex));
    wchar_t value[16] = {};
    ::GetPrivateProfileStringW(L"Upgrade", key.c_str(), L"<none>", value, 16,
                               (NewProfileDir() + L"\\cvlink.upg").c_str());
    EXPECT_EQ(std::wstring(L"7"), value) << cu::WideToUtf8(key);
}

} // namespace
