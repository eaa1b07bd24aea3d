// Opening and closing a table file, its header record values and its system
// records.
#include "configurationupgrade/legacy/TableFile.h"

#include "configurationupgrade/legacy/FieldTextConversion.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFileAccess.h"
#include "configurationupgrade/support/FileUtilities.h"
#include "configurationupgrade/support/Log.h"

#include <cstring>

namespace cu {

using namespace tablefile;
namespace H = TableHeaderLayout;
namespace S = SystemRecordLayout;

namespace {

// Lines of the logged failures of the open path.
constexpr long kLineAttributes = 30;
constexpr long kLineNoHeaderRecord = 44;
constexpr long kLineHeaderRead = 49;
constexpr long kLineNotTableFile = 55;
constexpr long kLineBadCount = 61;
constexpr long kLineCountOutsideCapacity = 66;
constexpr long kLineTableNoMemory = 72;
constexpr long kLineTableRead = 77;
constexpr long kLineTableShort = 82;

constexpr const char* kUnitSystemId = "SystemID";
constexpr long kLineSystemUnreadable = 296;

// Reads the header record of directory entry 0 into the context and checks it.
int LoadHeaderRecord(TableFile& table, const char* path)
{
    // DirectoryEntry gives 0 for an empty entry as well as for one out of range, so both end here.
    // The exact length is required because the record is read whole into the fixed header buffer.
    const uint32_t offset = DirectoryEntry(table.data, 0);
    if (offset == 0 || getlen(table.data, offset) != H::kSize) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineNoHeaderRecord, path, DF_NOT_DATA_FILE));
    }
    if (dread(table.data, offset, table.header, H::kSize) != H::kSize) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineHeaderRead, path, DF_IO_ERROR));
    }
    const int16_t version = HeaderI16(table, H::kVersion);
    if (LoadU16(table.header + H::kMagic) != H::kMagicValue ||
        (version != H::kVersionAnsi && version != H::kVersionUtf8)) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineNotTableFile, path, DF_NOT_DATA_FILE));
    }
    return DF_OK;
}

// Ties a table to the header fields that describe it, so that one piece of code can check, load
// and write back different tables. The pointer to member selects the block in whichever TableFile
// is passed in.
struct TableIndexDescriptor {
    size_t offsetField;     // header field holding the table's record offset
    size_t capacityField;   // header field holding the number of entries
    size_t countField;      // header field counting entries in use (0: none)
    size_t entrySize;
    MemoryBlock TableFile::*block;
};

const TableIndexDescriptor kIndexes[] = {
    {H::kSystemIndexOffset, H::kSystemCapacity, H::kSystemCount, SystemIndexLayout::kEntrySize,
     &TableFile::systemIndex},
    {H::kFieldListIndexOffset, H::kFieldListCapacity, H::kFieldListCount, FieldListIndexLayout::kEntrySize,
     &TableFile::fieldListIndex},
    {H::kMapIndexOffset, H::kMapCapacity, H::kMapCount, MapIndexLayout::kEntrySize, &TableFile::mapIndex},
};
// Kept out of kIndexes because this table may have no entries and has no separate count of entries
// in use: its one count serves as the capacity.
const TableIndexDescriptor kTableD = {H::kTableDOffset, H::kTableDCount, 0, TableDLayout::kEntrySize, &TableFile::tableD};

// A negative size marks a damaged header record. A count of entries in use
// that is negative or above its table's capacity is logged and held to the
// table (every walk over a table is bounded by its capacity), so that the
// tables that are there still carry over.
int CheckCounts(TableFile& table, const char* path)
{
    for (const TableIndexDescriptor& descriptor : kIndexes) {
        const int16_t capacity = HeaderI16(table, descriptor.capacityField);
        const int16_t count = HeaderI16(table, descriptor.countField);
        if (capacity < 0) {
            return static_cast<int>(TkSSLog_Error_S(kUnit, kLineBadCount, path, DF_NOT_DATA_FILE));
        }
        if (count < 0 || count > capacity) {
            TkSSLog_Error_SL(kUnit, kLineCountOutsideCapacity, path, count, capacity);
            // With a capacity of 10, a count of 12 becomes 10 and a count of -3 becomes 0. Opening
            // goes on in both cases.
            SetHeaderI16(table, descriptor.countField, count < 0 ? 0 : capacity);
        }
    }
    if (HeaderI16(table, kTableD.capacityField) < 0) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineBadCount, path, DF_NOT_DATA_FILE));
    }
    return DF_OK;
}

