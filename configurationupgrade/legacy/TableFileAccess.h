// Shared inner helpers of the table file operations (TableFile*.cpp): header
// record fields, index entries and result bookkeeping. Not for other callers.
#pragma once

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/support/ByteOrder.h"

namespace cu {
namespace tablefile {

// Source unit of the table file's logged failures.
constexpr const char* kUnit = "tablefile";

inline int16_t HeaderI16(const TableFile& table, size_t offset)
{
    return static_cast<int16_t>(LoadU16(table.header + offset));
}
inline void SetHeaderI16(TableFile& table, size_t offset, int16_t value)
{
    StoreU16(table.header + offset, static_cast<uint16_t>(value));
}
inline uint32_t HeaderU32(const TableFile& table, size_t offset) { return LoadU32(table.header + offset); }
inline void SetHeaderU32(TableFile& table, size_t offset, uint32_t value) { StoreU32(table.header + offset, value); }

// Number of entries of an index: its capacity in the header record, bounded
// by the block that holds it.
inline int IndexCapacity(const TableFile& table, const MemoryBlock& block, size_t capacityOffset,
                         size_t entrySize)
{
    const int stated = HeaderI16(table, capacityOffset);
    const size_t held = block.size() / entrySize;
    return stated <= 0 ? 0 : (static_cast<size_t>(stated) < held ? stated : static_cast<int>(held));
}

// Entry number of an index (from 0), or null when out of range.
inline uint8_t* IndexEntry(const TableFile& table, const MemoryBlock& block, size_t capacityOffset,
                           size_t entrySize, int entry)
{
    if (entry < 0 || entry >= IndexCapacity(table, block, capacityOffset, entrySize)) {
        return nullptr;
    }
    return block.data() + static_cast<size_t>(entry) * entrySize;
}

inline bool IsVersion4(const TableFile& table)
{
    return HeaderI16(table, TableHeaderLayout::kVersion) == TableHeaderLayout::kVersionAnsi;
}

// Stores code as the last error and answers it.
inline int Result(TableFile& table, int code)
{
    table.lastError = static_cast<uint16_t>(code);
    return code;
}

// False with last error 13.
inline bool OutOfRange(TableFile& table)
{
    table.lastError = static_cast<uint16_t>(DF_OUT_OF_RANGE);
    return false;
}

} // namespace tablefile
} // namespace cu
