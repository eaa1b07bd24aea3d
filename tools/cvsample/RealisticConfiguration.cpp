/*
 * Writes an old Palm handheld and Outlook configuration to disk: field lists and maps, profiles,
 * user filters, history files and connector options. The table in Types() drives most of it, and a
 * type's position t there, not its code, gives the numbers by which the files refer to each other.
 * The entry function at the end first writes a sample configuration and then adds its own files at
 * the same location through one writer for each kind. It stops at the first writer that fails and
 * answers which part is lacking, or empty text when all succeeded.
 */
#include "tools/cvsample/RealisticConfiguration.h"

#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/OutlookFixtures.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace cutest {

namespace {

// Application field id of a user-defined field: the upgrade matches such
// fields by label.
constexpr uint32_t kUserDefinedField = 17001;

// An old field: its stored name and the new field it stands for (its label;
// a few fields were renamed in the new version).
struct OldField {
    // Filter conditions refer to a field by this stored name, not by its label: the "Recipes"
    // filter asks for "Notes", whose label is "Body".
    const char* name;
    const char* label;
};

// One data type as both systems know it. The order of the fields in outlook and palm matters,
// because slots refers to them by position.
struct RealisticType {
    int16_t code;
    const char* name;
    // Must be the number of a record that WriteFilters writes for the same data type: 2 for
    // contacts is "Colleagues". Records 1 and 3 are stored without a profile applying them.
    int16_t filterRecord;       // slot 0 of the profile: the filter it applies
    std::vector<OldField> outlook;
    std::vector<OldField> palm;
    // The user's map from the list it is stored from: for each source field,
    // the destination field's index, -1 for unmapped.
    bool fromOutlook;
    // Needs one entry for each field of the source list, and each entry other than -1 must be a
    // valid index into the other list.
    std::vector<int16_t> slots;
    std::vector<const char*> outlookFolders;
    std::vector<const char*> palmCategories;
};

// Keep the order, or adapt what depends on it: WriteFilters names types by position (0 to 3), and
// field lists, maps and history files are numbered from it. The codes 0, 3, 4 and 6 have gaps and
// cannot serve as an index. The table is built once, so references into it stay valid.
const std::vector<RealisticType>& Types()
{
    static const std::vector<RealisticType> types = {
        {0, "Appointments", 0,
         {{"Subject", "Subject"}, {"Start", "Start"}, {"End", "End"}, {"Location", "Location"}, {"Notes", "Body"}},
         {{"Description", "Description"}, {"Start", "Start"}, {"End", "End"}, {"Note", "Note"}},
         true, {0, 1, 2, 3, -1},  // the user mapped Location to the Palm's note and left the notes out
         {"\\\\Personal Folders\\Calendar", "\\\\Personal Folders\\Calendar\\Holidays"},
         {"Business", "Personal"}},
        {3, "Contacts", 2,
         {{"Last name", "Last name"}, {"First name", "First name"}, {"Company", "Company"}, {"E-mail 1", "E-mail"}},
         {{"Last name", "Last name"}, {"First name", "First name"}, {"Company", "Company"}, {"E-mail", "E-mail"}},
         false, {1, 0, 2, 3},  // the user swapped first and last names
         {"\\\\Personal Folders\\Contacts", "\\\\Personal Folders\\Contacts\\Family"},
         {"Business", "Personal", "QuickList"}},
        {4, "Tasks", 4,
         {{"Subject", "Subject"}, {"Due", "Due"}, {"Priority", "Priority"}},
         {{"Description", "Description"}, {"Due date", "Due date"}, {"Priority", "Priority"}},
         true, {0, 1, -1},  // priorities left unmapped
         {"\\\\Personal Folders\\Tasks"},
         {"Unfiled"}},
        {6, "Memos", 5,
         {{"Subject", "Subject"}, {"Notes", "Body"}},
         {{"Title", "Title"}, {"Memo", "Text"}},
         false, {0, 1},
         {"\\\\Personal Folders\\Notes"},
         {"Unfiled", "Personal"}},
    };
    return types;
}

// The format must hold exactly one int conversion. Text beyond 95 characters is cut off.
std::string Format(const char* format, int value)
{
    char text[96];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// digits is a minimum width filled with zeros: Hex(3, 2) gives "03", while a longer value is not
// shortened. Letters come out in lower case.
std::string Hex(int value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// Field list indexes: Outlook's list of data type t, then the Palm's.
int OutlookList(size_t t) { return static_cast<int>(2 * t); }
// With even numbers for Outlook and odd ones for the Palm no two lists collide: contacts, t = 1,
// have lists 2 and 3, and the four types together fill 0 to 7.
int PalmList(size_t t) { return static_cast<int>(2 * t + 1); }

TableFileSystem SystemOf(const OldConnector& connector)
{
    TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.firstId = connector.id;
    for (const RealisticType& type : Types()) {
        TableFileDataType entry;
        entry.value = type.code;
        // The id equals the type code. Field lists and maps store the same code as their
        // dataTypeId, which is how they find this entry.
        entry.id = type.code;
        entry.text40 = type.name;
        system.dataTypes.push_back(entry);
    }
    return system;
}

// index has to be the OutlookList or PalmList number that belongs to the given connector, since
// the maps and filters compute the same number again on their own.
TableFileFieldList FieldList(const OldConnector& connector, size_t t, int index, const std::vector<OldField>& fields)
{
    TableFileFieldList list;
    list.index = index;
    list.tableId = connector.systemNumber;
    list.dataTypeId = Types()[t].code;
    list.name = std::string(connector.name) + " " + Types()[t].name;
    for (const OldField& old : fields) {
        TableFileField field;
        field.name = old.name;
        field.label = old.label;
        // All fields share this id, so it cannot tell them apart and the labels have to.
        field.applicationFieldId = kUserDefinedField;
        list.fields.push_back(field);
    }
    return list;
}

bool WriteTables(const std::wstring& path)
{
    TableFileBuilder builder;
    builder.AddSystem(SystemOf(kOldOutlook)).AddSystem(SystemOf(kOldPalmHandheld));
    // The handheld is the main system, in line with WriteProfiles, which files the profiles under
    // its configuration.
    builder.SetMainSystem(kOldPalmHandheld.systemNumber);
    for (size_t t = 0; t < Types().size(); ++t) {
        builder.AddFieldList(FieldList(kOldOutlook, t, OutlookList(t), Types()[t].outlook));
        builder.AddFieldList(FieldList(kOldPalmHandheld, t, PalmList(t), Types()[t].palm));
    }
    for (size_t t = 0; t < Types().size(); ++t) {
        const RealisticType& type = Types()[t];
        TableFileMap map;
        // Map numbers start at 1 and match the numbers that WriteHistory gives to the same types.
        map.number = static_cast<int16_t>(t + 1);
        map.dataTypeId = static_cast<uint8_t>(type.code);
        map.dataTypeValueA = type.code;
        map.dataTypeValueB = type.code;
        // Differs from map to map, 0x100 to 0x103, so a value found later can be traced to its
        // map.
        map.carriedValue = static_cast<uint16_t>(0x100 + t);
        map.flags = 0x21;
        // Side A is the source, so the systems and lists must switch sides together. Contacts are
        // stored from the Palm: A is the handheld, the source is list 3 and the destination list
        // 2. Their slots {1, 0, 2, 3} then send the Palm's field 0, "Last name", to Outlook's
        // field 1, "First name".
        map.tableIdA = type.fromOutlook ? kOldOutlook.systemNumber : kOldPalmHandheld.systemNumber;
        map.tableIdB = type.fromOutlook ? kOldPalmHandheld.systemNumber : kOldOutlook.systemNumber;
        map.sourceList = static_cast<int16_t>(type.fromOutlook ? OutlookList(t) : PalmList(t));
        map.destinationList = static_cast<int16_t>(type.fromOutlook ? PalmList(t) : OutlookList(t));
        map.slots = type.slots;
        builder.AddMap(map);
    }
    return builder.WriteTo(path);
}

// An Outlook folder's key as the old Outlook connector stored it: the
// hexadecimal entry identifier of its store, ";", the folder's own entry
// identifier.
std::string OutlookFolderKey(uint32_t key)
{
    // Only the last eight digits depend on key: key 2 ends in "00000002". The text has 67
    // characters and fits the buffer.
    char text[96];
    std::snprintf(text, sizeof(text), "0000000038A1BB1005E5101AA1BB08002B2A56C200;0000000031D2F4A6%08X",
                  static_cast<unsigned>(key));
    return text;
}

// The folders of one side of a profile's file map. A folder of one side and
// the folder of the other side with the same key are a synchronised pair.
std::vector<cu::FileMapEntry> Folders(const std::vector<const char*>& names, bool outlook)
{
    std::vector<cu::FileMapEntry> folders;
    // Keys count from 1 by position, which is what pairs the two sides: "Calendar" and "Business"
    // both get 1. A surplus name stays without a partner, as "QuickList" does with key 3 beside
    // two Outlook contact folders.
    uint32_t key = 1;
    for (const char* name : names) {
        cu::FileMapEntry folder;
        folder.key = key++;
        folder.name1 = name;
        // An Outlook folder is identified by its entry identifiers, a Palm category just by its
        // name again. folder.key is used here because key has already moved on to the next folder.
        folder.name2 = outlook ? OutlookFolderKey(folder.key) : std::string(name);
        folder.name3 = std::to_string(folder.key);
        folder.stamp = 0x01C2000000000000ULL + folder.key;
        folders.push_back(folder);
    }
    return folders;
}

bool WriteProfiles(const std::wstring& path)
{
    ProfileFileBuilder builder;
    // config refers to an object inside builder, so the profiles added to it below are part of
    // what WriteTo stores.
    ProfileConfigurationFixture& config =
        builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
    // Read once, so the default profile and all the others carry the same day even when midnight
    // passes in between.
    const uint32_t today = cu::TodayDayNumber();
    config.defaultProfile = cu::DefaultProfileFields(today);
    for (const RealisticType& type : Types()) {
        ProfileFixture profile;
        // Assigns the whole record, so it must come before the single members that follow, or it
        // would overwrite them.
        profile.record = cu::DefaultProfileFields(today);
        profile.record.dataType = type.code;
        profile.record.textA = kOldOutlook.name;
        profile.record.partnerSystemId = kOldOutlook.systemNumber;
        profile.record.option10 = 1;  // history kept
        // Links the profile to its filter by record number; see filterRecord.
        profile.record.slots[0].code = type.filterRecord;
        profile.fileMap = Folders(type.outlookFolders, true);
        profile.listB = Folders(type.palmCategories, false);
        // Lies above the keys that Folders hands out, at most 3 here, so a folder added later does
        // not get a key already in use.
        profile.nextKey = 100;
        config.profiles.push_back(profile);
    }
    return builder.WriteTo(path);
}

// Puts the field name in brackets, as in "[Location]". All record forms below share this item;
// they differ in the prefix before it and in the record around it.
std::string Condition(const std::string& field, const std::string& op, const std::string& value)
{
    return Item401(13, "[" + field + "]", 20, op, 13, value);
}

// The user's filters, in the forms the old versions stored over the years.
bool WriteFilters(const std::wstring& path)
{
    // Builds a filter on an Outlook field list; system, type and list are stored as hexadecimal
    // text of fixed width. For "Colleagues", t = 1, the type is "03" and the list "0002".
    const auto tagged = [](uint16_t form, const std::string& name, size_t t, const std::string& expression) {
        return TaggedRecord(form, name, Hex(kOldOutlook.systemNumber, 2), Hex(Types()[t].code, 2),
                            Hex(OutlookList(t), 4), '0', '0', expression);
    };
    const std::string p403 = Prefix403();
    // The first member is the record number that the profiles refer to, so renumbering means
    // changing filterRecord too. "Urgent" shows a filter with two conditions: each has its own
    // prefix, kBs stands between them, and one Counted encloses the whole.
    const std::vector<std::pair<long, std::string>> records = {
        {0, UntaggedRecord("Business trips", "001", "000", '0', Counted(Condition("Location", "contains", "Airport")))},
        {1, tagged(0x401, "Team meetings", 0, Counted(Condition("Subject", "contains", "Team")))},
        {2, tagged(0x402, "Colleagues", 1, Counted(Prefix402() + Condition("Company", "contains", "Corvane")))},
        {3, tagged(0x403, "Family", 1, Counted(p403 + Condition("Last name", "contains", "Palmer")))},
        {4, tagged(0x404, "Urgent", 2,
                   Counted(p403 + Condition("Subject", "contains", "urgent") + kBs + p403 +
                           Condition("Due", "contains", "2004")))},
        {5, tagged(0x404, "Recipes", 3, Counted(p403 + Condition("Notes", "contains", "Recipe")))},
    };
    cu::CUserFilterDataFileAccess access;
    const std::string file = cu::WideToUtf8(path);
    // The file must be created before it can be opened for writing. Both calls answer 0 for
    // success, and the open object is tested as well before it is used.
    if (access.Create(file, 32) != 0) return false;
    std::unique_ptr<cu::IUserFilterRecordFile> open;
    if (access.Open(file, true, open) != 0 || !open) return false;
    for (const auto& record : records) {
        if (open->WriteRecord(record.first, record.second) != 0) return false;
    }
    // Closed explicitly because the destructor could not report an error; a failure at this point
    // must make the whole writer fail.
    return open->Close() == 0;
}

bool WriteHistory(const std::wstring& profileDirectory, int items)
{
    // The profile directory is separate from the .CFG directory, so it is created here before
    // files go into it.
    if (!CreateDirectories(profileDirectory)) return false;
    std::string lines = "[Synchronization]\r\n";
    for (size_t t = 0; t < Types().size(); ++t) {
        const int number = static_cast<int>(t + 1);
        const std::string type = Types()[t].name;
        // The number ties the line to its history file: contacts get the line "2=", handheld side
        // first, and the file 2.ish.
        lines += Format("%d=", number) + kOldPalmHandheld.name + "." + type + "|" + kOldOutlook.name + "." + type +
                 "\r\n";
        HistoryFileBuilder history;
        // Item 0 of type 1 pairs "10485760" with "000000005eed000000000001". Palm ids repeat from
        // type to type, while the type number at the end keeps the Outlook ids distinct. With
        // items at 0 the file is still written, without any pair.
        for (int i = 0; i < items; ++i) {
            // A Palm record id and an Outlook entry id, as the old version kept them.
            history.Add(Format("%d", 0x00A00000 + i), "00000000" + Hex(0x5EED0000 + i, 8) + Hex(number, 8));
        }
        if (!history.WriteTo(profileDirectory + L"\\" + std::to_wstring(number) + L".ish")) return false;
    }
    // Written last, so a failed history file leaves no new cvlink.ini that lists it.
    return WriteFileText(profileDirectory + L"\\cvlink.ini", lines);
}

// The old Outlook connector's options: its mail profile for every data type,
// and for the calendar that reminders of past appointments are removed.
bool WriteOutlookOptions(const std::wstring& config)
{
    // The connector's section names differ from the names in Types() ("Appointment", not
    // "Appointments"), so they are listed separately. A new data type needs an entry here as well.
    for (const wchar_t* section : {L"Appointment", L"Contacts", L"Tasks", L"Memo"}) {
        if (!WriteOldOutlookOption(config, kOldOutlook.id, section, L"UserProfile", L"Outlook") ||
            !WriteOldOutlookOption(config, kOldOutlook.id, section, L"UserProfileUniqueId",
                                   L"{6E2C91A4-3B77-4D0E-9A55-0F1B2C3D4E5F}")) {
            return false;
        }
    }
    return WriteOldOutlookOption(config, kOldOutlook.id, L"Appointment", L"RemoveAlarmForPastAppt", L"1");
}

} // namespace

std::string WriteRealisticOldConfiguration(const std::wstring& dir, const std::wstring& profile,
                                           const std::string& userName, int historyItems)
{
    OldConfigurationOptions options;
    options.userName = userName;
    const std::string sample = WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, dir, profile, options);
    // The sample is written first, so that where both write the same file, the one from below
    // remains. Its error text is passed on unchanged.
    if (!sample.empty()) return sample;
    const std::wstring config = dir + L"\\" + profile + L".CFG";
    // Each step runs only if the one before succeeded. After a failure the files already written
    // stay on disk.
    if (!WriteTables(config + L"\\tables.itb")) return "tables.itb not written";
    if (!WriteProfiles(config + L"\\cvsync.psf")) return "cvsync.psf not written";
    if (!WriteFilters(config + L"\\FILTERS.CV")) return "FILTERS.CV not written";
    if (!WriteHistory(dir + L"\\" + profile, historyItems)) return "history files not written";
    if (!WriteOutlookOptions(config)) return "Outlook options not written";
    return "";
}

} // namespace cutest
