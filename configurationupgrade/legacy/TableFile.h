// The table file tables.itb: a record file (DataFile.h) whose directory entry 0
// holds a 128-byte header record that locates four tables: the system record
// index, the field list index, the map index and table D. System records
// describe the connector systems; field lists and maps are read and written by
// the data upgrade steps. The tables live in memory while the file is open and
// are written back by CloseTableFile, only those that changed.
//
// Every operation stores its result as the context's last error. Codes are
// those of RecordFileCodes.h. Texts handed out are UTF-8: a version-4 file
// (texts in the ANSI code page) is converted when read and written.
//
// Loops over the indexes should be bounded by the capacities below as well as
// by the counts of entries in use: the counts of an old file are not proof that
// as many entries are in use.
#pragma once

#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/MemoryBlock.h"

#include <cstddef>
#include <cstdint>

namespace cu {

// Context of an open table file. Starts zeroed with an invalid file handle;
// destroying it closes the file without writing anything back.
struct TableFile {
    uint16_t lastError = 0;
    // Which tables changed since the open (kTableFileChanged... bits).
    uint16_t modified = 0;
    // Set when system record 1 is absent.
    uint16_t firstRecordAbsent = 0;
    uint16_t openMode = 0;
    MemoryBlock systemIndex;     // capacity x 4 bytes
    MemoryBlock fieldListIndex;  // capacity x 16 bytes
    MemoryBlock mapIndex;        // capacity x 16 bytes
    uint8_t header[TableHeaderLayout::kSize] = {};
    DataFile data;
    MemoryBlock tableD;          // count x 4 bytes (none for count 0)
};

// Bits of TableFile::modified.
constexpr uint16_t kTableFileChangedHeader = 0x01;
constexpr uint16_t kTableFileChangedFieldLists = 0x02;
constexpr uint16_t kTableFileChangedMaps = 0x04;

// Open modes of OpenTableFile.
constexpr int TF_MODE_READ = 0;
constexpr int TF_MODE_READWRITE = 1;
constexpr int TF_MODE_BY_ATTRIBUTE = 2;  // read-only when the file is marked read-only

// What a map index entry says about map k.
struct MapInfo {
    int16_t mapNumber = 0;
    uint8_t dataTypeId = 0;
    int16_t tableIdA = 0;
    int16_t dataTypeValueA = 0;
    int16_t tableIdB = 0;
    int16_t dataTypeValueB = 0;
    int16_t recordNumber = 0;   // the map whose data record holds this map's data
    int16_t secondNumber = 0;
    uint16_t carriedValue = 0;
};

[[nodiscard]] int OpenTableFile(const char* path, TableFile& table, int mode);
// Writes back what changed (when open for writing), then closes. A context that
// is not open answers DF_CLOSE_FAILED (1). Not [[nodiscard]]: a file open for
// reading is closed without a look at the answer; a caller that wrote must look.
int CloseTableFile(TableFile& table);

// Header record values.
int16_t GetTableVersion(const TableFile& table);
int16_t GetUsedRecordCount(const TableFile& table);
int16_t GetSystemRecordCapacity(const TableFile& table);
int16_t GetMainSystemNumber(const TableFile& table);
int16_t GetUsedMapCount(const TableFile& table);
int16_t GetMapCapacity(const TableFile& table);
int16_t GetUsedFieldListCount(const TableFile& table);
int16_t GetFieldListCapacity(const TableFile& table);

// System records, numbered from 1.
bool IsRecordPresent(TableFile& table, int n);
uint32_t GetRecordLength(TableFile& table, int n);
// Reads up to size bytes of system record n (texts converted to UTF-8).
[[nodiscard]] int ReadTableRecord(TableFile& table, int n, void* buffer, uint32_t size);
// The system whose first or second identifier text equals identifier (without
// regard to case): 0 and *number; 1 when none does; 6 when a record is unreadable.
[[nodiscard]] int FindSystemRecord(TableFile& table, const char* identifier, int16_t* number);

// Maps, numbered from 1.
bool IsMapUsed(TableFile& table, int k);
bool IsMapFree(TableFile& table, int k);
uint32_t GetMapDataSize(TableFile& table, int k);
[[nodiscard]] int GetFreeMapNumber(TableFile& table);
// info and data are optional; data receives exactly size bytes of the map's data.
[[nodiscard]] int ReadMap(TableFile& table, int k, MapInfo* info, void* data, uint32_t size);
// Writes map k from info and/or a map record of recordSize bytes (at least 72 +
// 2 x the field count of its source field list).
[[nodiscard]] int WriteMap(TableFile& table, int k, const MapInfo* info, const void* record, uint32_t recordSize);

// Field lists, numbered from 0.
bool IsFieldListUsed(TableFile& table, int i);
int16_t GetFieldListTableId(TableFile& table, int i);
int16_t GetFieldListDataTypeId(TableFile& table, int i);
// 240 + 164 x (field count - 1), 0 when not in use.
uint32_t GetFieldListSize(TableFile& table, int i);
[[nodiscard]] int ReadFieldList(TableFile& table, int i, void* buffer, uint32_t size);
// Stores a field list record of recordSize bytes (at least 76 + 164 x its field
// count) as field list i. The caller's record is not changed.
[[nodiscard]] int WriteFieldList(TableFile& table, int i, const void* record, uint32_t recordSize);

// The check value of a field list record: h = h x 31 + each byte taken as
// signed, modulo 65536.
uint16_t FieldListCheckValue(const void* record, size_t size);

} // namespace cu
