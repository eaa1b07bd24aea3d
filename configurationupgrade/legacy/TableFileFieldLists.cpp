// The field lists of a table file, numbered from 0 by their index entry.
#include "configurationupgrade/legacy/FieldTextConversion.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileAccess.h"

#include <cstring>

namespace cu {

using namespace tablefile;
namespace H = TableHeaderLayout;
namespace I = FieldListIndexLayout;
namespace F = FieldListLayout;

namespace {

// Reads, measures and replaces field list records through the in-memory index, whose entries hold
// each record's offset and a copy of its key numbers. An entry counts as in use only while its
// record offset is nonzero, and the operations on a list start from that test, so WriteFieldList
// replaces existing lists and cannot create one. The getters answer from the index alone, while
// reads and writes go to the data file and convert texts for version 4. A write changes the index
// in memory and sets bits in modified, from which CloseTableFile knows what to write back.
uint8_t* ListEntry(const TableFile& table, int i)
{
    return IndexEntry(table, table.fieldListIndex, H::kFieldListCapacity, I::kEntrySize, i);
}

// The index entry of a field list in use, else null.
uint8_t* UsedEntry(const TableFile& table, int i)
{
    uint8_t* entry = ListEntry(table, i);
    return entry != nullptr && LoadU32(entry + I::kRecordOffset) != 0 ? entry : nullptr;
}

typedef int (*FieldConversion)(char*, size_t);

// Converts the texts of a field list record held in size bytes: the name,
// whose failure is the result, and the texts of every field entry that lies
// whole in the bytes, whose failures are ignored.
int ConvertTexts(uint8_t* record, size_t size, FieldConversion convert)
{
    if (size < F::kName + F::kNameSize) {
        return DF_OK;
    }
    // A failure here does not stop the loop below: the field texts are converted all the same, and
    // the code is answered at the end.
    const int code = convert(reinterpret_cast<char*>(record + F::kName), F::kNameSize);
    const int16_t count = static_cast<int16_t>(LoadU16(record + F::kFieldCount));
    for (int k = 0; k < count; ++k) {
        const size_t field = F::kHeaderSize + F::kFieldSize * static_cast<size_t>(k);
        // Stops at the bytes held, so a count larger than the record cannot lead past them. With
        // 568 bytes, entry 2 ends at 76 + 164 x 3 = 568 and is converted, while entry 3 is not.
        if (field + F::kFieldSize > size) {
            break;
        }
        char* base = reinterpret_cast<char*>(record + field);
        convert(base + F::kLabel, F::kLabelSize);
        convert(base + F::kFieldName, F::kFieldNameSize);
        convert(base + F::kText108, F::kShortTextSize);
        convert(base + F::kText128, F::kShortTextSize);
    }
    return code;
}

} // namespace

uint16_t FieldListCheckValue(const void* record, size_t size)
{
    const signed char* bytes = static_cast<const signed char*>(record);
    uint32_t h = 0;
    for (size_t i = 0; i < size; ++i) {
        // The sign extension is part of the stored format: byte 0xFF adds -1, not 255. The bytes
        // FF 01 give 65535, then 65535 x 31 + 1 modulo 65536 = 65506.
        h = (h * 31u + static_cast<uint32_t>(static_cast<int32_t>(bytes[i]))) & 0xFFFFu;
    }
    return static_cast<uint16_t>(h);
}

// A list in use leaves the last error as it was; only the false answer sets it.
bool IsFieldListUsed(TableFile& table, int i) { return UsedEntry(table, i) != nullptr ? true : OutOfRange(table); }

// Answers -1 for a list not in use and leaves the last error alone.
int16_t GetFieldListTableId(TableFile& table, int i)
{
    const uint8_t* entry = UsedEntry(table, i);
    return entry != nullptr ? static_cast<int16_t>(LoadU16(entry + I::kTableId)) : -1;
}

int16_t GetFieldListDataTypeId(TableFile& table, int i)
{
    const uint8_t* entry = UsedEntry(table, i);
    return entry != nullptr ? static_cast<int16_t>(LoadU16(entry + I::kDataTypeId)) : -1;
}

uint32_t GetFieldListSize(TableFile& table, int i)
{
    const uint8_t* entry = UsedEntry(table, i);
    if (entry == nullptr) {
        return 0;
    }
    const int16_t count = static_cast<int16_t>(LoadU16(entry + I::kFieldCount));
    // Three fields give 76 + 164 x 3 = 568 bytes, and a list without fields still has its 76-byte
    // header. A negative count answers 0 because the cast to size_t would turn it into a huge
    // size.
    return count < 0 ? 0 : static_cast<uint32_t>(F::RecordSize(static_cast<size_t>(count)));
}

int ReadFieldList(TableFile& table, int i, void* buffer, uint32_t size)
{
    const uint8_t* entry = UsedEntry(table, i);
    if (entry == nullptr) {
        return Result(table, DF_OUT_OF_RANGE);
    }
    const uint32_t got = dread(table.data, LoadU32(entry + I::kRecordOffset), buffer, size);
    // Only an answer of 0 is a failure. A shorter read than asked for is accepted, and the caller
    // is not told how many bytes arrived.
    if (got == 0) {
        return Result(table, DF_IO_ERROR);
    }
    if (!IsVersion4(table)) {
        return Result(table, DF_OK);
    }
    uint8_t* record = static_cast<uint8_t*>(buffer);
    if (got < F::kName + F::kNameSize) {
        return Result(table, DF_OK);
    }
    // Field texts are converted when at least one whole field entry was asked
    // for: a list of one field (240 bytes) has its field texts converted too.
    if (size < F::RecordSize(1)) {
        return Result(table, AnsiToUtf8Field(reinterpret_cast<char*>(record + F::kName), F::kNameSize));
    }
    // Bounded by the bytes read, not by the buffer size, so bytes that were never filled are not
    // converted.
    return Result(table, ConvertTexts(record, got, &AnsiToUtf8Field));
}

int WriteFieldList(TableFile& table, int i, const void* record, uint32_t recordSize)
{
    if (!table.data.IsWritable()) {
        return Result(table, TF_NOT_WRITABLE);
    }
    uint8_t* entry = UsedEntry(table, i);
    if (entry == nullptr) {
        return Result(table, DF_OUT_OF_RANGE);
    }
    const uint8_t* given = static_cast<const uint8_t*>(record);
    // The header must be whole before the field count can be read from it.
    if (given == nullptr || recordSize < F::kHeaderSize) {
        return Result(table, TF_INVALID_RECORD);
    }
    const int16_t count = static_cast<int16_t>(LoadU16(given + F::kFieldCount));
    if (count < 0 || recordSize < F::RecordSize(static_cast<size_t>(count))) {
        return Result(table, TF_INVALID_RECORD);
    }
    // The size follows from the count; surplus bytes in the caller's record are not stored.
    const size_t size = F::RecordSize(static_cast<size_t>(count));
    // The stored form is built in a copy: the caller's record keeps its UTF-8
    // texts and its mapped-field values.
    MemoryBlock copy;
    if (!copy.Allocate(size)) {
        return Result(table, DF_NO_MEMORY);
    }
    std::memcpy(copy.data(), given, size);
    if (IsVersion4(table)) {
        const int code = ConvertTexts(copy.data(), size, &Utf8ToAnsiField);
        // Leaves before the rewrite, so a name that cannot be converted changes neither the file
        // nor the index.
        if (code != DF_OK) {
            return Result(table, code);
        }
    }
    // Must come before the rewrite and the check value, since both take the bytes of the copy.
    for (int k = 0; k < count; ++k) {
        StoreU16(copy.data() + F::kHeaderSize + F::kFieldSize * static_cast<size_t>(k) + F::kMappedField, 0xFFFF);
    }
    const uint32_t offset = drewrite(table.data, LoadU32(entry + I::kRecordOffset), copy.data(),
                                     static_cast<uint32_t>(size));
    if (offset == 0) {
        return Result(table, DF_IO_ERROR);
    }
    // The record is found only through this offset, so the one answered by the rewrite replaces
    // the old one.
    StoreU32(entry + I::kRecordOffset, offset);
    // Covers the stored form. A value computed from the caller's record can differ, through ANSI
    // texts or mapped fields other than -1.
    StoreU16(entry + I::kCheckValue, FieldListCheckValue(copy.data(), size));
    entry[I::kFlag] = 0;
    StoreU16(entry + I::kTableId, LoadU16(copy.data() + F::kTableId));
    StoreU16(entry + I::kDataTypeId, LoadU16(copy.data() + F::kDataTypeId));
    StoreU16(entry + I::kFieldCount, static_cast<uint16_t>(count));
    table.modified |= kTableFileChangedFieldLists | kTableFileChangedHeader;
    return Result(table, DF_OK);
}

} // namespace cu