// Loads one table from its record: exactly entries x entry size bytes.
int LoadTable(TableFile& table, const TableIndexDescriptor& descriptor, const char* path)
{
    // CheckCounts must have run first: a capacity of -1 would turn into 4294967295 in this cast.
    const uint32_t size = static_cast<uint32_t>(HeaderI16(table, descriptor.capacityField)) *
                          static_cast<uint32_t>(descriptor.entrySize);
    MemoryBlock& block = table.*descriptor.block;
    if (!block.Allocate(size)) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineTableNoMemory, path, DF_NO_MEMORY));
    }
    uint32_t recordLength = 0;
    // dread delivers the smaller of record length and size, so a record longer than the table is
    // accepted and its tail ignored, while a shorter one shows up as got below size.
    const uint32_t got = dread(table.data, HeaderU32(table, descriptor.offsetField), block.data(), size, &recordLength);
    if (got == 0) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineTableRead, path, DF_IO_ERROR));
    }
    // For example, 10 entries of 8 bytes need 80 bytes; a record of 72 bytes holds only 9 of them
    // and is refused.
    if (got != size) {
        return static_cast<int>(TkSSLog_Error_S(kUnit, kLineTableShort, path, TF_TABLE_TOO_SHORT));
    }
    return DF_OK;
}

int LoadTables(TableFile& table, const char* path)
{
    // The first failure is carried through to the return, and the tables after it are not loaded.
    // The caller then discards those already in memory.
    int code = CheckCounts(table, path);
    for (const TableIndexDescriptor& descriptor : kIndexes) {
        if (code == DF_OK) {
            code = LoadTable(table, descriptor, path);
        }
    }
    // Without entries there is nothing to load, and a block of size 0 is never handed out, so
    // LoadTable would report DF_NO_MEMORY.
    if (code == DF_OK && HeaderI16(table, kTableD.capacityField) > 0) {
        code = LoadTable(table, kTableD, path);
    }
    return code;
}

// Writes a table back over its record (in place when it kept its size) and
// stores where it is now.
bool RewriteTable(TableFile& table, size_t offsetField, const MemoryBlock& block)
{
    // A table that no longer fits its old record is appended at the end of the data, so the offset
    // can change. On failure the header field keeps the old offset.
    const uint32_t offset = drewrite(table.data, HeaderU32(table, offsetField), block.data(),
                                     static_cast<uint32_t>(block.size()));
    if (offset == 0) {
        return false;
    }
    SetHeaderU32(table, offsetField, offset);
    return true;
}

// Records are numbered from 1 and index entries from 0, so record 1 is entry 0. An entry begins
// with the record's offset, and 0 stands for no record.
uint32_t SystemRecordOffset(const TableFile& table, int n)
{
    const uint8_t* entry =
        IndexEntry(table, table.systemIndex, H::kSystemCapacity, SystemIndexLayout::kEntrySize, n - 1);
    return entry != nullptr ? LoadU32(entry) : 0;
}

// Changes only a to z, whatever the locale; bytes of multi-byte characters stay as they are. Both
// sides of the identifier comparison pass through here, which makes the search ignore ASCII case.
void UpperAscii(char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

// An identifier text of a system record read into got bytes, upper-cased, or
// false when the record does not reach it or it is empty.
bool RecordIdentifier(const uint8_t* record, uint32_t got, size_t offset, char (&out)[S::kIdSize])
{
    // Cleared first because a short record may fill only part of the field: if got ends 3 bytes
    // behind offset, those 3 bytes are copied and the zeros behind them end the text.
    std::memset(out, 0, sizeof(out));
    if (got <= offset) {
        return false;
    }
    const size_t available = got - offset < S::kIdSize ? got - offset : S::kIdSize;
    std::memcpy(out, record + offset, available);
    // An identifier that fills the whole field loses its last byte here. FindSystemRecord cuts the
    // wanted text to the same length, so the two still compare equal.
    out[S::kIdSize - 1] = '\0';
    UpperAscii(out);
    return out[0] != '\0';
}

} // namespace

