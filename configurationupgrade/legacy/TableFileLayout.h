// Byte layouts of the record file format and of the records of the table file
// tables.itb: every offset of these files is named here, once. All numbers are
// little-endian; offsets are bytes from the start of the file, the record or
// the entry named.
//
// Header-only and free of the library's code, so that fixture writers outside
// the library (tests, stand-ins) share the same offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cu {

// The record file: a 28-byte header, variable-length records, a directory.
namespace DataFileLayout {
constexpr size_t kHeaderSize = 28;
constexpr size_t kMagic = 0;            // u16
constexpr size_t kVersion = 2;          // u16
constexpr size_t kEntryCount = 4;       // u32: directory entries
constexpr size_t kLargestLength = 8;    // u32: largest data length appended
constexpr size_t kRecordCount = 12;     // u32
constexpr size_t kLinkCount = 16;       // u32: directory references
constexpr size_t kDirectoryOffset = 20; // u32
constexpr size_t kWastedBytes = 24;     // u32

constexpr uint16_t kMagicSingle = 0x0F0F;  // one directory array
constexpr uint16_t kMagicDouble = 0x0B0F;  // a second array of as many u32 follows the first
constexpr uint16_t kMinVersion = 3;
constexpr uint16_t kMaxVersion = 5;
constexpr uint16_t kCreatedVersion = 3;
constexpr uint32_t kMaxEntries = 32767;
constexpr size_t kEntrySize = 4;        // u32 record offset, 0 = empty

// Every record starts with this header, followed by its data.
constexpr size_t kRecordHeaderSize = 8;
constexpr size_t kRecordLength = 0;     // u32 data length
constexpr size_t kRecordReferences = 4; // u32 number of directory entries pointing here

// Reads and writes go in pieces of at most this many bytes.
constexpr size_t kMaxPiece = 32767;
} // namespace DataFileLayout

// The table header record of tables.itb (the record of directory entry 0).
namespace TableHeaderLayout {
constexpr size_t kSize = 128;
constexpr size_t kMagic = 0;                 // u16
constexpr size_t kVersion = 2;               // i16: 4 (ANSI texts) or 5 (UTF-8 texts)
constexpr size_t kHighestFlaggedMap = 4;     // i16: highest map number written with map flag 0x10
constexpr size_t kSystemCount = 6;           // i16: system records in use
constexpr size_t kSystemCapacity = 8;        // i16
constexpr size_t kFieldListCount = 10;       // i16
constexpr size_t kFieldListCapacity = 12;    // i16
constexpr size_t kMapCount = 14;             // i16
constexpr size_t kMapCapacity = 16;          // i16
constexpr size_t kSystemIndexOffset = 20;    // u32 record offset
constexpr size_t kFieldListIndexOffset = 24; // u32 record offset
constexpr size_t kMapIndexOffset = 28;       // u32 record offset
constexpr size_t kTableDOffset = 32;         // u32 record offset
constexpr size_t kTableDCount = 38;          // i16
constexpr size_t kMainSystem = 40;           // i16: number of the main system record

constexpr uint16_t kMagicValue = 0xB0BD;
constexpr int16_t kVersionAnsi = 4;
constexpr int16_t kVersionUtf8 = 5;
} // namespace TableHeaderLayout

// System record index: one u32 record offset per system; system n at entry n-1.
namespace SystemIndexLayout {
constexpr size_t kEntrySize = 4;
} // namespace SystemIndexLayout

// Table D: u32 values carried unchanged.
namespace TableDLayout {
constexpr size_t kEntrySize = 4;
} // namespace TableDLayout

// Field list index entry (entry i describes field list i, from 0).
namespace FieldListIndexLayout {
constexpr size_t kEntrySize = 16;
constexpr size_t kTableId = 0;       // i16
constexpr size_t kDataTypeId = 2;    // i16
constexpr size_t kFieldCount = 4;    // i16
constexpr size_t kCheckValue = 6;    // u16: hash of the field list record
constexpr size_t kRecordOffset = 8;  // u32, 0 = not in use
constexpr size_t kFlag = 12;         // u8, written as 0
} // namespace FieldListIndexLayout

