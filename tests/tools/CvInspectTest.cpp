// cvinspect.exe run as a child process on fixture configurations: what it
// reports of every file and format version (checked in its JSON), the diff of
// an old and a new configuration, damaged and locked files, and that the
// inspected files stay byte for byte as they were.
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/CompoundFileLayout.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/InspectorFixtures.h"
#include "tests/tools/InspectorProcess.h"
#include "tests/tools/JsonDocument.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using namespace cutest;

namespace {

// The identifier of "Outlook" in the new configuration of the diff test. It differs from
// kOutlookId, and so does the system number (2 instead of 1), so neither can serve to match the
// old connector with the new one.
constexpr const char* kNewOutlookId = "{22222222-3333-4444-5555-666666666666}";

// Takes the date as year, month, day, while DayNumberFromDate wants month, day, year. The result
// of the conversion is not checked, so pass dates that exist.
uint32_t Day(int year, int month, int day)
{
    uint32_t number = 0;
    cu::DayNumberFromDate(month, day, year, &number);
    return number;
}

// Widens byte by byte, which is right for ASCII only: a UTF-8 character of two bytes would become
// two wrong characters. The callers here pass identifier digits and hash text; use the UTF-8
// conversions for names.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The name of the directory, inside a configuration, that holds the storages of the connector with
// this identifier.
std::wstring DigitsOf(const char* id) { return Wide(cu::IdentifierHexDigits(id)); }

// Whether the thread's ANSI code page of this (and so of the child) process
// is the one the version-4 fixtures are written in.
bool AnsiIsWestern() { return ::GetACP() == 1252; }

// Runs the inspector and checks that the tree under root is unchanged.
class Inspector : public ::testing::Test {
protected:
    // The snapshots cover the whole of root, so a test with an old and a new location has both
    // checked by one call. A change is recorded as a failure but the run is still returned, so
    // that the test can go on to its own checks. Tests that hold a file open or call RunProgram
    // themselves repeat the comparison on their own.
    InspectorRun Run(const std::vector<std::wstring>& arguments)
    {
        const TreeSnapshot before = SnapshotTree(root.path());
        InspectorRun run = RunInspector(arguments);
        EXPECT_TRUE(before == SnapshotTree(root.path())) << "cvinspect changed the files it inspected";
        return run;
    }

    // The JSON document of a location, with the exit code expected.
    Json Inspect(const InspectedLocation& location, DWORD expectedExit = 0)
    {
        // A wrong exit code is reported together with the error output of the child. These checks
        // are EXPECT and not ASSERT because a fatal assertion of GoogleTest can be used only in a
        // function returning void. After a failed parse the caller therefore gets the document as
        // Parse left it.
        const InspectorRun run = Run({location.directory(), location.profile(), L"--json"});
        EXPECT_EQ(expectedExit, run.exitCode) << run.err;
        Json document;
        size_t at = 0;
        EXPECT_TRUE(Json::Parse(run.out, document, &at)) << "not JSON at " << at << ":\n" << run.out;
        return document;
    }

    // GoogleTest builds a new fixture object for each test, so each test works in a directory of
    // its own and location names such as "Old" can be used again.
    TempDirectory root;
};

// A connector with the two data types the diff test needs. Number 3 is the one that Fields and
// ContactsMap refer to and that the contacts profile stores; number 4 belongs to the tasks
// profile.
TableFileSystem System(int16_t number, const std::string& name, const std::string& id)
{
    TableFileSystem system;
    system.number = number;
    system.name = name;
    system.firstId = id;
    system.dataTypes = {{3, 3, "c", "Contacts", "", ""}, {4, 4, "t", "Tasks", "", ""}};
    return system;
}

// Each field's label equals its name, and its application id is 500 plus its position: {"Name",
// "Phone", "Email"} get 500, 501 and 502. The positions matter beyond that, because the slots of a
// map refer to fields by them.
TableFileFieldList Fields(int index, int16_t tableId, const std::vector<std::string>& names)
{
    TableFileFieldList list;
    list.index = index;
    list.tableId = tableId;
    list.dataTypeId = 3;
    list.name = "Contacts";
    for (size_t k = 0; k < names.size(); ++k) {
        TableFileField field;
        field.name = names[k];
        field.label = names[k];
        field.applicationFieldId = static_cast<uint32_t>(500 + k);
        list.fields.push_back(field);
    }
    return list;
}

// A contacts map from field list 0 to field list 1, so the table file must also get lists with
// these two indexes. Slot i belongs to source field i and holds the position of its destination
// field, or -1 for none. With {0, 1, 1} and the lists of the diff test, Name goes to Name, Phone
// to Phone, and Email to Phone as well.
TableFileMap ContactsMap(int16_t own, int16_t partner, const std::vector<int16_t>& slots)
{
    TableFileMap map;
    map.number = 1;
    map.dataTypeId = 3;
    map.tableIdA = own;
    map.dataTypeValueA = 3;
    map.tableIdB = partner;
    map.dataTypeValueB = 3;
    map.sourceList = 0;
    map.destinationList = 1;
    map.slots = slots;
    return map;
}

// One condition in the item form of 0x401 records, shown as "[Subject] contains 'abc'". The later
// forms in the filter test wrap this same text in a prefix, a count or both, so one expected
// result serves for them all.
const std::string kSubjectItem401 = Item401(13, "[Subject]", 20, "contains", 13, "'abc'");

} // namespace

// Both versions are written from the same sample and must give the same report. The added system 5
// joins systems 1 and 3 of the sample, which makes the three systems in use that the header and
// the list are checked for.
TEST_F(Inspector, ListsTheTableFileOfBothVersions)
{
    for (const int16_t version : {int16_t(4), int16_t(5)}) {
        SCOPED_TRACE(version);
        const InspectedLocation location(root, L"V" + std::to_wstring(version));
        TableFileBuilder builder = SampleBuilder(version);
        TableFileSystem memo;
        memo.number = 5;
        memo.name = version == 5 ? "Caf\xC3\xA9" : "Caf\xE9"; // the same name in UTF-8 and in code page 1252
        memo.firstId = "{55555555-5555-5555-5555-555555555555}";
        memo.dataTypes = {{6, 6, "Memo", "Notes", "", ""}};
        builder.AddSystem(memo);
        ASSERT_TRUE(builder.WriteTo(location.Config(L"tables.itb")));

        const Json doc = Inspect(location);
        const Json& tables = doc["tables"];
        EXPECT_EQ("read", tables["status"].text());
        EXPECT_EQ(0x0F0F, tables["dataFile"]["magic"].number());
        EXPECT_EQ(version, tables["header"]["version"].number());
        EXPECT_EQ(1, tables["header"]["mainSystem"].number());
        EXPECT_EQ(3, tables["header"]["systemsInUse"].number());
        EXPECT_EQ(2, tables["header"]["mapsInUse"].number());

        // System numbers have gaps (1, 3, 5), so entries are looked up by number and not by their
        // place in the array.
        const Json& systems = tables["systems"];
        ASSERT_EQ(3u, systems.size());
        const Json& outlook = systems.Where("number", 1);
        EXPECT_EQ("Outlook", outlook["name"].text());
        EXPECT_EQ("OLK", outlook["shortText"].text());
        EXPECT_EQ(kOutlookId, outlook["firstId"].text());
        ASSERT_EQ(2u, outlook["dataTypes"].size());
        EXPECT_EQ("Appointments", outlook["dataTypes"][0]["name"].text());
        EXPECT_EQ("Calendar", outlook["dataTypes"][0]["text8"].text());
        EXPECT_EQ(3, outlook["dataTypes"][1]["id"].number());
        EXPECT_EQ(kPalmTranslatorId, systems.Where("number", 3)["secondId"].text());
        // The version 4 file holds the single byte E9, which is an accented e only where the ANSI
        // code page is 1252. Elsewhere the byte converts to something else, so the check is left
        // out; version 5 stores UTF-8 and is checked everywhere.
        if (version == 5 || AnsiIsWestern()) {
            EXPECT_EQ("Caf\xC3\xA9", systems.Where("number", 5)["name"].text());
        }
        EXPECT_EQ("Notes", systems.Where("number", 5)["dataTypes"][0]["name"].text());

        const Json& lists = tables["fieldLists"];
        // The two lists carry the indexes 0 and 2. The list with index 2 is the second element, so
        // reading the array by index would run past its end.
        ASSERT_EQ(2u, lists.size());
        const Json& list0 = lists.Where("index", 0);
        EXPECT_EQ("Outlook", list0["system"].text());
        EXPECT_EQ("List of 1", list0["name"].text());
        ASSERT_EQ(3u, list0["fields"].size());
        EXPECT_EQ("Start", list0["fields"][1]["name"].text());
        EXPECT_EQ("Start label", list0["fields"][1]["label"].text());
        EXPECT_EQ(101, list0["fields"][1]["applicationFieldId"].number());
        EXPECT_EQ("Palm Handheld", lists.Where("index", 2)["system"].text());

        // Map 1 holds its pairs; map 2 borrows the data of map 1.
        const Json& maps = tables["maps"];
        ASSERT_EQ(2u, maps.size());
        // The same pairs are expected of both maps although one of them has no data of its own. A
        // reader that took the borrowing map as empty would fail at the size check for k = 2.
        for (const int64_t k : {1, 2}) {
            const Json& map = maps.Where("number", k);
            EXPECT_EQ("Default", map["name"].text()) << k;
            ASSERT_EQ(2u, map["pairs"].size()) << k;
            EXPECT_EQ("Subject", map["pairs"][0]["sourceField"].text()) << k;
            EXPECT_EQ("Begin", map["pairs"][0]["destinationField"].text()) << k;
            EXPECT_EQ("Start", map["pairs"][1]["sourceField"].text()) << k;
            EXPECT_EQ("Description", map["pairs"][1]["destinationField"].text()) << k;
        }
        EXPECT_EQ(48879, maps.Where("number", 1)["carriedValue"].number());
        EXPECT_EQ(30, maps.Where("number", 1)["sideB"]["dataTypeValue"].number());
        // The record number of map 2 is 1, the number of the map whose data it shows.
        EXPECT_EQ(1, maps.Where("number", 2)["recordNumber"].number());
    }
}

