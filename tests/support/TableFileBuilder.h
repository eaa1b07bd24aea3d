// Writes table files (tables.itb) of versions 4 and 5 for tests and stand-ins:
// system records with names, identifiers and data type entries, field lists and
// maps. The bytes are composed directly in the record file format (through
// TableFileRecordImage), so the builder does not need the library: a stand-in
// compiles TableFileBuilder.cpp and TableFileRecordImage.cpp into its own
// binary. The library's engine reads every file it produces.
//
// Texts are written byte for byte, cut to their field with a NUL: give UTF-8
// for a version-5 file and bytes of the ANSI code page for a version-4 file.
//
// Example (a table file with two connector systems, the first one main):
//
//     TableFileBuilder builder;                          // version 5
//     TableFileSystem outlook;
//     outlook.number = 1;
//     outlook.name = "Outlook";
//     outlook.firstId = "{11111111-2222-3333-4444-555555555555}";
//     outlook.dataTypes = {{0, 0}, {3, 3}};             // value, id
//     builder.AddSystem(outlook).SetMainSystem(1);
//     TableFileSystem palm;
//     palm.number = 2;
//     palm.name = "Palm";
//     palm.secondId = "{...}";
//     builder.AddSystem(palm);
//     TableFileFieldList list;                          // field list 0
//     list.tableId = 1;
//     list.fields = {{"Subject"}, {"Start"}};
//     builder.AddFieldList(list);
//     builder.WriteTo(directory + L"\\tables.itb");
//
// Layout of the file: the data file header, the header record (directory entry
// 0), the system records, the system record index, the field list index, the
// map index, table D (when it has values), the field list records, the map
// records (directory entry k for map k), the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cutest {

// One data type entry of a system record (276 bytes at 1260 + 276 x i).
struct TableFileDataType {
    int16_t value = 0;    // data type value (+0), carried into map index entries
    int16_t id = 0;       // data type id (+2)
    std::string text8;    // 32-byte text at +8
    std::string text40;   // 64-byte texts at +40, +104 and +168
    std::string text104;
    std::string text168;
    int16_t subType = 0;  // sub type (+4)
};

// One system record (a connector system).
struct TableFileSystem {
    int16_t number = 1;       // system number: index entry number - 1, and offset 2
    std::string name;         // offset 8, 64 bytes
    std::string shortText;    // offset 136, 12 bytes
    std::string firstId;      // offset 532, 40 bytes: registry form "{XXXXXXXX-...}"
    std::string secondId;     // offset 572, 40 bytes
    std::vector<TableFileDataType> dataTypes;  // count at offset 428
    uint32_t recordSize = 0;  // 0: 1260 + 276 x (number of data types, at least 1)
};

// One field entry of a field list (164 bytes).
struct TableFileField {
    std::string name;                 // +0, 64 bytes
    int16_t group = 0;                // +64
    int16_t mapped = -1;              // +66
    std::string label;                // +68, 32 bytes
    std::string text108;              // +108, 20 bytes
    std::string text128;              // +128, 20 bytes
    uint32_t applicationFieldId = 0;  // +152
};

// One field list: its record and its index entry.
struct TableFileFieldList {
    int index = 0;          // entry of the field list index (from 0)
    int16_t tableId = 0;
    int16_t dataTypeId = 0;
    std::string name;
    std::vector<TableFileField> fields;
};

// One map: its index entry and the record of its directory entry.
struct TableFileMap {
    int16_t number = 1;        // map k (from 1): index entry k - 1, directory entry k
    uint8_t dataTypeId = 0;
    int16_t tableIdA = 0;
    int16_t dataTypeValueA = 0;
    int16_t tableIdB = 0;
    int16_t dataTypeValueB = 0;
    int16_t recordNumber = 0;  // 0: the map's own number
    int16_t secondNumber = -1;
    uint16_t carriedValue = 0;
    // true: the 76-byte dummy record is stored; the data lives in map recordNumber.
    bool dummy = false;
    int16_t sourceList = 0;    // field list indexes of the map record
    int16_t destinationList = 0;
    std::string name = "Default";
    uint32_t flags = 0x10;
    std::vector<int16_t> slots;  // one per field of the source list
};

// Where the parts of a built file lie (record offsets: the record header).
struct TableFileImageLayout {
    uint32_t headerRecord = 0;
    uint32_t systemIndex = 0;
    uint32_t fieldListIndex = 0;
    uint32_t mapIndex = 0;
    uint32_t tableD = 0;        // 0 without table D values
    uint32_t directory = 0;
    uint32_t size = 0;          // of the whole file
    std::vector<uint32_t> systemRecords;  // in the order added
    std::vector<uint32_t> fieldLists;
    std::vector<uint32_t> maps;
};

class TableFileBuilder {
public:
    // version 5 (UTF-8 texts) or 4 (ANSI texts); other values make corrupt files.
    explicit TableFileBuilder(int16_t version = 5);

    TableFileBuilder& AddSystem(const TableFileSystem& system);
    TableFileBuilder& AddFieldList(const TableFileFieldList& list);
    TableFileBuilder& AddMap(const TableFileMap& map);
    TableFileBuilder& SetMainSystem(int16_t number);
    // Capacities of the system record, field list and map indexes; 0 keeps the
    // default: the highest number used, at least 16.
    TableFileBuilder& SetCapacities(int16_t systems, int16_t fieldLists, int16_t maps);
    // Directory entries of the data file; 0 keeps the default: map capacity + 1.
    TableFileBuilder& SetDirectoryEntries(uint32_t entries);
    TableFileBuilder& SetTableD(const std::vector<uint32_t>& values);
    // The double-directory variant (magic 0x0B0F), its second array filled with
    // the given value in every entry.
    TableFileBuilder& SetDoubleDirectory(bool doubled, uint32_t secondValue = 0);
    // Bytes of the header record written over what the builder derived (for the
    // uninterpreted bytes 42 to 127, or for damaged files).
    TableFileBuilder& SetHeaderBytes(size_t offset, const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> Build(TableFileImageLayout* layout = nullptr) const;
    bool WriteTo(const std::wstring& path) const;

    // The records as stored.
    static std::vector<uint8_t> SystemRecordBytes(const TableFileSystem& system);
    static std::vector<uint8_t> FieldListBytes(const TableFileFieldList& list);
    static std::vector<uint8_t> MapRecordBytes(const TableFileMap& map);
    // Check value of a field list record: h = h x 31 + each byte as signed, mod 65536.
    static uint16_t CheckValue(const std::vector<uint8_t>& record);

private:
    int16_t version_;
    std::vector<TableFileSystem> systems_;
    std::vector<TableFileFieldList> fieldLists_;
    std::vector<TableFileMap> maps_;
    int16_t mainSystem_ = 0;
    int16_t systemCapacity_ = 0;
    int16_t fieldListCapacity_ = 0;
    int16_t mapCapacity_ = 0;
    uint32_t directoryEntries_ = 0;
    std::vector<uint32_t> tableD_;
    bool doubled_ = false;
    uint32_t secondValue_ = 0;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> headerPatches_;
};

} // namespace cutest