// Map index entry (entry k-1 describes map k; maps are numbered from 1).
namespace MapIndexLayout {
constexpr size_t kEntrySize = 16;
constexpr size_t kRecordNumber = 0;    // i16: the map whose data record holds this map's data
constexpr size_t kSecondNumber = 2;    // i16
constexpr size_t kTableIdA = 4;        // i16
constexpr size_t kTableIdB = 6;        // i16
constexpr size_t kDataTypeValueA = 8;  // i16
constexpr size_t kDataTypeValueB = 10; // i16
constexpr size_t kCarriedValue = 12;   // u16
constexpr size_t kDataTypeId = 14;     // u8
} // namespace MapIndexLayout

// System record (one per connector system).
namespace SystemRecordLayout {
constexpr size_t kSystemNumber = 2;        // i16
constexpr size_t kName = 8;                // text
constexpr size_t kNameSize = 64;
constexpr size_t kShortText = 136;         // text
constexpr size_t kShortTextSize = 12;
constexpr size_t kDataTypeCount = 428;     // i16
constexpr size_t kFirstId = 532;           // text: registry form of a 128-bit identifier
constexpr size_t kSecondId = 572;          // text
constexpr size_t kIdSize = 40;
constexpr size_t kDataTypes = 1260;        // first data type entry
constexpr size_t kLookupSize = 1536;       // enough of a record for the identifier lookup

// Data type entry i at kDataTypes + kDataTypeSize * i.
constexpr size_t kDataTypeSize = 276;
constexpr size_t kDataTypeValue = 0;       // i16
constexpr size_t kDataTypeId = 2;          // i16
constexpr size_t kDataTypeSubType = 4;     // i16: sub type of the data type
constexpr size_t kDataTypeText8 = 8;       // text of 32 bytes
constexpr size_t kDataTypeText8Size = 32;
constexpr size_t kDataTypeText40 = 40;     // texts of 64 bytes (this one: the data type name)
constexpr size_t kDataTypeText104 = 104;
constexpr size_t kDataTypeText168 = 168;
constexpr size_t kDataTypeLongTextSize = 64;
} // namespace SystemRecordLayout

// Field list record: a 76-byte header and one 164-byte entry per field.
namespace FieldListLayout {
constexpr size_t kHeaderSize = 76;
constexpr size_t kFieldCount = 0;   // i16
constexpr size_t kTableId = 2;      // i16
constexpr size_t kDataTypeId = 6;   // i16
constexpr size_t kName = 8;         // text
constexpr size_t kNameSize = 64;

constexpr size_t kFieldSize = 164;  // field entry k at kHeaderSize + kFieldSize * k
constexpr size_t kFieldName = 0;    // text
constexpr size_t kFieldNameSize = 64;
constexpr size_t kFieldGroup = 64;  // i16
constexpr size_t kMappedField = 66; // i16, stored as -1
constexpr size_t kLabel = 68;       // text
constexpr size_t kLabelSize = 32;
constexpr size_t kText108 = 108;    // text
constexpr size_t kText128 = 128;    // text
constexpr size_t kShortTextSize = 20;
constexpr size_t kApplicationFieldId = 152; // u32

// 76 + 164 x count, which the file format states as 240 + 164 x (count - 1).
constexpr size_t RecordSize(size_t fieldCount) { return kHeaderSize + kFieldSize * fieldCount; }
} // namespace FieldListLayout

// Map record: a 72-byte header and one i16 slot per field of the source list.
namespace MapRecordLayout {
constexpr size_t kHeaderSize = 72;
constexpr size_t kSourceList = 0;       // i16 field list index
constexpr size_t kDestinationList = 2;  // i16 field list index
constexpr size_t kName = 4;             // text
constexpr size_t kNameSize = 64;
constexpr size_t kFlags = 68;           // u32
constexpr size_t kSlots = 72;           // i16 per source field
constexpr size_t kSlotSize = 2;

constexpr uint32_t kFlagHighestTracked = 0x10;
constexpr size_t kDummySize = 76;       // -1, -1, "Dummy map record", flags 0, two zero slots
constexpr const char* kDummyName = "Dummy map record";

constexpr size_t RecordSize(size_t sourceFieldCount) { return kHeaderSize + kSlotSize * sourceFieldCount; }
} // namespace MapRecordLayout

} // namespace cu