// The fixtures are the same for each version except for the values that older files pack into
// bits. After conversion the report has to show the same plain numbers whichever version was read.
TEST_F(Inspector, ListsProfileFilesOfEveryVersionThroughTheirConversion)
{
    const uint32_t versions[] = {0x10000005, 0x10000007, cu::kProfileFileVersion};
    for (const uint32_t version : versions) {
        SCOPED_TRACE(version);
        const bool old = version < cu::kProfileFileVersion;
        const InspectedLocation location(root, L"P" + std::to_wstring(version));
        ProfileFileBuilder builder(version);
        ProfileConfigurationFixture& config = builder.AddConfiguration("Outlook", 3);
        ProfileFixture contacts;
        // Files older than the current version store the data type and the option code in another
        // form, so the fixture encodes them first. Writing a plain 3 into an old file would not
        // test the conversion; the report must give back 3 and 9.
        contacts.record.dataType = old ? ProfileFileBuilder::OldDataTypeBits(3) : 3;
        contacts.record.optionCode = old ? ProfileFileBuilder::OldOptionCodeBits(9) : 9;
        contacts.record.textA = "Palm";
        contacts.record.partnerSystemId = 5;
        contacts.record.option10 = 1;
        // With this range type the two day numbers are reported as dates. The tasks profile below
        // keeps the default type and so has no start in its report.
        contacts.record.rangeType = cu::kRangeAsStored;
        contacts.record.rangeStart = Day(2005, 1, 1);
        contacts.record.rangeEnd = Day(2005, 12, 31);
        contacts.record.slots[0].code = 4;
        // The two halves of the stamp differ, 2 above and 1 below. A reader that swapped them
        // would show 0x0000000100000002 instead of 0x0000000200000001 and be caught.
        contacts.fileMap.push_back({1, "Contacts", "key-1", "one", 7, 0x0000000200000001ull});
        config.profiles.push_back(contacts);
        ProfileFixture tasks;
        tasks.record.dataType = old ? ProfileFileBuilder::OldDataTypeBits(4) : 4;
        tasks.record.textA = "Palm";
        config.profiles.push_back(tasks);
        ProfileConfigurationFixture& palm = builder.AddConfiguration("Palm", 5);
        ProfileFixture memo;
        memo.record.dataType = old ? ProfileFileBuilder::OldDataTypeBits(6) : 6;
        palm.profiles.push_back(memo);
        ASSERT_TRUE(builder.WriteTo(location.Config(L"cvsync.psf")));

        const Json doc = Inspect(location);
        const Json& profiles = doc["profiles"];
        EXPECT_EQ("read", profiles["status"].text());
        EXPECT_EQ(static_cast<int64_t>(version), profiles["fileVersion"].number());
        // Expected to be true for the versions below the current one and false for the current
        // one, which needs no conversion.
        EXPECT_EQ(old, profiles["converted"].boolean());
        // Every configuration of the file, each through its own header.
        ASSERT_EQ(2u, profiles["configurations"].size());
        // The storage name ends in the number given to AddConfiguration, here 5. Looking it up by
        // name keeps the test free of the order in which the configurations are listed.
        const Json& palmConfiguration = profiles["configurations"].Where("storage", "Config_5");
        EXPECT_EQ("Palm", palmConfiguration["header"]["connectorName"].text());
        EXPECT_EQ(6, palmConfiguration["profiles"][0]["dataType"].number());
        const Json& configuration = profiles["configurations"].Where("storage", "Config_3");
        EXPECT_EQ("Outlook", configuration["header"]["connectorName"].text());
        EXPECT_EQ(2, configuration["header"]["profileCount"].number());
        EXPECT_EQ(100, configuration["defaultProfile"]["id"].number());
        ASSERT_EQ(2u, configuration["profiles"].size());
        const Json& first = configuration["profiles"][0];
        // The fixtures set no ids. The file numbers its profiles from 110, while the default
        // profile has 100; the second profile of a configuration gets 111, which the diff test
        // relies on.
        EXPECT_EQ(110, first["id"].number());
        EXPECT_EQ(3, first["dataType"].number());
        EXPECT_EQ(9, first["optionCode"].number());
        EXPECT_EQ("Palm", first["partner"]["name"].text());
        EXPECT_EQ(5, first["partner"]["systemId"].number());
        // This is the code stored in the first slot of the record, the number of the filter the
        // profile uses.
        EXPECT_EQ(4, first["filterSlot"].number());
        EXPECT_EQ(1, first["options"]["option10"].number());
        EXPECT_EQ("2005-01-01", first["dateRange"]["start"].text());
        EXPECT_EQ("2005-12-31", first["dateRange"]["end"].text());
        ASSERT_EQ(1u, first["fileMap"]["listA"].size());
        const Json& entry = first["fileMap"]["listA"][0];
        EXPECT_EQ("key-1", entry["name2"].text());
        EXPECT_EQ(7, entry["value"].number());
        // Entries of files before 0x10000007 have no stamp.
        EXPECT_EQ(version >= cu::kProfileFileStampVersion ? "0x0000000200000001" : "0x0000000000000000",
                  entry["stamp"].text());
        EXPECT_EQ(4, configuration["profiles"][1]["dataType"].number());
        // A range relative to today is not shown as dates.
        EXPECT_FALSE(configuration["profiles"][1]["dateRange"].has("start"));
    }
}

