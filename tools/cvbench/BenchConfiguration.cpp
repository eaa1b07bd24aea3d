/*
 * Writes an old configuration of a chosen size to disk and shapes the new product to match, so
 * that an upgrade run has known amounts of work. WriteBenchOldConfiguration lays down the sample
 * configuration first, then the table, profile, filter and history files. These files refer to
 * each other by computed numbers: list indexes tie maps and filters to field lists, filter numbers
 * tie profiles to filters, and history numbers tie lines of cvlink.ini to history files. The
 * product side reuses the same data type table and FieldName, so old and new ends change together.
 */
#include "tools/cvbench/BenchConfiguration.h"

#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace cutest {

namespace {

// The base shape: size 1 of every axis. Each dimension is large enough that
// the stage it feeds takes measurable time under Wine, small enough that the
// default run stays short.
constexpr BenchShape kBase = {
    1,      // profilesPerType
    400,    // foldersPerSide
    64,     // fieldsPerList
    24,     // mapsPerType
    50,     // filtersPerType
    10000,  // historyItems
    100,    // historyLines
};

struct BenchDataType {
    int16_t code;
    const char* name;
};

// The position t in this table drives list indexes, filter numbers and history numbers, while code
// is what the files store. Tasks, for example, have t = 2 and code 4, so their lists are 4 and 5
// and their history number is 3. Reordering the entries renumbers everything built from t.
constexpr BenchDataType kDataTypes[kBenchDataTypeCount] = {
    {0, "Appointments"}, {3, "Contacts"}, {4, "Tasks"}, {6, "Memos"}};
constexpr int kDataTypeCount = kBenchDataTypeCount;

// Given to every field of both systems, so it tells no two fields apart; names and labels do that.
constexpr uint32_t kFreeFieldId = 17001;

struct AxisEntry {
    BenchAxis axis;
    const char* name;
    const char* description;
};

// AxisName, ParseAxis and AxisDescription search this one table, so a new axis needs an entry here
// as well as a branch in ShapeFor.
constexpr AxisEntry kAxes[] = {
    {BenchAxis::Profiles, "profiles", "profiles per data type (old and new)"},
    {BenchAxis::Folders, "folders", "folders per side of every file map"},
    {BenchAxis::Fields, "fields", "fields per field list (old and new)"},
    {BenchAxis::Maps, "maps", "field maps per data type in tables.itb"},
    {BenchAxis::Filters, "filters", "filters per data type in FILTERS.CV"},
    {BenchAxis::History, "history", "items per history file and lines of cvlink.ini"},
    {BenchAxis::All, "all", "every dimension at once"},
};

// The format must hold exactly one int conversion. Results longer than 95 characters are cut.
std::string Format(const char* format, int value)
{
    char text[96];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Pads with zeros to at least digits places: Hex(5, 4) gives "0005". A value that needs more
// places is not cut.
std::string Hex(int value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

std::string FieldName(int k) { return Format("Field %d", k); }
// The old names differ between the two systems and from the new "Field k", so the label set in
// FieldListOf is what links an old field to a new one.
std::string OldPalmFieldName(int k) { return Format("Palm field %d", k); }
std::string OldDesktopFieldName(int k) { return Format("Desk field %d", k); }

// Field list indexes of the old table file: the Palm's list of data type t,
// then Palm Desktop's.
int PalmListIndex(int t) { return 2 * t; }
// Together with PalmListIndex this numbers the lists without gaps: t = 3 has lists 6 and 7.
int DesktopListIndex(int t) { return 2 * t + 1; }

// Record number of filter j of data type t in the old filter file.
long FilterNumber(const BenchShape& shape, int t, int j) { return static_cast<long>(t) * shape.filtersPerType + j; }

TableFileSystem SystemOf(const OldConnector& connector)
{
    TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.firstId = connector.id;
    // Value and id are the data type code; the text at +40 is the data type name.
    for (const BenchDataType& type : kDataTypes) system.dataTypes.push_back({type.code, type.code, "", type.name});
    return system;
}

// The name function selects the side's own field names; the labels come out the same for both
// sides.
TableFileFieldList FieldListOf(const OldConnector& connector, int t, int index, int fields,
                               std::string (*name)(int))
{
    TableFileFieldList list;
    list.index = index;
    // The same number that SystemOf gives the system, which ties the list to its owner.
    list.tableId = connector.systemNumber;
    list.dataTypeId = kDataTypes[t].code;
    list.name = std::string(connector.name) + " " + kDataTypes[t].name;
    for (int k = 0; k < fields; ++k) {
        TableFileField field;
        field.name = name(k);
        field.label = FieldName(k);  // user-defined fields match the new field of this name
        field.applicationFieldId = kFreeFieldId;
        list.fields.push_back(field);
    }
    return list;
}

bool WriteTables(const BenchShape& shape, const std::wstring& path)
{
    TableFileBuilder builder;
    builder.AddSystem(SystemOf(kOldPalmHandheld)).AddSystem(SystemOf(kOldPalmDesktop));
    builder.SetMainSystem(kOldPalmHandheld.systemNumber);
    for (int t = 0; t < kDataTypeCount; ++t) {
        builder.AddFieldList(FieldListOf(kOldPalmHandheld, t, PalmListIndex(t), shape.fieldsPerList, OldPalmFieldName));
        builder.AddFieldList(
            FieldListOf(kOldPalmDesktop, t, DesktopListIndex(t), shape.fieldsPerList, OldDesktopFieldName));
    }
    // Runs on across the data types instead of starting again: with 24 maps per type the second
    // type begins at 25. The total, four times mapsPerType, has to fit in 16 bits.
    int16_t number = 1;
    for (int t = 0; t < kDataTypeCount; ++t) {
        for (int m = 0; m < shape.mapsPerType; ++m, ++number) {
            TableFileMap map;
            map.number = number;
            map.dataTypeId = static_cast<uint8_t>(kDataTypes[t].code);
            map.dataTypeValueA = kDataTypes[t].code;
            map.dataTypeValueB = kDataTypes[t].code;
            map.carriedValue = static_cast<uint16_t>(number);
            // Alternates in step with the direction below, so maps stored from the desktop's list
            // carry 0x21 and the others 0x10.
            map.flags = (m % 2) == 0 ? 0x21 : 0x10;
            // Half of the maps are stored from Palm Desktop's list to the Palm's.
            const bool fromDesktop = (m % 2) == 0;
            map.tableIdA = fromDesktop ? kOldPalmDesktop.systemNumber : kOldPalmHandheld.systemNumber;
            map.tableIdB = fromDesktop ? kOldPalmHandheld.systemNumber : kOldPalmDesktop.systemNumber;
            map.sourceList = static_cast<int16_t>(fromDesktop ? DesktopListIndex(t) : PalmListIndex(t));
            map.destinationList = static_cast<int16_t>(fromDesktop ? PalmListIndex(t) : DesktopListIndex(t));
            // With 64 fields and m = 5, slots 0, 1 and 2 become 5, 6 and -1, and slot 60 wraps
            // round to 1. The modulo keeps every mapped slot inside the destination list, which
            // has the same length as the source list.
            for (int k = 0; k < shape.fieldsPerList; ++k) {
                // Every third field unmapped, the others shifted by the map's number.
                map.slots.push_back(k % 3 == 2 ? -1 : static_cast<int16_t>((k + m) % shape.fieldsPerList));
            }
            builder.AddMap(map);
        }
    }
    return builder.WriteTo(path);
}

// Builds one side's folders, with side put in front of the names to keep the two sides apart. For
// "Palm", folder 3 gets the second name "Palm-key-3" and folder 4 gets "Palm__SECTION__4".
std::vector<cu::FileMapEntry> Folders(const BenchShape& shape, const char* side)
{
    std::vector<cu::FileMapEntry> folders;
    for (int i = 0; i < shape.foldersPerSide; ++i) {
        cu::FileMapEntry folder;
        folder.key = i + 1;
        folder.name1 = std::string(side) + Format(" folder %d", i);
        // Every fifth folder key names its folder by number.
        folder.name2 = std::string(side) + (i % 5 == 4 ? Format("__SECTION__%d", i) : Format("-key-%d", i));
        folder.name3 = Format("%d", 100 + i);
        folder.value = static_cast<uint32_t>(i % 7);
        // Puts i in the high half and i + 1 in the low half, so each folder has its own stamp and
        // even folder 0 has one that is not zero.
        folder.stamp = (static_cast<uint64_t>(i) << 32) | static_cast<uint32_t>(i + 1);
        folders.push_back(folder);
    }
    return folders;
}

bool WriteProfiles(const BenchShape& shape, const std::wstring& path)
{
    ProfileFileBuilder builder;
    // A reference into the builder: what is set through config below is what WriteTo later puts in
    // the file.
    ProfileConfigurationFixture& config =
        builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
    // Read once, so the default profile and all the others carry the same day even if midnight
    // passes meanwhile.
    const uint32_t today = cu::TodayDayNumber();
    config.defaultProfile = cu::DefaultProfileFields(today);
    // Both lists are built once and copied into each profile. The folder entries in the file
    // therefore number profiles times folders, twice over.
    const std::vector<cu::FileMapEntry> own = Folders(shape, "Palm");
    const std::vector<cu::FileMapEntry> partner = Folders(shape, "Desktop");
    for (int t = 0; t < kDataTypeCount; ++t) {
        for (int j = 0; j < shape.profilesPerType; ++j) {
            ProfileFixture profile;
            profile.record = cu::DefaultProfileFields(today);
            profile.record.dataType = kDataTypes[t].code;
            profile.record.textA = kOldPalmDesktop.name;
            profile.record.partnerSystemId = kOldPalmDesktop.systemNumber;
            profile.record.option10 = 1;  // history kept
            profile.record.option2 = 1;
            profile.record.flags[12] = 1;  // "Replace"
            // Has to be the number WriteFilters stores the filter under, hence the shared
            // function. With 50 filters per type the four types get 0, 50, 100 and 150. The number
            // must fit in 16 bits.
            profile.record.slots[0].code = static_cast<int16_t>(FilterNumber(shape, t, 0));
            profile.listB = own;
            profile.fileMap = partner;
            profile.twoListFlag = 1;
            config.profiles.push_back(profile);
        }
    }
    return builder.WriteTo(path);
}

// Puts the field name in square brackets and compares it with value by "contains".
std::string Condition(const std::string& field, const std::string& value)
{
    return Item401(13, "[" + field + "]", 20, "contains", 13, value);
}

bool WriteFilters(const BenchShape& shape, const std::wstring& path)
{
    // One past the last filter number, which is also the total: 4 * 50 + 0 = 200.
    const long count = FilterNumber(shape, kDataTypeCount, 0);
    cu::CUserFilterDataFileAccess access;
    const std::string file = cu::WideToUtf8(path);
    // Asks for 16 more than the filters to be written.
    if (access.Create(file, count + 16) != 0) {
        return false;
    }
    std::unique_ptr<cu::IUserFilterRecordFile> open;
    // Both a zero code and a file object are required before the first record is written.
    if (access.Open(file, true, open) != 0 || !open) {
        return false;
    }
    const std::string prefix = Prefix403();
    for (int t = 0; t < kDataTypeCount; ++t) {
        for (int j = 0; j < shape.filtersPerType; ++j) {
            // The conditions of filter j use neighbouring fields and wrap at the end: with 64
            // fields, filter 63 uses fields 63 and 0. There must be at least one field, since the
            // modulo divides by that count.
            const int a = j % shape.fieldsPerList;
            const int b = (j + 1) % shape.fieldsPerList;
            // The prefix is repeated before each condition and kBs joins the two. Counted is
            // applied last, to the joined text.
            const std::string expression = Counted(prefix + Condition(OldDesktopFieldName(a), Format("a%d", j)) + kBs +
                                                   prefix + Condition(OldDesktopFieldName(b), Format("b%d", j)));
            // The numbers go in as hexadecimal text. For Contacts the code is "03" and the list is
            // "0003", the index under which WriteTables stored the desktop's list.
            const std::string record =
                TaggedRecord(0x404, Format("Filter %d", j), Hex(kOldPalmDesktop.systemNumber, 2),
                             Hex(kDataTypes[t].code, 2), Hex(DesktopListIndex(t), 4), '0', '0', expression);
            if (open->WriteRecord(FilterNumber(shape, t, j), record) != 0) {
                return false;
            }
        }
    }
    // The code from Close is part of the result, so a failure in that last step is reported too.
    return open->Close() == 0;
}

// "connector name.data type name", as a line of cvlink.ini names a side.
std::string SideText(const OldConnector& connector, int t)
{
    return std::string(connector.name) + "." + kDataTypes[t].name;
}

bool WriteHistory(const BenchShape& shape, const std::wstring& profileDirectory)
{
    if (!CreateDirectories(profileDirectory)) {
        return false;
    }
    std::string lines = "[Synchronization]\r\n";
    for (int j = 0; j < shape.historyLines; ++j) {
        // Other pairs, which name neither side of a profile.
        lines += Format("%d=", 1000 + j) + Format("Other Connector %d.Notes|", j) +
                 Format("Other Device %d.Notes\r\n", j);
    }
    // These lines follow the other pairs, so a search from the top passes all of those first. The
    // number before the equals sign is also the name of the history file written in the same
    // round.
    for (int t = 0; t < kDataTypeCount; ++t) {
        lines += Format("%d=", BenchHistoryNumber(t)) + SideText(kOldPalmHandheld, t) + "|" +
                 SideText(kOldPalmDesktop, t) + "\r\n";
        HistoryFileBuilder history;
        for (int i = 0; i < shape.historyItems; ++i) {
            history.Add(Format("PALM:%d", i), Format("DESK:%d", i));
        }
        if (!history.WriteTo(profileDirectory + L"\\" + std::to_wstring(BenchHistoryNumber(t)) + L".ish")) {
            return false;
        }
    }
    // Written last because the loop above is still adding lines; if a history file fails,
    // cvlink.ini is not written.
    return WriteFileText(profileDirectory + L"\\cvlink.ini", lines);
}

} // namespace

// Turns the index that starts at 0 into a file number that starts at 1.
int BenchHistoryNumber(int dataTypeIndex) { return dataTypeIndex + 1; }

const char* AxisName(BenchAxis axis)
{
    for (const AxisEntry& entry : kAxes) {
        if (entry.axis == axis) return entry.name;
    }
    return "?";
}

// Needs an exact match, case included. On false, axis keeps its value.
bool ParseAxis(const std::string& text, BenchAxis& axis)
{
    for (const AxisEntry& entry : kAxes) {
        if (text == entry.name) {
            axis = entry.axis;
            return true;
        }
    }
    return false;
}

std::string AxisDescription(BenchAxis axis)
{
    for (const AxisEntry& entry : kAxes) {
        if (entry.axis == axis) return entry.description;
    }
    return "";
}

BenchShape BaseShape() { return kBase; }

bool SetBaseDimension(BenchShape& base, const std::string& name, int value)
{
    // Runs parallel to names below: position i in both means the same dimension, so additions must
    // go in the same place in each. History items and lines can be set apart here, although the
    // history axis grows them together.
    int* const dimensions[] = {&base.profilesPerType, &base.foldersPerSide, &base.fieldsPerList, &base.mapsPerType,
                               &base.filtersPerType,  &base.historyItems,   &base.historyLines};
    const char* const names[] = {"profiles", "folders", "fields", "maps", "filters", "history", "lines"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        if (name == names[i]) {
            *dimensions[i] = value;
            return true;
        }
    }
    return false;
}

// Folders at size 3 turns 400 into 1200 and leaves the rest alone. With All the products grow
// faster than size: at size 2 there are twice the profiles with twice the folders each, so four
// times the folder entries.
BenchShape ShapeFor(BenchAxis axis, int size, const BenchShape& base)
{
    BenchShape shape = base;
    const bool all = axis == BenchAxis::All;
    if (all || axis == BenchAxis::Profiles) shape.profilesPerType *= size;
    if (all || axis == BenchAxis::Folders) shape.foldersPerSide *= size;
    if (all || axis == BenchAxis::Fields) shape.fieldsPerList *= size;
    if (all || axis == BenchAxis::Maps) shape.mapsPerType *= size;
    if (all || axis == BenchAxis::Filters) shape.filtersPerType *= size;
    if (all || axis == BenchAxis::History) {
        shape.historyItems *= size;
        shape.historyLines *= size;
    }
    return shape;
}

std::string WriteBenchOldConfiguration(const BenchShape& shape, const std::wstring& dir, const std::wstring& profile)
{
    // Comes first, so that the files written after it have the last word. The first failure ends
    // the work, and later files are not attempted.
    const std::string sample = WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, dir, profile);
    if (!sample.empty()) {
        return sample;
    }
    const std::wstring config = dir + L"\\" + profile + L".CFG";
    if (!WriteTables(shape, config + L"\\tables.itb")) return "tables.itb not written";
    if (!WriteProfiles(shape, config + L"\\cvsync.psf")) return "cvsync.psf not written";
    if (!WriteFilters(shape, config + L"\\FILTERS.CV")) return "FILTERS.CV not written";
    if (!WriteHistory(shape, dir + L"\\" + profile)) return "history files not written";
    return "";
}

void ShapeBenchProduct(const BenchShape& shape, ProductLayout& layout)
{
    std::vector<std::string> fields;
    for (int k = 0; k < shape.fieldsPerList; ++k) {
        fields.push_back(FieldName(k));
    }
    for (EngineConnectorFixture& connector : layout.engine.connectors) {
        // The two connectors lose their standard data types and fields before getting the
        // benchmark's. Connectors with other keys stay as they are.
        if (connector.key == "PalmHandheld" || connector.key == "PalmDesktop") {
            connector.dataTypes.clear();
            connector.fields.clear();
            for (const BenchDataType& type : kDataTypes) {
                connector.dataTypes.push_back(type.code);
                // Keyed by the data type's code, not by its position in kDataTypes.
                connector.fields[type.code] = fields;
            }
        }
    }
    layout.engine.profiles.clear();
    for (int t = 0; t < kDataTypeCount; ++t) {
        for (int j = 0; j < shape.profilesPerType; ++j) {
            // Gives as many new profiles per data type as WriteProfiles stores old ones. The names
            // join code and number, as in "P3_0" for the first Contacts profile.
            layout.engine.profiles.push_back(
                {Format("P%d_", kDataTypes[t].code) + std::to_string(j), "PalmDesktop", kDataTypes[t].code});
        }
    }
    // Palm Desktop's handler translates history ids.
    for (DescriptionConnector& connector : layout.upgradeDescription) {
        if (connector.guidManagerKey == "DesktopBridge.dll") {
            connector.customUpgradeHandler = "historyconnector.dll";
        }
    }
    // Adds the library named as handler above to the product's binaries.
    layout.binaries.push_back(L"historyconnector.dll");
}

} // namespace cutest
