// The maps of a table file. Map k (from 1) is described by entry k-1 of the map
// index and owns directory entry k of the data file, whose record holds the
// map's data, or a dummy record when the data lives in another map's record.
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileAccess.h"

#include <cstring>

namespace cu {

using namespace tablefile;
namespace H = TableHeaderLayout;
namespace M = MapIndexLayout;
namespace R = MapRecordLayout;

namespace {

// The index grows by this many entries when it is full.
constexpr int kMapIndexGrowth = 512;
// Map numbers from this on never grow the index.
constexpr int kMapNumberLimit = 10000;

// Finds, reads and adds maps by keeping two structures in step: the map index in memory, which
// describes each map, and the data file's directory, which decides whether a map number is in use.
// Several maps can share one data record, so reads first resolve the map that holds the data.
// Writing takes a free number, grows index and directory together when needed, links a record into
// the directory and only then fills the index entry. A caller can get a number from
// GetFreeMapNumber and pass it to WriteMap, which refuses numbers already in use.
uint8_t* MapEntry(const TableFile& table, int k)
{
    return IndexEntry(table, table.mapIndex, H::kMapCapacity, M::kEntrySize, k - 1);
}

bool MapInRange(const TableFile& table, int k) { return MapEntry(table, k) != nullptr; }

bool Used(const TableFile& table, int k) { return MapInRange(table, k) && DirectoryEntry(table.data, k) != 0; }

// The directory entry of the record that holds map k's data.
int DataEntry(const TableFile& table, int k)
{
    // Map k must be in range, as MapEntry would answer null otherwise; the callers check with
    // IsMapUsed first.
    const int r = static_cast<int16_t>(LoadU16(MapEntry(table, k) + M::kRecordNumber));
    // Follows one step only. If map 7 names map 3 and map 3 is in use, the answer is 3. A number
    // that is 0, negative or not in use falls back to 7 itself.
    return (r == k || !Used(table, r)) ? k : r;
}

// Grows the map index, and the data file's directory with it, to capacity
// entries. A failure leaves both as they were.
int GrowMapIndex(TableFile& table, int capacity)
{
    const int old = IndexCapacity(table, table.mapIndex, H::kMapCapacity, M::kEntrySize);
    if (capacity <= old) {
        return DF_OK;
    }
    // The capacity is kept as a signed 16-bit header value, whose maximum is 32767.
    if (capacity > 32767) {
        return DF_TOO_MANY_ENTRIES;
    }
    MemoryBlock grown;
    if (!grown.Allocate(static_cast<SIZE_T>(capacity) * M::kEntrySize)) {
        return DF_NO_MEMORY;
    }
    // New entries start as zeros; a record number of 0 makes DataEntry fall back to the map
    // itself.
    std::memset(grown.data(), 0, grown.size());
    if (old > 0) {
        std::memcpy(grown.data(), table.mapIndex.data(), static_cast<size_t>(old) * M::kEntrySize);
    }
    // The last step that can fail, placed after the allocation and before any change to the index,
    // so an early return needs no undoing.
    const int code = dgrow(table.data, static_cast<uint32_t>(capacity - old));
    if (code != DF_OK) {
        return code;
    }
    // Replaces the block, so pointers obtained from MapEntry before this are no longer valid.
    table.mapIndex = std::move(grown);
    SetHeaderI16(table, H::kMapCapacity, static_cast<int16_t>(capacity));
    table.modified |= kTableFileChangedMaps | kTableFileChangedHeader;
    return DF_OK;
}

// The record number is passed apart from info because a map with its own data must name itself,
// whatever info says.
void EncodeEntry(const MapInfo& info, int16_t recordNumber, uint8_t* entry)
{
    std::memset(entry, 0, M::kEntrySize);
    StoreU16(entry + M::kRecordNumber, static_cast<uint16_t>(recordNumber));
    StoreU16(entry + M::kSecondNumber, static_cast<uint16_t>(info.secondNumber));
    StoreU16(entry + M::kTableIdA, static_cast<uint16_t>(info.tableIdA));
    StoreU16(entry + M::kTableIdB, static_cast<uint16_t>(info.tableIdB));
    StoreU16(entry + M::kDataTypeValueA, static_cast<uint16_t>(info.dataTypeValueA));
    StoreU16(entry + M::kDataTypeValueB, static_cast<uint16_t>(info.dataTypeValueB));
    StoreU16(entry + M::kCarriedValue, info.carriedValue);
    entry[M::kDataTypeId] = info.dataTypeId;
}

// Appends data and links it into directory entry k; the record is given up
// again when the link fails.
int AppendAndLink(TableFile& table, int k, const void* data, uint32_t size)
{
    // The record has to exist first, because the link needs its offset.
    const uint32_t offset = dappend(table.data, data, size);
    if (offset == 0) {
        return DF_IO_ERROR;
    }
    const int code = dlink(table.data, k, offset);
    if (code != DF_OK) {
        // The link's failure is the answer; a record that cannot be given back stays unreferenced.
        IgnoreResult(drelease(table.data, offset));
    }
    return code;
}

} // namespace

bool IsMapUsed(TableFile& table, int k) { return Used(table, k) ? true : OutOfRange(table); }

bool IsMapFree(TableFile& table, int k)
{
    // An index entry alone is not enough: the directory must also have an entry k, or there would
    // be nothing to link the record into. Number 0 fails the range test, which keeps directory
    // entry 0, the table header, out of reach.
    const bool free = MapInRange(table, k) && k < static_cast<int>(table.data.header.entryCount) &&
                      DirectoryEntry(table.data, k) == 0;
    return free ? true : OutOfRange(table);
}

uint32_t GetMapDataSize(TableFile& table, int k)
{
    if (!IsMapUsed(table, k)) {
        return 0;
    }
    // For a map that shares data this is the length of the other map's record, not of its own
    // dummy record.
    const uint32_t offset = DirectoryEntry(table.data, DataEntry(table, k));
    const uint32_t length = offset != 0 ? getlen(table.data, offset) : 0;
    if (length == 0) {
        // Set only for a length of 0; a length found leaves the last error as it was.
        table.lastError = static_cast<uint16_t>(DF_ENTRY_EMPTY);
    }
    return length;
}

int GetFreeMapNumber(TableFile& table)
{
    if (!table.data.IsWritable()) {
        table.lastError = static_cast<uint16_t>(TF_NOT_WRITABLE);
        return -1;
    }
    const int capacity = IndexCapacity(table, table.mapIndex, H::kMapCapacity, M::kEntrySize);
    // Grows before searching, so that a full index gains free numbers: 512 maps in a capacity of
    // 512 lead to 1024 entries. The growth stays even if the number is never used.
    if (capacity <= GetUsedMapCount(table)) {
        const int code = GrowMapIndex(table, capacity + kMapIndexGrowth);
        if (code != DF_OK) {
            table.lastError = static_cast<uint16_t>(code);
            return -1;
        }
    }
    // The number is not reserved here; it stays free until WriteMap links a record to it.
    const int32_t k = dfindfree(table.data);
    table.lastError = static_cast<uint16_t>(k < 0 ? DF_OUT_OF_RANGE : DF_OK);
    return k;
}

int ReadMap(TableFile& table, int k, MapInfo* info, void* data, uint32_t size)
{
    if (!IsMapUsed(table, k)) {
        return Result(table, DF_OUT_OF_RANGE);
    }
    if (info != nullptr) {
        const uint8_t* entry = MapEntry(table, k);
        info->mapNumber = static_cast<int16_t>(k);
        info->dataTypeId = entry[M::kDataTypeId];
        info->tableIdA = static_cast<int16_t>(LoadU16(entry + M::kTableIdA));
        info->dataTypeValueA = static_cast<int16_t>(LoadU16(entry + M::kDataTypeValueA));
        info->tableIdB = static_cast<int16_t>(LoadU16(entry + M::kTableIdB));
        info->dataTypeValueB = static_cast<int16_t>(LoadU16(entry + M::kDataTypeValueB));
        // Given as stored, not as resolved by DataEntry, so it can name a map that is not in use.
        info->recordNumber = static_cast<int16_t>(LoadU16(entry + M::kRecordNumber));
        info->secondNumber = static_cast<int16_t>(LoadU16(entry + M::kSecondNumber));
        info->carriedValue = LoadU16(entry + M::kCarriedValue);
    }
    if (data != nullptr && size != 0) {
        const uint32_t offset = DirectoryEntry(table.data, DataEntry(table, k));
        if (offset == 0) {
            return Result(table, DF_OUT_OF_RANGE);
        }
        // Asking for more bytes than can be read is a failure, unlike in ReadFieldList.
        // GetMapDataSize tells the length to ask for.
        if (dread(table.data, offset, data, size) != size) {
            return Result(table, DF_IO_ERROR);
        }
    }
    return Result(table, DF_OK);
}

int WriteMap(TableFile& table, int k, const MapInfo* info, const void* record, uint32_t recordSize)
{
    if (!table.data.IsWritable()) {
        return Result(table, TF_NOT_WRITABLE);
    }
    const int capacity = IndexCapacity(table, table.mapIndex, H::kMapCapacity, M::kEntrySize);
    // Growth starts at k equal to the capacity: with 512 entries, map 512 leads to 1024 and map
    // 600 to 1112. From 10000 on, a number is accepted only if the index already reaches it.
    if (k >= capacity && k < kMapNumberLimit) {
        const int code = GrowMapIndex(table, k + kMapIndexGrowth);
        if (code != DF_OK) {
            return Result(table, code);
        }
    }
    if (!IsMapFree(table, k)) {
        return Result(table, DF_OUT_OF_RANGE);
    }
    if (info == nullptr && record == nullptr) {
        return Result(table, TF_INVALID_RECORD);
    }

    // Without info the entry stays zero, and its record number 0 resolves to map k's own record.
    uint8_t entry[M::kEntrySize] = {};
    if (info != nullptr) {
        EncodeEntry(*info, record != nullptr ? static_cast<int16_t>(k) : info->recordNumber, entry);
    }
    int code = DF_OK;
    bool flagged = false;
    if (record != nullptr) {
        const uint8_t* bytes = static_cast<const uint8_t*>(record);
        if (recordSize < R::kHeaderSize) {
            return Result(table, TF_INVALID_RECORD);
        }
        const int source = static_cast<int16_t>(LoadU16(bytes + R::kSourceList));
        // The map record does not state its slot count; it follows from the source field list,
        // which must therefore be in use. The check also proves source in range for the direct
        // index access below.
        if (!IsFieldListUsed(table, source)) {
            return Result(table, TF_INVALID_RECORD);
        }
        const int16_t fields = static_cast<int16_t>(
            LoadU16(table.fieldListIndex.data() + static_cast<size_t>(source) * FieldListIndexLayout::kEntrySize +
                    FieldListIndexLayout::kFieldCount));
        if (fields < 0 || recordSize < R::RecordSize(static_cast<size_t>(fields))) {
            return Result(table, TF_INVALID_RECORD);
        }
        // Stores exactly one slot per source field: 10 fields give 72 + 2 x 10 = 92 bytes, and
        // surplus bytes are dropped.
        code = AppendAndLink(table, k, record, static_cast<uint32_t>(R::RecordSize(static_cast<size_t>(fields))));
        flagged = (LoadU32(bytes + R::kFlags) & R::kFlagHighestTracked) != 0;
    } else {
        // The map that holds the data must exist already. Map k is still free at this point, so an
        // entry naming itself is refused too.
        if (!Used(table, info->recordNumber)) {
            return Result(table, DF_OUT_OF_RANGE);
        }
        // The dummy record gives directory entry k a nonzero offset, without which map k would
        // count as free. The zeroed array also supplies the text's terminator, the flags and the
        // two slots.
        uint8_t dummy[R::kDummySize] = {};
        StoreU16(dummy + R::kSourceList, 0xFFFF);
        StoreU16(dummy + R::kDestinationList, 0xFFFF);
        std::memcpy(dummy + R::kName, R::kDummyName, std::strlen(R::kDummyName));
        code = AppendAndLink(table, k, dummy, static_cast<uint32_t>(sizeof(dummy)));
    }
    if (code != DF_OK) {
        return Result(table, code);
    }
    // Done after the link has succeeded, so a failed write leaves the entry as it was. The entry
    // is looked up here because the index may have been replaced by growth above.
    std::memcpy(MapEntry(table, k), entry, sizeof(entry));
    // The value only rises: with 40 stored, flagged map 57 makes it 57 and flagged map 12 changes
    // nothing. Maps written without a record do not count.
    if (flagged && k > HeaderI16(table, H::kHighestFlaggedMap)) {
        SetHeaderI16(table, H::kHighestFlaggedMap, static_cast<int16_t>(k));
    }
    SetHeaderI16(table, H::kMapCount, static_cast<int16_t>(GetUsedMapCount(table) + 1));
    table.modified |= kTableFileChangedMaps | kTableFileChangedHeader;
    return Result(table, DF_OK);
}

} // namespace cu