// Covers the three kinds of connector storage, the runtime settings, the INI file and a file that
// is listed by name only. Two secrets are planted, one in a storage and one in an INI file,
// because the two kinds of file are reported in different shapes ("values" and "entries") and each
// has to mask.
TEST_F(Inspector, ListsSettingsStoragesWithPasswordsMasked)
{
    const InspectedLocation location(root, L"Old");
    // The storages are named after identifiers or their hashes. The table file supplies the
    // connector names and system numbers that go with them, so the checks on "connector" below
    // depend on it.
    ASSERT_TRUE(SampleBuilder(5).WriteTo(location.Config(L"tables.itb")));
    const std::wstring outlookDir = DigitsOf(kOutlookId);
    ASSERT_TRUE(location.WriteStorage(
        outlookDir + L"\\userarea.cfg",
        {{"", {{"Version", "2"}}}, {"Options", {{"PilotUserName", "Bob"}, {"Password", "s3cr3t-value"}}}}));
    ASSERT_TRUE(location.WriteStorage(outlookDir + L"\\fldarea_7.cfg", {{"Folder", {{"Name", "Inbox"}}}}));
    // A compatibility file lies directly in the configuration directory and is named by a hash of
    // the connector's identifier. The identifier cannot be read off the name; the inspector has to
    // match it against the known connectors to arrive at "Palm Handheld".
    const std::wstring compat = location.Config(Wide(cu::ConnectorFileHashText(kPalmId)) + L".cfg");
    ASSERT_TRUE(InspectedLocation::WriteIni(compat, L"Default", L"User", L"alice"));
    // The key merely contains the word "Password". Masking that compared whole key names with
    // "Password" would let this value through.
    ASSERT_TRUE(InspectedLocation::WriteIni(compat, L"Default", L"DoPassword", L"hunter2-secret"));
    RuntimeSettingsFixture settings;
    settings.sections = {{0, {{0, 1}, {1, 0}}}};
    settings.globals = {{14, 1}};
    settings.strings = {{3, L"Hello"}};
    ASSERT_TRUE(settings.WriteTo(location.Config(L"Settings.cfg")));
    ASSERT_TRUE(InspectedLocation::WriteIni(location.Config(L"AppConfig.ini"), L"Section_0", L"Replace", L"1"));
    ASSERT_TRUE(WriteFileText(location.Config(L"ProdInfo.cfg"), "product"));

    const Json doc = Inspect(location);
    const Json& storages = doc["storages"];
    ASSERT_EQ(3u, storages.size());
    const Json& user = storages.Where("kind", "userArea");
    EXPECT_EQ(cu::WideToUtf8(outlookDir) + "\\userarea.cfg", user["file"].text());
    EXPECT_EQ("read", user["status"].text());
    EXPECT_EQ("Outlook", user["connector"]["name"].text());
    EXPECT_EQ(1, user["connector"]["systemNumber"].number());
    // Values that stand outside a named section are found under the empty section name.
    EXPECT_EQ("2", user["sections"].Where("name", "")["values"].Where("key", "Version")["value"].text());
    const Json& options = user["sections"].Where("name", "Options")["values"];
    EXPECT_EQ("Bob", options.Where("key", "PilotUserName")["value"].text());
    // The mask is eight asterisks whatever the value. The two secrets have 12 and 14 characters,
    // so a mask as long as the value would not match here or below.
    EXPECT_EQ("********", options.Where("key", "Password")["value"].text());

    const Json& folder = storages.Where("kind", "folderArea");
    // The folder number comes from the file name, fldarea_7.cfg.
    EXPECT_EQ(7, folder["folder"].number());
    EXPECT_EQ("Inbox", folder["sections"].Where("name", "Folder")["values"][0]["value"].text());

    const Json& compatibility = storages.Where("kind", "compatibility");
    EXPECT_EQ("Palm Handheld", compatibility["connector"]["name"].text());
    const Json& entries = compatibility["sections"].Where("name", "Default")["entries"];
    EXPECT_EQ("alice", entries.Where("key", "User")["value"].text());
    EXPECT_EQ("********", entries.Where("key", "DoPassword")["value"].text());

    const Json& runtime = doc["runtimeSettings"];
    EXPECT_EQ("read", runtime["status"].text());
    EXPECT_EQ(1, runtime["globals"].Where("key", 14)["value"].number());
    EXPECT_EQ(1, runtime["sections"].Where("number", 0)["values"].Where("key", 0)["value"].number());
    EXPECT_EQ("Hello", runtime["strings"].Where("key", 3)["text"].text());
    EXPECT_EQ("1", doc["appConfig"]["sections"].Where("name", "Section_0")["entries"][0]["value"].text());
    EXPECT_EQ("ProdInfo.cfg", doc["otherFiles"][0]["name"].text());
    EXPECT_EQ(0u, doc["problems"].size());

    // Neither rendering shows a password, nor its length.
    const InspectorRun text = Run({location.directory(), location.profile()});
    EXPECT_EQ(0u, text.exitCode);
    // Shows that the text output does contain the user area. Without this check an empty report
    // would pass the searches for the passwords.
    EXPECT_NE(std::string::npos, text.out.find("PilotUserName"));
    EXPECT_EQ(std::string::npos, text.out.find("s3cr3t-value"));
    EXPECT_EQ(std::string::npos, text.out.find("hunter2-secret"));
    const InspectorRun json = Run({location.directory(), location.profile(), L"--json"});
    EXPECT_EQ(std::string::npos, json.out.find("s3cr3t-value"));
    EXPECT_EQ(std::string::npos, json.out.find("hunter2-secret"));
}

// The records express nearly the same filter in each stored form, so that one table of
// expectations checks them. Their numbers are 0 to 6 and 8: the gap at 7 makes number and array
// position differ, and record 8 is found at position 7. Record 6 is damaged on purpose, its seven
// bytes being the word "broken" and its closing zero.
TEST_F(Inspector, DecodesFiltersOfEveryRecordForm)
{
    const InspectedLocation location(root, L"Old");
    const std::string counted401 = Counted(kSubjectItem401);
    const std::string counted403 = Counted(Prefix403() + kSubjectItem401);
    const std::string group = "01" + Tuple404(true, 100, 13, "[Subject]", 20, "contains", 13, "'abc'");
    ASSERT_TRUE(WriteFilterFile(
        location.Config(L"FILTERS.CV"), 16,
        {{0, UntaggedRecord("Untagged", "012", "003", '1', counted401)},
         {1, TaggedRecord(0x401, "V401", "0c", "03", "0004", '0', '1', counted401)},
         {2, TaggedRecord(0x402, "V402", "0c", "03", "0004", '0', '1', Counted(Prefix402() + kSubjectItem401))},
         {3, TaggedRecord(0x403, "V403", "0c", "03", "0004", '0', '1', counted403)},
         {4, TaggedRecord(0x404, "Caf\xE9", "0c", "03", "0004", '0', '0', counted403)},
         {5, TaggedRecord(0x405, "Caf\xC3\xA9", "0c", "03", "0004", '0', '0', counted403)},
         {6, std::string("broken", 7)},
         {8, TaggedRecord(0x405, "Groups", "0c", "03", "0004", '0', '2', Counted(group) + "0000")}}));

    // Exit code 1 is expected because of the one damaged record, although the status of the filter
    // file as a whole stays "read".
    const Json doc = Inspect(location, 1);
    const Json& filters = doc["filters"];
    EXPECT_EQ("read", filters["status"].text());
    // The file has room for 16 record numbers but holds eight records. The report gives the first
    // figure as stored and lists just the records that exist.
    EXPECT_EQ(16, filters["recordNumbers"].number());
    ASSERT_EQ(8u, filters["filters"].size());
    struct Expected {
        int64_t record;
        const char* form;
        bool converted;
        const char* name;
        int64_t fieldList;
    };
    // An untagged record has no field list index and reports -1; the tagged ones store "0004",
    // which is 4. The table id is 12 in each case, but the untagged form writes it in decimal as
    // "012" and the tagged form in hexadecimal as "0c". Reading one form by the rule of the other
    // would give 18 for the first.
    const Expected expected[] = {{0, "untagged", true, "Untagged", -1},
                                 {1, "0x401", true, "V401", 4},
                                 {2, "0x402", true, "V402", 4},
                                 {3, "0x403", true, "V403", 4},
                                 {5, "0x405", false, "Caf\xC3\xA9", 4}};
    for (const Expected& e : expected) {
        const Json& filter = filters["filters"].Where("record", e.record);
        EXPECT_EQ(e.form, filter["storedForm"].text()) << e.record;
        EXPECT_EQ(e.converted, filter["converted"].boolean()) << e.record;
        EXPECT_EQ(e.name, filter["name"].text()) << e.record;
        EXPECT_EQ(12, filter["tableId"].number()) << e.record;
        EXPECT_EQ(3, filter["dataTypeValue"].number()) << e.record;
        EXPECT_EQ(e.fieldList, filter["fieldListIndex"].number()) << e.record;
        ASSERT_EQ(1u, filter["conditions"].size()) << e.record;
        const Json& condition = filter["conditions"][0];
        // The readable text is put together from the field, the operator and the value, which are
        // also checked one by one below.
        EXPECT_EQ("[Subject] contains 'abc'", condition["text"].text()) << e.record;
        EXPECT_EQ(13, condition["field"]["kind"].number()) << e.record;
        EXPECT_EQ(20, condition["operator"]["kind"].number()) << e.record;
        EXPECT_EQ("'abc'", condition["value"]["text"].text()) << e.record;
    }
    // Record 4 is kept out of the table because its name is in an ANSI code page. What the name
    // converts to depends on the machine, while the two checks before the condition hold
    // everywhere.
    const Json& ansi = filters["filters"].Where("record", 4);
    EXPECT_EQ("0x404", ansi["storedForm"].text());
    EXPECT_FALSE(ansi["utf8"].boolean());
    if (AnsiIsWestern()) {
        EXPECT_EQ("Caf\xC3\xA9", ansi["name"].text()); // shown in UTF-8
    }
    EXPECT_TRUE(filters["filters"].Where("record", 5)["utf8"].boolean());

    // A record of item kind 2 lists its conditions under "groups" and not directly. The field id
    // 100 and the flag are the first arguments given to Tuple404.
    const Json& groups = filters["filters"].Where("record", 8);
    EXPECT_EQ(2, groups["itemKind"].number());
    ASSERT_EQ(1u, groups["groups"].size());
    const Json& tuple = groups["groups"][0]["conditions"][0];
    EXPECT_EQ(100, tuple["fieldId"].number());
    EXPECT_TRUE(tuple["flag"].boolean());
    EXPECT_EQ("[Subject] contains 'abc'", tuple["text"].text());

    // The damaged record is reported; the others are still read.
    EXPECT_TRUE(filters["filters"].Where("record", 6).has("error"));
    // One problem for eight records shows that the damage does not spread: the reader goes on to
    // record 8 after failing at record 6.
    ASSERT_EQ(1u, doc["problems"].size());
    EXPECT_EQ("FILTERS.CV", doc["problems"][0]["file"].text());
    EXPECT_NE(std::string::npos, doc["problems"][0]["message"].text().find("filter record 6"));
}