// Opens in stages that depend on each other: the data file, then the header record, then the
// tables whose offsets and capacities the header gives. The opening reset drops whatever the
// object held before, closing a file still open in it without writing back.
int OpenTableFile(const char* path, TableFile& table, int mode)
{
    table = TableFile();
    const char* name = path != nullptr ? path : "";
    if (mode == TF_MODE_BY_ATTRIBUTE) {
        DWORD attributes = 0;
        if (path == nullptr || GetFileAttributesUtf8(path, &attributes) != 0) {
            return Result(table, static_cast<int>(TkSSLog_Error_S(kUnit, kLineAttributes, name, DF_OPEN_FAILED)));
        }
        // The read-only attribute decides the mode only when the caller left the choice open; an
        // explicit mode goes to dopen as given.
        mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? TF_MODE_READ : TF_MODE_READWRITE;
    }
    int code = dopen(path, table.data, mode);
    if (code != DF_OK) {
        return Result(table, code);
    }
    code = LoadHeaderRecord(table, name);
    if (code == DF_OK) {
        code = LoadTables(table, name);
    }
    if (code != DF_OK) {
        // Drops the tables loaded so far and closes the data file without writing to it.
        table = TableFile();
        return Result(table, code);
    }
    table.openMode = static_cast<uint16_t>(mode);
    table.modified = 0;
    // Needs the system index, so it can be set only after LoadTables.
    table.firstRecordAbsent = SystemRecordOffset(table, 1) == 0 ? 1 : 0;
    return Result(table, DF_OK);
}

// Writes back from the inside out: tables, then the header record with their offsets, then the
// data file's own header and directory in dclose. Nothing is rewritten unless the table is
// modified and the file writable. The object is empty afterwards on every path, including
// failures.
int CloseTableFile(TableFile& table)
{
    if (!table.data.IsOpen()) {
        table = TableFile();
        return Result(table, DF_CLOSE_FAILED);
    }
    int result = DF_OK;
    if (table.modified != 0 && table.data.IsWritable()) {
        table.modified = 0;
        // All four tables go back, each over its own record.
        bool ok = true;
        for (const TableIndexDescriptor& descriptor : kIndexes) {
            // Once one table fails, the short circuit skips the rest and the header record too.
            ok = ok && RewriteTable(table, descriptor.offsetField, table.*descriptor.block);
        }
        // The same condition as in LoadTables: without entries no block was loaded.
        if (ok && HeaderI16(table, kTableD.capacityField) > 0) {
            ok = RewriteTable(table, kTableD.offsetField, table.tableD);
        }
        if (ok) {
            // The header record keeps its size, so it stays where entry 0 points.
            const uint32_t entry0 = DirectoryEntry(table.data, 0);
            // Comes after the tables, because RewriteTable may have put new offsets into this
            // header.
            const uint32_t offset = drewrite(table.data, entry0, table.header, H::kSize);
            ok = offset != 0 && offset == entry0 && dsetentry(table.data, 0, offset) == DF_OK;
        }
        if (!ok) {
            result = DF_IO_ERROR;
        }
    }
    table.systemIndex.Free();
    table.fieldListIndex.Free();
    table.mapIndex.Free();
    table.tableD.Free();
    // The data file's header and directory are written even after a failure
    // above, so that they describe the records that did reach the file.
    const int closed = dclose(table.data);
    // A failure while writing the tables outranks the answer of dclose, which counts only when
    // everything before it succeeded.
    if (result == DF_OK) {
        result = closed;
    }
    table = TableFile();
    return Result(table, result);
}

int16_t GetTableVersion(const TableFile& table) { return HeaderI16(table, H::kVersion); }
// CheckCounts held this count between 0 and the capacity at opening, so it may differ from the
// number stored in a damaged file.
int16_t GetUsedRecordCount(const TableFile& table) { return HeaderI16(table, H::kSystemCount); }
int16_t GetSystemRecordCapacity(const TableFile& table) { return HeaderI16(table, H::kSystemCapacity); }
int16_t GetMainSystemNumber(const TableFile& table) { return HeaderI16(table, H::kMainSystem); }
int16_t GetUsedMapCount(const TableFile& table) { return HeaderI16(table, H::kMapCount); }
int16_t GetMapCapacity(const TableFile& table) { return HeaderI16(table, H::kMapCapacity); }
int16_t GetUsedFieldListCount(const TableFile& table) { return HeaderI16(table, H::kFieldListCount); }
int16_t GetFieldListCapacity(const TableFile& table) { return HeaderI16(table, H::kFieldListCapacity); }

bool IsRecordPresent(TableFile& table, int n)
{
    return SystemRecordOffset(table, n) != 0 ? true : OutOfRange(table);
}

// The answer 0 covers a missing record and a length that could not be read.
uint32_t GetRecordLength(TableFile& table, int n)
{
    if (!IsRecordPresent(table, n)) {
        return 0;
    }
    return getlen(table.data, SystemRecordOffset(table, n));
}

