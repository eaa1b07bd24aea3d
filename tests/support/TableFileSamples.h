// Sample table file contents for the tests of the table file and its users: two
// connector systems, two field lists, a map with data and a map that borrows it,
// table D and uninterpreted header bytes. Also a scope that sets the thread
// locale, which decides the code page of version-4 texts.
#pragma once

#include "tests/support/TableFileBuilder.h"

#include <windows.h>

#include <string>
#include <vector>

namespace cutest {

constexpr const char* kOutlookId = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kPalmId = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
constexpr const char* kPalmTranslatorId = "{12345678-9ABC-DEF0-1234-56789ABCDEF0}";

inline TableFileSystem SampleOutlook()
{
    TableFileSystem system;
    system.number = 1;
    system.name = "Outlook";
    system.shortText = "OLK";
    system.firstId = kOutlookId;
    system.dataTypes = {{0, 0, "Calendar", "Appointments", "Items", "Folder"}, {3, 3, "Contacts", "", "", ""}};
    return system;
}

inline TableFileSystem SamplePalm()
{
    TableFileSystem system;
    system.number = 3;
    system.name = "Palm Handheld";
    system.firstId = kPalmId;
    system.secondId = kPalmTranslatorId;
    system.dataTypes = {{0, 0, "Date Book", "", "", ""}};
    return system;
}

inline TableFileFieldList SampleList(int index, int16_t tableId, const std::vector<std::string>& names)
{
    TableFileFieldList list;
    list.index = index;
    list.tableId = tableId;
    list.dataTypeId = 0;
    list.name = "List of " + std::to_string(tableId);
    for (size_t k = 0; k < names.size(); ++k) {
        TableFileField field;
        field.name = names[k];
        field.label = names[k] + " label";
        field.text108 = "t108";
        field.text128 = "t128";
        field.mapped = static_cast<int16_t>(k);  // stored values other than -1 are read back as they are
        field.applicationFieldId = static_cast<uint32_t>(100 + k);
        list.fields.push_back(field);
    }
    return list;
}

inline TableFileBuilder SampleBuilder(int16_t version = 5)
{
    TableFileBuilder builder(version);
    builder.AddSystem(SampleOutlook()).AddSystem(SamplePalm()).SetMainSystem(1);
    builder.AddFieldList(SampleList(0, 1, {"Subject", "Start", "Location"}));
    builder.AddFieldList(SampleList(2, 3, {"Description", "Begin"}));
    TableFileMap map;
    map.number = 1;
    map.tableIdA = 1;
    map.dataTypeValueA = 10;
    map.tableIdB = 3;
    map.dataTypeValueB = 30;
    map.carriedValue = 0xBEEF;
    map.sourceList = 0;
    map.destinationList = 2;
    map.slots = {1, 0, -1};
    builder.AddMap(map);
    TableFileMap borrowed;
    borrowed.number = 2;
    borrowed.recordNumber = 1;
    borrowed.dummy = true;
    borrowed.tableIdA = 3;
    borrowed.tableIdB = 1;
    builder.AddMap(borrowed);
    builder.SetTableD({7, 8, 9});
    std::vector<uint8_t> tail;
    for (int i = 42; i < 128; ++i) tail.push_back(static_cast<uint8_t>(i));
    builder.SetHeaderBytes(42, tail);
    return builder;
}

// Runs the body with the thread locale set to lcid (and back afterwards).
class ThreadLocale {
public:
    explicit ThreadLocale(LCID lcid) : previous_(::GetThreadLocale()) { ::SetThreadLocale(lcid); }
    ~ThreadLocale() { ::SetThreadLocale(previous_); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    LCID previous_;
};

constexpr LCID kEnglishUs = 0x0409;  // ANSI code page 1252
constexpr LCID kRussian = 0x0419;    // ANSI code page 1251

} // namespace cutest