// Files that cannot be read come in two sorts here: four with contents of the wrong kind and one
// that is locked. Two readable INI files stand beside them to show that the inspection goes on
// after each failure.
TEST_F(Inspector, ReportsDamagedAndLockedFilesAndShowsTheRest)
{
    const InspectedLocation location(root, L"Old");
    const std::vector<uint8_t> garbage(300, 'x');
    ASSERT_TRUE(WriteFileBytes(location.Config(L"tables.itb"), garbage));
    ASSERT_TRUE(WriteFileBytes(location.Config(L"cvsync.psf"), garbage));
    ASSERT_TRUE(WriteFileBytes(location.Config(L"Settings.cfg"), garbage));
    ASSERT_TRUE(CreateDirectories(location.Config(DigitsOf(kOutlookId))));
    ASSERT_TRUE(WriteFileBytes(location.Config(DigitsOf(kOutlookId) + L"\\userarea.cfg"), garbage));
    ASSERT_TRUE(WriteFilterFile(location.Config(L"FILTERS.CV"), 4, {{0, std::string("x", 2)}}));
    ASSERT_TRUE(InspectedLocation::WriteIni(location.Config(L"AppConfig.ini"), L"Section_0", L"Replace", L"1"));
    // The history index is read-only: it is still read (from its copy).
    ASSERT_TRUE(InspectedLocation::WriteIni(location.Profile(L"cvlink.ini"), L"Synchronization", L"7", L"a"));
    // The attribute is taken off again at the end of the test, because Windows refuses to delete a
    // read-only file and the temporary directory has to be removed.
    ASSERT_TRUE(::SetFileAttributesW(location.Profile(L"cvlink.ini").c_str(), FILE_ATTRIBUTE_READONLY));

    // This test does not go through Run: that would take both snapshots while the filter file is
    // locked. Here the first is taken before the file is opened and the second after the block has
    // closed it, so the snapshot can read each file.
    const TreeSnapshot before = SnapshotTree(root.path());
    InspectorRun run;
    {
        // Another program holds the filter file without sharing it.
        cu::UniqueFile held(::CreateFileW(location.Config(L"FILTERS.CV").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        run = RunInspector({location.directory(), location.profile(), L"--json"});
    }
    EXPECT_TRUE(before == SnapshotTree(root.path()));
    EXPECT_EQ(1u, run.exitCode) << run.err;
    Json doc;
    ASSERT_TRUE(Json::Parse(run.out, doc)) << run.out;

    for (const char* section : {"tables", "profiles", "runtimeSettings", "filters"}) {
        EXPECT_EQ("unreadable", doc[section]["status"].text()) << section;
        EXPECT_FALSE(doc[section]["error"].text().empty()) << section;
    }
    // The contents of the filter file would not read either, so the message is checked to make
    // sure that the lock is what was reported.
    EXPECT_NE(std::string::npos, doc["filters"]["error"].text().find("in use by another program"));
    EXPECT_EQ("unreadable", doc["storages"][0]["status"].text());
    EXPECT_EQ("read", doc["appConfig"]["status"].text());
    EXPECT_EQ("a", doc["history"]["links"]["sections"][0]["entries"][0]["value"].text());
    // The table file, the profile file, the runtime settings, the user area and the filter file
    // make one problem each. The two INI files add none.
    EXPECT_EQ(5u, doc["problems"].size());
    ::SetFileAttributesW(location.Profile(L"cvlink.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Builds an old and a new configuration by hand, without running an upgrade, so that each kind of
// change is known beforehand: values carried, changed, dropped and added. The connector "Outlook"
// moves from system 1 to system 2 and gets another identifier, so the numbers, directories and
// filter records of the two sides differ even where the contents are the same.
TEST_F(Inspector, DiffShowsWhatTheUpgradeCarriedOverChangedAndDropped)
{
    const InspectedLocation oldLocation(root, L"Old");
    const InspectedLocation newLocation(root, L"New");

    TableFileBuilder oldTables;
    oldTables.AddSystem(System(1, "Outlook", kOutlookId)).AddSystem(System(3, "Palm Handheld", kPalmId));
    oldTables.SetMainSystem(1);
    oldTables.AddFieldList(Fields(0, 1, {"Name", "Phone", "Email"})).AddFieldList(Fields(1, 3, {"Name", "Phone"}));
    oldTables.AddMap(ContactsMap(1, 3, {0, 1, 1}));
    ASSERT_TRUE(oldTables.WriteTo(oldLocation.Config(L"tables.itb")));
    TableFileBuilder newTables;
    newTables.AddSystem(System(2, "Outlook", kNewOutlookId)).AddSystem(System(3, "Palm Handheld", kPalmId));
    newTables.SetMainSystem(2);
    // The new list has one more field, "Web", which has no counterpart in the old one.
    newTables.AddFieldList(Fields(0, 2, {"Name", "Phone", "Email", "Web"}))
        .AddFieldList(Fields(1, 3, {"Name", "Phone"}));
    // Slots 0 and 1 are as before, while Email and Web have no destination. Email went to Phone in
    // the old map, so the diff must show it as dropped, with "Phone" as its old value and null as
    // its new one.
    newTables.AddMap(ContactsMap(2, 3, {0, 1, -1, -1}));
    ASSERT_TRUE(newTables.WriteTo(newLocation.Config(L"tables.itb")));

    ProfileFileBuilder oldProfiles;
    ProfileConfigurationFixture& oldConfig = oldProfiles.AddConfiguration("Outlook", 1);
    ProfileFixture contacts;
    contacts.record.dataType = 3;
    contacts.record.textA = "Palm Handheld";
    contacts.record.partnerSystemId = 3;
    contacts.record.option10 = 1;
    // Slot code 0 names record 0 of the old filter file; the new profile uses 3, the number under
    // which the same filter is stored in the new file. The slot is thus reported as changed and
    // the filter's name and condition as carried, provided that each side's slot is looked up in
    // its own file.
    contacts.record.slots[0].code = 0;
    oldConfig.profiles.push_back(contacts);
    ProfileFixture tasks;
    tasks.record.dataType = 4;
    tasks.record.textA = "Palm Handheld";
    tasks.record.partnerSystemId = 3;
    oldConfig.profiles.push_back(tasks);
    ASSERT_TRUE(oldProfiles.WriteTo(oldLocation.Config(L"cvsync.psf")));
    ProfileFileBuilder newProfiles;
    ProfileConfigurationFixture& newConfig = newProfiles.AddConfiguration("Outlook", 2);
    // The same fixture object is changed and used again for the new file. The old file has been
    // written by now, so this does not reach it. The tasks profile is left out of the new file,
    // which makes it the dropped one.
    contacts.record.option10 = 0;
    contacts.record.slots[0].code = 3;
    newConfig.profiles.push_back(contacts);
    ASSERT_TRUE(newProfiles.WriteTo(newLocation.Config(L"cvsync.psf")));

    ASSERT_TRUE(oldLocation.WriteStorage(
        DigitsOf(kOutlookId) + L"\\userarea.cfg",
        {{"Options", {{"PilotUserName", "Bob"}, {"Legacy", "x"}, {"Password", "old-secret-1"}}}}));
    ASSERT_TRUE(newLocation.WriteStorage(
        DigitsOf(kNewOutlookId) + L"\\userarea.cfg",
        {{"Options", {{"PilotUserName", "Bob"}, {"NewKey", "y"}, {"Password", "new-secret-2"}}}}));

    // One condition text goes into both files, under a record tagged 0x404 in the old one and
    // 0x405 in the new one. Comparing the stored bytes would find a difference; comparing the
    // decoded filters must not.
    const std::string condition = Counted(Prefix403() + Item401(13, "[Name]", 20, "contains", 13, "'abc'"));
    ASSERT_TRUE(WriteFilterFile(oldLocation.Config(L"FILTERS.CV"), 8,
                                {{0, TaggedRecord(0x404, "Mine", "03", "03", "0001", '0', '0', condition)}}));
    ASSERT_TRUE(WriteFilterFile(newLocation.Config(L"FILTERS.CV"), 8,
                                {{3, TaggedRecord(0x405, "Mine", "03", "03", "0001", '0', '0', condition)}}));

    // The two sides index their history the opposite way round. The old index leads from the
    // number 7 to the pair of connectors and data types, with the data in 7.ish; the new list
    // leads from the pair to 7, with the data in 7.ush.
    ASSERT_TRUE(InspectedLocation::WriteIni(oldLocation.Profile(L"cvlink.ini"), L"Synchronization", L"7",
                                            L"Outlook.Contacts,Palm Handheld.Contacts"));
    ASSERT_TRUE(WriteFileText(oldLocation.Profile(L"7.ish"), "history"));
    ASSERT_TRUE(InspectedLocation::WriteIni(newLocation.Profile(L"cvlink.upg"), L"Upgrade",
                                            L"Outlook.Contacts-Palm Handheld.Contacts", L"7"));
    ASSERT_TRUE(WriteFileText(newLocation.Profile(L"7.ush"), "history2"));
    ASSERT_TRUE(InspectedLocation::WriteIni(oldLocation.Config(L"AppConfig.ini"), L"Section_0", L"Replace", L"1"));
    // Defaults that only the new configuration has: nine keys of value 0.
    for (int k = 0; k < 9; ++k) {
        ASSERT_TRUE(InspectedLocation::WriteIni(newLocation.Config(L"AppConfig.ini"), L"Defaults",
                                                (L"Key" + std::to_wstring(k)).c_str(), L"0"));
    }

    // Finding differences is not an error: the exit code stays 0 although several are reported.
    const InspectorRun run =
        Run({L"diff", oldLocation.directory(), L"Old", newLocation.directory(), L"New", L"--json"});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    Json diff;
    ASSERT_TRUE(Json::Parse(run.out, diff)) << run.out;
    EXPECT_EQ("diff", diff["kind"].text());

    ASSERT_EQ(1u, diff["profiles"].size());
    const Json& pair = diff["profiles"][0];
    EXPECT_EQ(110, pair["new"]["id"].number());
    EXPECT_EQ(1, pair["old"]["configuration"].number());
    EXPECT_EQ(2, pair["new"]["configuration"].number());
    const Json& option10 = pair["changes"].Where("item", "options.option10");
    EXPECT_EQ("1", option10["old"].text());
    EXPECT_EQ("0", option10["new"].text());
    EXPECT_EQ("changed", option10["change"].text());
    EXPECT_EQ("carried", pair["changes"].Where("item", "partner.name")["change"].text());
    EXPECT_EQ("changed", pair["changes"].Where("item", "filterSlot")["change"].text());

    // The profile's filter, field map and history, each by the upgrade's own pairing.
    EXPECT_EQ("carried", pair["filter"].Where("item", "name")["change"].text());
    EXPECT_EQ("[Name] contains 'abc'", pair["filter"].Where("item", "conditions[0]")["new"].text());
    EXPECT_EQ("carried", pair["filter"].Where("item", "conditions[0]")["change"].text());
    EXPECT_EQ("carried", pair["fieldMap"].Where("item", "Phone")["change"].text());
    const Json& email = pair["fieldMap"].Where("item", "Email");
    EXPECT_EQ("Phone", email["old"].text());
    EXPECT_TRUE(email["new"].isNull());
    EXPECT_EQ("dropped", email["change"].text());
    ASSERT_EQ(1u, pair["history"].size());
    EXPECT_EQ("7.ish (7 bytes)", pair["history"][0]["old"].text());
    EXPECT_EQ("7.ush (8 bytes)", pair["history"][0]["new"].text());
    // The history counts as carried although the two files differ in size, 7 and 8 bytes. What
    // decides is that the pair has a history on both sides.
    EXPECT_EQ("carried", pair["history"][0]["change"].text());

    ASSERT_EQ(1u, diff["droppedProfiles"].size());
    // This is the tasks profile, the second of its configuration, hence 111 after 110.
    EXPECT_EQ(111, diff["droppedProfiles"][0]["id"].number());
    EXPECT_EQ(4, diff["droppedProfiles"][0]["dataType"].number());

    ASSERT_EQ(2u, diff["connectors"].size());
    // The connector of the configuration itself comes first and its partner second. Only the first
    // has storages, one user area on each side, found in directories named by different
    // identifiers.
    const Json& own = diff["connectors"][0];
    EXPECT_EQ(1, own["old"]["systemId"].number());
    EXPECT_EQ(2, own["new"]["systemId"].number());
    EXPECT_EQ(kNewOutlookId, own["new"]["identifier"].text());
    ASSERT_EQ(1u, own["storages"].size());
    const Json& changes = own["storages"][0]["changes"];
    EXPECT_EQ("user area", own["storages"][0]["kind"].text());
    EXPECT_EQ("carried", changes.Where("item", "Options/PilotUserName")["change"].text());
    EXPECT_EQ("dropped", changes.Where("item", "Options/Legacy")["change"].text());
    EXPECT_EQ("added", changes.Where("item", "Options/NewKey")["change"].text());
    const Json& password = changes.Where("item", "Options/Password");
    // The two passwords differ, so the comparison has to use the real values and the masking has
    // to come afterwards. Comparing the masked texts would report the password as carried.
    EXPECT_EQ("changed", password["change"].text());
    EXPECT_EQ("********", password["old"].text());
    EXPECT_EQ("********", password["new"].text());
    EXPECT_EQ(3, diff["connectors"][1]["new"]["systemId"].number());

    EXPECT_EQ("dropped", diff["appConfig"].Where("item", "Section_0/Replace")["change"].text());
    // These are lower bounds, so that an item added to the report does not break the test. The
    // options, the filter slot and the password checked above already make up the three changes.
    EXPECT_GE(diff["summary"]["changed"].number(), 3);
    EXPECT_GE(diff["summary"]["dropped"].number(), 4);
    // Both planted passwords contain "secret-", so one search covers the old and the new one.
    EXPECT_EQ(std::string::npos, run.out.find("secret-"));

    // The readable form puts old and new side by side.
    const InspectorRun text = Run({L"diff", oldLocation.directory(), L"Old", newLocation.directory(), L"New"});
    EXPECT_EQ(0u, text.exitCode);
    EXPECT_NE(std::string::npos, text.out.find("connector system 1 \"Outlook\" -> system 2 \"Outlook\""));
    EXPECT_NE(std::string::npos, text.out.find("~  options.option10 (history)"));
    // Additions of one value are one line, unless asked for detail.
    EXPECT_NE(std::string::npos, text.out.find("+  9 values added, all 0\n"));
    EXPECT_EQ(std::string::npos, text.out.find("Defaults/Key3"));
    // With --detail the nine values appear one by one and the summary line is gone; the two forms
    // exclude each other.
    const InspectorRun detail =
        Run({L"diff", oldLocation.directory(), L"Old", newLocation.directory(), L"New", L"--detail"});
    EXPECT_NE(std::string::npos, detail.out.find("+  Defaults/Key3"));
    EXPECT_EQ(std::string::npos, detail.out.find("values added"));
    EXPECT_NE(std::string::npos, text.out.find("-  Options/Legacy"));
    EXPECT_NE(std::string::npos, text.out.find("=  Options/PilotUserName"));
    EXPECT_EQ(std::string::npos, text.out.find("secret-"));

    // --brief leaves out what was carried over, and counts it all the same.
    const InspectorRun brief =
        Run({L"diff", oldLocation.directory(), L"Old", newLocation.directory(), L"New", L"--brief", L"--json"});
    Json briefDiff;
    ASSERT_TRUE(Json::Parse(brief.out, briefDiff)) << brief.out;
    EXPECT_TRUE(briefDiff["brief"].boolean());
    // The totals have to be taken before the carried items are left out. Counting what remains in
    // the brief report would give 0 carried.
    EXPECT_EQ(diff["summary"]["carried"].number(), briefDiff["summary"]["carried"].number());
    const Json& briefChanges = briefDiff["connectors"][0]["storages"][0]["changes"];
    // Left are Legacy (dropped), NewKey (added) and Password (changed). PilotUserName was carried
    // over; the lookup of an item that is not there gives a null value.
    EXPECT_EQ(3u, briefChanges.size());
    EXPECT_TRUE(briefChanges.Where("item", "Options/PilotUserName").isNull());
}

// The upgrade moves the own side's folders (list B of an old map of two
// lists) into list A of the new map and the partner's the other way: the diff
// compares them by side. And it carries the connector directories beside the
// configurations directory (SyncML's under a new name): compared file by file
// and, in INI files, entry by entry, with the password masked.
TEST_F(Inspector, DiffPairsFolderListsBySideAndComparesConnectorDirectories)
{
    // Each side gets a parent directory of its own. Connector directories lie beside
    // "Configurations", so with a common parent the old and the new ones would be mixed up.
    const InspectedLocation oldLocation(root / L"old\\Configurations\\", L"Old");
    const InspectedLocation newLocation(root / L"new\\Configurations\\", L"New");
    // The name goes into two fields and the key, as text, into a third. Renaming a folder
    // therefore changes two reported items, which is what the count further down expects.
    const auto entry = [](int32_t key, const char* name) {
        cu::FileMapEntry e;
        e.key = key;
        e.name1 = name;
        e.name2 = name;
        e.name3 = std::to_string(key);
        return e;
    };
    // The configuration number differs between the two sides, 2 and 5. The result of writing is
    // returned so that the caller can assert it, which the lambda itself could not do while
    // returning a value.
    const auto write = [](const InspectedLocation& location, int16_t number, const ProfileFixture& contacts) {
        ProfileFileBuilder builder;
        builder.AddConfiguration("Palm", number).profiles.push_back(contacts);
        return builder.WriteTo(location.Config(L"cvsync.psf"));
    };
    ProfileFixture old;
    old.record.dataType = 3;
    old.listB = {entry(1, "Business"), entry(2, "Personal")}; // the own side
    old.fileMap = {entry(1, "\\\\Outlook\\Contacts"), entry(2, "\\\\Outlook\\Friends")};
    ASSERT_TRUE(write(oldLocation, 2, old));
    ProfileFixture now = old;
    // Starting from a copy, both lists are exchanged, and one partner folder is renamed from
    // "Friends" to "Family". A diff that compared list A with list A would see every folder
    // changed; comparing by side leaves just the renamed one.
    now.fileMap = old.listB; // the own side, in list A
    now.listB = {entry(1, "\\\\Outlook\\Contacts"), entry(2, "\\\\Outlook\\Family")};
    ASSERT_TRUE(write(newLocation, 5, now));

    const std::wstring oldSyncML = root / L"old\\SyncML Connector";
    const std::wstring newSyncML = root / L"new\\SyncML Device Connector";
    ASSERT_TRUE(CreateDirectories(oldSyncML + L"\\D1") && CreateDirectories(newSyncML + L"\\D1"));
    // The host name is written on the old side only and so must be reported as dropped. The user
    // name is the same on both sides and the passwords differ.
    for (const auto& value : {std::make_pair(L"Username", L"pat"), std::make_pair(L"Password", L"secret-1"),
                              std::make_pair(L"HostName", L"sync.example")}) {
        ASSERT_TRUE(InspectedLocation::WriteIni(oldSyncML + L"\\Settings.cfg", L"General", value.first, value.second));
    }
    ASSERT_TRUE(InspectedLocation::WriteIni(newSyncML + L"\\Settings.cfg", L"General", L"Username", L"pat"));
    ASSERT_TRUE(InspectedLocation::WriteIni(newSyncML + L"\\Settings.cfg", L"General", L"Password", L"secret-2"));
    // A section that the old file does not have, to be reported as added.
    ASSERT_TRUE(InspectedLocation::WriteIni(newSyncML + L"\\Settings.cfg", L"Transport_SDK", L"Bluetooth", L"1"));
    ASSERT_TRUE(WriteFileText(oldSyncML + L"\\D1\\SyncDevInf.ipr", "device"));
    // This file is not an INI file, so its differing contents are reported as one change of the
    // whole file and not entry by entry.
    ASSERT_TRUE(WriteFileText(newSyncML + L"\\D1\\SyncDevInf.ipr", "device, converted"));
    for (const wchar_t* side : {L"old", L"new"}) {
        ASSERT_TRUE(CreateDirectories(root / (std::wstring(side) + L"\\Windows Mobile Connector")));
        ASSERT_TRUE(
            WriteFileText(root / (std::wstring(side) + L"\\Windows Mobile Connector\\WCEDevVersion.cfg"), "v1"));
    }

    const InspectorRun run =
        Run({L"diff", oldLocation.directory(), L"Old", newLocation.directory(), L"New", L"--json"});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    Json diff;
    ASSERT_TRUE(Json::Parse(run.out, diff)) << run.out;
    ASSERT_EQ(1u, diff["profiles"].size());
    const Json& changes = diff["profiles"][0]["changes"];
    EXPECT_EQ("carried", changes.Where("item", "fileMap.own[1].name1")["change"].text());
    EXPECT_EQ("carried", changes.Where("item", "fileMap.partner[0].name1")["change"].text());
    const Json& family = changes.Where("item", "fileMap.partner[1].name1");
    EXPECT_EQ("changed", family["change"].text());
    EXPECT_EQ("\\\\Outlook\\Family", family["new"].text());
    // Counts the folder items that were not carried over. Each comparison gives true or false and
    // adds 1 or 0; the prefix "fileMap." is eight characters long.
    size_t changedFolders = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        const std::string item = changes[i]["item"].text();
        // Items are named by side, "own" or "partner". A list name in an item would mean that the
        // sides had been taken by their place in the file.
        EXPECT_EQ(std::string::npos, item.find("list")) << item;
        changedFolders += item.compare(0, 8, "fileMap.") == 0 && changes[i]["change"].text() != "carried";
    }
    EXPECT_EQ(2u, changedFolders) << "the name and key of the one folder that changed";

    // The SyncML directory comes first, paired although its name changed, and the Windows Mobile
    // directory second. The checks by index below rely on this order.
    ASSERT_EQ(2u, diff["connectorDirectories"].size());
    const Json& syncML = diff["connectorDirectories"][0];
    EXPECT_EQ(cu::WideToUtf8(oldSyncML), syncML["old"].text());
    EXPECT_EQ(cu::WideToUtf8(newSyncML), syncML["new"].text());
    const Json& moved = syncML["changes"];
    EXPECT_EQ("carried", moved.Where("item", "Settings.cfg: General/Username")["change"].text());
    const Json& password = moved.Where("item", "Settings.cfg: General/Password");
    EXPECT_EQ("changed", password["change"].text());
    EXPECT_EQ("********", password["new"].text());
    EXPECT_EQ("dropped", moved.Where("item", "Settings.cfg: General/HostName")["change"].text());
    EXPECT_EQ("added", moved.Where("item", "Settings.cfg: Transport_SDK/Bluetooth")["change"].text());
    EXPECT_EQ("changed", moved.Where("item", "D1\\SyncDevInf.ipr")["change"].text());
    EXPECT_EQ("carried",
              diff["connectorDirectories"][1]["changes"].Where("item", "WCEDevVersion.cfg")["change"].text());
    EXPECT_EQ(std::string::npos, run.out.find("secret-"));

    // The inspection of the new location lists its connector directories.
    const Json document = Inspect(newLocation);
    ASSERT_EQ(2u, document["connectorDirectories"].size());
    EXPECT_EQ("SyncML Device Connector", document["connectorDirectories"][0]["name"].text());
    EXPECT_EQ("Windows Mobile Connector", document["connectorDirectories"][1]["name"].text());
    const InspectorRun text = Run({L"diff", oldLocation.directory(), L"Old", newLocation.directory(), L"New"});
    EXPECT_NE(std::string::npos, text.out.find("connector directory " + cu::WideToUtf8(oldSyncML) + " -> " +
                                               cu::WideToUtf8(newSyncML) + "\n"))
        << text.out;
}

// A configuration whose upgrade has not finished (its journal beside it) is
// shown as incomplete; the record of a finished one is shown with what the
// upgrade set aside, replaced and created, and its warnings.
TEST_F(Inspector, ShowsIncompleteConfigurationsAndTheRecordOfAnUpgrade)
{
    const InspectedLocation location(root, L"New");
    // The directory set aside is only named in the record and never created here. The report has
    // to repeat what the record says without looking for it on the disk.
    const std::wstring aside = location.directory() + L"\\New.CFG.before-upgrade-20270101-101010";
    ASSERT_TRUE(WriteUpgradeRecordFile(
        cu::UpgradeRecordPath(location.directory(), L"New"),
        {cu::RecordStarted("2027-01-01T10:10:10", 42),
         cu::RecordPath(cu::UpgradeRecordKind::SetAside, location.Config(L""), aside),
         cu::RecordPath(cu::UpgradeRecordKind::Created, location.directory() + L"\\SyncML Device Connector"),
         cu::RecordPath(cu::UpgradeRecordKind::Replaced, location.directory() + L"\\x.ini", L"x.ini.before"),
         cu::RecordWarning("Settings.cfg not carried: not a runtime settings file"),
         cu::RecordComplete("2027-01-01T10:10:11")}));

    Json document = Inspect(location);
    EXPECT_FALSE(document["location"]["incomplete"].boolean());
    const Json& record = document["upgradeRecord"];
    EXPECT_EQ("read", record["status"].text());
    // Complete because the record contains a completion line. The journal written further down has
    // none.
    EXPECT_TRUE(record["complete"].boolean());
    EXPECT_EQ(cu::WideToUtf8(aside), record["setAside"][0]["aside"].text());
    EXPECT_EQ("x.ini.before", record["replaced"][0]["copy"].text());
    EXPECT_EQ(1u, record["created"].size());
    EXPECT_EQ("Settings.cfg not carried: not a runtime settings file", record["warnings"][0].text());
    // The record lies inside the configuration directory but has a part of the report to itself,
    // so it must not appear again among the other files.
    EXPECT_EQ(0u, document["otherFiles"].size());

    // A run into the location that has not ended.
    ASSERT_TRUE(WriteUpgradeRecordFile(cu::UpgradeJournalPath(location.directory(), L"New"),
                                       {cu::RecordStarted("2027-01-02T09:00:00", 43),
                                        cu::RecordPath(cu::UpgradeRecordKind::Created, location.Profile(L""))}));
    // The finished record is still in place, yet the journal alone makes the location incomplete
    // and turns the exit code from 0 to 1.
    document = Inspect(location, 1);
    EXPECT_TRUE(document["location"]["incomplete"].boolean());
    EXPECT_EQ("read", document["upgradeJournal"]["status"].text());
    EXPECT_FALSE(document["upgradeJournal"]["complete"].boolean());
    // The problem names the journal, because that file is the evidence that the upgrade has not
    // ended.
    EXPECT_EQ("New.upgrade-in-progress", document["problems"][0]["file"].text());
    EXPECT_NE(std::string::npos, document["problems"][0]["message"].text().find("incomplete"));
}

// A profile file with a cycle in its directory tree made the platform's
// reader walk without end: it is reported as damaged, quickly.
TEST_F(Inspector, AProfileFileWithACycleInItsDirectoryTreeIsReportedNotHungOn)
{
    const InspectedLocation location(root, L"Old");
    ProfileFileBuilder builder;
    // Three profiles without any settings give the file several directory entries to link into a
    // cycle.
    builder.AddConfiguration("Palm", 2).profiles.resize(3);
    ASSERT_TRUE(builder.WriteTo(location.Config(L"cvsync.psf")));
    // A well-formed file is written first and then altered in memory, so that the cycle is what
    // the reader meets, not some other damage.
    std::vector<uint8_t> bytes = ReadFileBytes(location.Config(L"cvsync.psf"));
    ASSERT_TRUE(MakeDirectoryTreeCycle(bytes));
    ASSERT_TRUE(WriteFileBytes(location.Config(L"cvsync.psf"), bytes));
    const TreeSnapshot before = SnapshotTree(root.path());
    // Called directly because Run has no parameter for the last argument. The snapshots around the
    // call do what Run would have done.
    const InspectorRun run = RunProgram(L"cvinspect.exe", {location.directory(), L"Old", L"--json"}, 30000);
    EXPECT_TRUE(before == SnapshotTree(root.path()));
    ASSERT_EQ(1u, run.exitCode) << run.err;
    Json document;
    ASSERT_TRUE(Json::Parse(run.out, document)) << run.out;
    EXPECT_EQ("unreadable", document["profiles"]["status"].text());
    // A position of 0 means that the message begins with "damaged: ", not merely that it contains
    // it.
    EXPECT_EQ(0u, document["profiles"]["error"].text().find("damaged: ")) << document["profiles"]["error"].text();
}

// Compares the whole output as text, so the order of the keys, the indentation and the closing
// newline are fixed here too. A deliberate change of the document's shape has to be made in this
// text as well.
TEST_F(Inspector, WritesTheDocumentedShapeForASmallConfiguration)
{
    const InspectedLocation location(root, L"Small");
    // The one file that exists. Each other file is reported as "missing", which is neither a
    // problem nor a reason for a failing exit code.
    ASSERT_TRUE(InspectedLocation::WriteIni(location.Config(L"AppConfig.ini"), L"Section_0", L"Replace", L"1"));
    const InspectorRun run = Run({location.directory(), L"Small", L"--json"});
    EXPECT_EQ(0u, run.exitCode);
    // JSON writes a backslash as two, so the path of the temporary directory is prepared the same
    // way: C:\T becomes C:\\T. No other character is escaped, so the path must not hold one that
    // JSON would escape.
    std::string base;
    for (const char c : cu::WideToUtf8(root.path())) {
        base += c;
        if (c == '\\')
            base += '\\';
    }
    const std::string expected = "{\n"
                                 "  \"tool\": \"cvinspect\",\n"
                                 "  \"formatVersion\": 1,\n"
                                 "  \"location\": {\n"
                                 "    \"directory\": \"" +
                                 base +
                                 "\",\n"
                                 "    \"profile\": \"Small\",\n"
                                 "    \"configurationDirectory\": \"" +
                                 base +
                                 "\\\\Small.CFG\",\n"
                                 "    \"profileDirectory\": \"" +
                                 base +
                                 "\\\\Small\",\n"
                                 "    \"configurationDirectoryFound\": true,\n"
                                 "    \"incomplete\": false\n"
                                 "  },\n"
                                 "  \"tables\": {\n"
                                 "    \"file\": \"tables.itb\",\n"
                                 "    \"status\": \"missing\"\n"
                                 "  },\n"
                                 "  \"profiles\": {\n"
                                 "    \"file\": \"cvsync.psf\",\n"
                                 "    \"status\": \"missing\"\n"
                                 "  },\n"
                                 "  \"storages\": [],\n"
                                 "  \"runtimeSettings\": {\n"
                                 "    \"file\": \"Settings.cfg\",\n"
                                 "    \"status\": \"missing\"\n"
                                 "  },\n"
                                 "  \"appConfig\": {\n"
                                 "    \"file\": \"AppConfig.ini\",\n"
                                 "    \"status\": \"read\",\n"
                                 "    \"sections\": [\n"
                                 "      {\n"
                                 "        \"name\": \"Section_0\",\n"
                                 "        \"entries\": [\n"
                                 "          {\n"
                                 "            \"key\": \"Replace\",\n"
                                 "            \"value\": \"1\"\n"
                                 "          }\n"
                                 "        ]\n"
                                 "      }\n"
                                 "    ]\n"
                                 "  },\n"
                                 "  \"filters\": {\n"
                                 "    \"file\": \"FILTERS.CV\",\n"
                                 "    \"status\": \"missing\"\n"
                                 "  },\n"
                                 "  \"history\": {\n"
                                 "    \"directory\": \"" +
                                 base +
                                 "\\\\Small\",\n"
                                 "    \"status\": \"read\",\n"
                                 "    \"links\": {\n"
                                 "      \"file\": \"cvlink.ini\",\n"
                                 "      \"status\": \"missing\"\n"
                                 "    },\n"
                                 "    \"upgradeList\": {\n"
                                 "      \"file\": \"cvlink.upg\",\n"
                                 "      \"status\": \"missing\"\n"
                                 "    },\n"
                                 "    \"files\": []\n"
                                 "  },\n"
                                 "  \"otherFiles\": [],\n"
                                 "  \"connectorDirectories\": [],\n"
                                 "  \"upgradeRecord\": {\n"
                                 "    \"file\": \"UpgradeRecord.txt\",\n"
                                 "    \"status\": \"missing\"\n"
                                 "  },\n"
                                 "  \"upgradeJournal\": {\n"
                                 "    \"file\": \"Small.upgrade-in-progress\",\n"
                                 "    \"status\": \"missing\"\n"
                                 "  },\n"
                                 "  \"problems\": []\n"
                                 "}\n";
    EXPECT_EQ(expected, run.out);
}

// The start time of a process, as the temporary directories of the library
// and the tools name their owner.
ULONGLONG StartTimeOf(HANDLE process)
{
    // GetProcessTimes requires all four pointers even though just the creation time is used. It
    // also answers for a process that has ended, as long as a handle to it is open.
    FILETIME created{}, exited{}, kernel{}, user{};
    EXPECT_TRUE(::GetProcessTimes(process, &created, &exited, &kernel, &user));
    // FILETIME splits the time into two 32-bit halves. The high one has to be widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Builds a name such as "cuw-00001092-" for process 4242, followed by the start time in 16
// hexadecimal digits and "-1.tmp". The start time belongs in it because Windows uses process ids
// again: an id alone could match a later process that has nothing to do with the directory.
std::wstring OwnedName(DWORD processId, ULONGLONG startTime)
{
    // The longest name has 35 characters and a closing zero, since both numbers already fill their
    // widths at most, so 64 is enough.
    wchar_t name[64];
    std::swprintf(name, 64, L"cuw-%08lX-%016llX-1.tmp", static_cast<unsigned long>(processId), startTime);
    return name;
}

// Every run leaves no workspace behind, and removes those that runs which
// were killed left (named after a process that has ended), never one of a
// running process nor a directory of another form.
TEST_F(Inspector, AnswersUsageErrorsAndHelpAndLeavesNoWorkspaceBehind)
{
    // Set up before the first child process is started, so that the runs below work in this folder
    // and what they leave can be counted without meeting directories of other programs.
    const PrivateTemporaryFolder temporary;
    // A process that has ended: its id stays reserved while its handle is held.
    const std::wstring program = ExecutableDirectory() + L"\\cvinspect.exe";
    // CreateProcessW may write into the command line it is given, so this has to be a string that
    // can be modified. The quotes keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + program + L"\" --version";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &info));
    const cu::UniqueHandle thread(info.hThread);
    const cu::UniqueHandle ended(info.hProcess);
    // Waiting matters: until the process has ended, its directory would count as one in use and
    // must not be removed.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ended.get(), 60000));
    const std::wstring abandoned = temporary.path() + L"\\" + OwnedName(info.dwProcessId, StartTimeOf(ended.get()));
    // Named after the test process itself, which is certain to be running during each of the runs
    // below.
    const std::wstring live =
        temporary.path() + L"\\" + OwnedName(::GetCurrentProcessId(), StartTimeOf(::GetCurrentProcess()));
    // Two names that must be left alone: one with another prefix, and one that begins with "cuw-"
    // but has no process id or start time to check.
    const std::vector<std::wstring> others = {temporary.path() + L"\\cvi1A2B.tmp",
                                              temporary.path() + L"\\cuw-not-a-process.tmp"};
    for (const std::wstring& directory : {abandoned, live, others[0], others[1]}) {
        // The directories are not empty, so removing the abandoned one has to include its
        // contents, and a file inside the others can show that they were left whole.
        ASSERT_TRUE(CreateDirectories(directory + L"\\copies"));
        ASSERT_TRUE(WriteFileText(directory + L"\\copies\\cvsync.psf", "a copy"));
    }

    struct Case {
        std::vector<std::wstring> arguments;
        DWORD exitCode;
        const char* text; // expected in the output (stdout or stderr)
    };
    // Exit code 2 stands for a command line that cannot be used and 1 for a problem with the
    // location; the last case has a correct command line and so gives 1. The cases with "a" and
    // "b" fail before a location is needed, so these names do not have to exist.
    const std::vector<Case> cases = {
        {{L"--help"}, 0, "usage:"},
        {{}, 2, "no configuration location given"},
        {{L"diff", L"a", L"b", L"c"}, 2, "diff needs"},
        {{L"a", L"b", L"--verbose"}, 2, "unknown option"},
        {{L"a", L"b", L"--brief"}, 2, "--brief belongs to diff"},
        {{root.path(), L"Absent"}, 1, "the configuration directory does not exist"},
    };
    for (const Case& c : cases) {
        const InspectorRun run = Run(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.text;
        // Help and usage messages may come on either stream, so the two outputs are searched
        // together.
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.text)) << run.out << run.err;
    }
    EXPECT_FALSE(DirectoryExists(abandoned));
    EXPECT_TRUE(FileExists(live + L"\\copies\\cvsync.psf"));
    for (const std::wstring& other : others) {
        EXPECT_TRUE(FileExists(other + L"\\copies\\cvsync.psf")) << cu::WideToUtf8(other);
    }
    // The runs' own workspaces are gone.
    size_t owned = 0;
    // Counts top-level directories whose name begins with "cuw-". A directory is listed with a
    // closing backslash, so its first backslash is also its last character; for
    // "cuw-x.tmp\copies\" the first one comes earlier and the entry is not counted. A workspace
    // left by any of the runs would raise the count above 2.
    for (const auto& entry : SnapshotTree(temporary.path())) {
        owned += entry.first.compare(0, 4, L"cuw-") == 0 && entry.first.find(L'\\') == entry.first.size() - 1;
    }
    EXPECT_EQ(2u, owned) << "the live directory and the one of another form";
}