// A buffer smaller than the record is no error: it receives the beginning and the call succeeds.
// Texts of version-4 files are converted in the caller's buffer, and the file itself is not
// changed.
int ReadTableRecord(TableFile& table, int n, void* buffer, uint32_t size)
{
    if (!IsRecordPresent(table, n)) {
        return Result(table, DF_OUT_OF_RANGE);
    }
    uint32_t recordLength = 0;
    const uint32_t got = dread(table.data, SystemRecordOffset(table, n), buffer, size, &recordLength);
    if (got == 0) {
        return Result(table, DF_IO_ERROR);
    }
    if (!IsVersion4(table)) {
        return Result(table, DF_OK);
    }
    // Only fields that were read whole are converted.
    char* record = static_cast<char*>(buffer);
    int code = DF_OK;
    auto convert = [&](size_t offset, size_t fieldSize) {
        // A field of 32 bytes at offset 90 ends at 122, so with 120 bytes read it is skipped and
        // keeps its ANSI text.
        if (offset + fieldSize <= got) {
            const int converted = AnsiToUtf8Field(record + offset, fieldSize);
            // The first failure is the one reported, but the remaining fields are still converted.
            if (code == DF_OK) {
                code = converted;
            }
        }
    };
    convert(S::kName, S::kNameSize);
    convert(S::kShortText, S::kShortTextSize);
    // The list of data types is converted only when the record was read to its end; the 2 is the
    // size of the count itself. A negative count gives no pass of the loop.
    if (got == recordLength && got >= S::kDataTypeCount + 2) {
        const int16_t count = static_cast<int16_t>(LoadU16(reinterpret_cast<const uint8_t*>(record) + S::kDataTypeCount));
        for (int i = 0; i < count; ++i) {
            const size_t entry = S::kDataTypes + S::kDataTypeSize * static_cast<size_t>(i);
            // A count larger than the record can hold ends the loop at the first entry that is not
            // wholly inside the bytes read.
            if (entry + S::kDataTypeSize > got) {
                break;
            }
            convert(entry + S::kDataTypeText40, S::kDataTypeLongTextSize);
            convert(entry + S::kDataTypeText168, S::kDataTypeLongTextSize);
            convert(entry + S::kDataTypeText104, S::kDataTypeLongTextSize);
            convert(entry + S::kDataTypeText8, S::kDataTypeText8Size);
        }
    }
    return Result(table, code);
}

// Walks the system index and reads just the first bytes of each record, enough for its two
// identifiers and its number. The number handed out is the one stored in the record, not its
// position in the index, and is 0 when the record is too short to hold it.
int FindSystemRecord(TableFile& table, const char* identifier, int16_t* number)
{
    char wanted[S::kIdSize] = {};
    if (identifier != nullptr) {
        // The array starts as zeros and its last byte is never written, so the text is terminated
        // even when strncpy cuts it.
        std::strncpy(wanted, identifier, S::kIdSize - 1);
    }
    UpperAscii(wanted);
    if (wanted[0] == '\0' || number == nullptr) {
        return Result(table, TF_NOT_FOUND);
    }
    uint8_t record[S::kLookupSize];
    int remaining = GetUsedRecordCount(table);
    // Ends as soon as the used records have been seen: with a count of 2 and records at positions
    // 1 and 4, positions 5 to 255 are not visited.
    for (int n = 1; n <= 255 && remaining > 0; ++n) {
        const uint32_t offset = SystemRecordOffset(table, n);
        if (offset == 0) {
            continue;
        }
        // Counted down only for positions that hold a record, so gaps in the index do not end the
        // search early.
        --remaining;
        const uint32_t got = dread(table.data, offset, record, sizeof(record));
        if (got == 0) {
            TkSSLog_Error_S(kUnitSystemId, kLineSystemUnreadable, "Cannot read the system record.", static_cast<long>(got));
            // An unreadable record ends the search even if a later one would match, so the caller
            // can tell this from TF_NOT_FOUND.
            return Result(table, DF_IO_ERROR);
        }
        char text[S::kIdSize];
        if ((RecordIdentifier(record, got, S::kFirstId, text) && std::strcmp(text, wanted) == 0) ||
            (RecordIdentifier(record, got, S::kSecondId, text) && std::strcmp(text, wanted) == 0)) {
            *number = got >= S::kSystemNumber + 2 ? static_cast<int16_t>(LoadU16(record + S::kSystemNumber)) : 0;
            return Result(table, DF_OK);
        }
    }
    return Result(table, TF_NOT_FOUND);
}

} // namespace cu
