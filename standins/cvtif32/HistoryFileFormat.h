// The history file format of the stand-in history translator: the items of one
// synchronised pair, each a pair of record ids (side A, side B).
//
// All numbers are little-endian.
//
//   offset  size  field
//   0       4     magic "CVHF" (43 56 48 46)
//   4       2     version, 1
//   6       2     flags, 0 (no flag is defined; a file with any flag set is refused)
//   8       4     item count n
//   12      ...   n items, each: u16 length of id A, its bytes; u16 length of id B, its bytes
//   end-4   4     CRC-32 (IEEE 802.3 polynomial, reflected, as zlib's crc32) of every byte before it
//
// Ids are 8-bit texts of 0 to 65535 bytes without a NUL byte. The file ends
// right after the checksum. The smallest file (no items) has 16 bytes.
//
// Reading checks, in this order: the size (at least 16 bytes), the magic, the
// checksum, the version and flags, then every item against the end of the data
// and the count against the items found. A file that fails gives a result code
// and no items; nothing is read outside the buffer, and the count of the
// header is never trusted for an allocation.
//
// Header-only: the stand-in library and the tests' fixture builder both use it.
#pragma once

#include "configurationupgrade/steps/IHistoryTranslator.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace cu {

struct HistoryItem {
    std::string idA;
    std::string idB;
};

inline bool operator==(const HistoryItem& a, const HistoryItem& b) { return a.idA == b.idA && a.idB == b.idB; }
inline bool operator!=(const HistoryItem& a, const HistoryItem& b) { return !(a == b); }

namespace historyfile {

constexpr uint8_t kMagic[4] = {'C', 'V', 'H', 'F'};
constexpr uint16_t kVersion = 1;

constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kFlagsOffset = 6;
constexpr size_t kCountOffset = 8;
constexpr size_t kItemsOffset = 12;
constexpr size_t kChecksumSize = 4;
constexpr size_t kMinimumSize = kItemsOffset + kChecksumSize;
// Each item holds at least its two length fields.
constexpr size_t kMinimumItemSize = 4;
constexpr size_t kMaximumIdLength = 0xFFFF;
// Larger files are refused before they are read.
constexpr uint64_t kMaximumFileSize = 128ull * 1024 * 1024;

namespace detail {

// The CRC-32 tables of the reflected IEEE 802.3 polynomial: table 0 is the
// classic byte-at-a-time table, table k the CRC of a byte followed by k zero
// bytes, so that eight bytes are folded in with eight lookups ("slicing by 8").
struct Crc32Tables {
    uint32_t entry[8][256];
};

constexpr Crc32Tables MakeCrc32Tables()
{
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        tables.entry[0][i] = crc;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            const uint32_t previous = tables.entry[k - 1][i];
            tables.entry[k][i] = (previous >> 8) ^ tables.entry[0][previous & 0xFF];
        }
    }
    return tables;
}

inline constexpr Crc32Tables kCrc32Tables = MakeCrc32Tables();

} // namespace detail

// A running CRC-32 of zlib's crc32 (IEEE 802.3 polynomial, reflected): start
// with kCrc32Start, feed the bytes in pieces of any size, and Crc32Value gives
// the checksum. This is the function of Crypto++'s CRC32 (the tests compare the
// two over many inputs); it is computed here eight bytes at a time because a
// translator checks every byte of a history file when it reads it and again
// when it writes it, and Crypto++'s takes one byte a step, four times as long.
constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

inline uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size)
{
    const auto& t = detail::kCrc32Tables.entry;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t low = crc ^ LoadU32(data);
        const uint32_t high = LoadU32(data + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size != 0; --size, ++data) {
        crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
    }
    return crc;
}

inline uint32_t Crc32Value(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }

inline uint32_t Crc32(const uint8_t* data, size_t size) { return Crc32Value(Crc32Update(kCrc32Start, data, size)); }

inline bool IsValidId(const std::string& id)
{
    return id.size() <= kMaximumIdLength && id.find('\0') == std::string::npos;
}

// Appends the checksum of everything in bytes to it.
inline void AppendChecksum(std::vector<uint8_t>& bytes)
{
    const uint32_t crc = Crc32(bytes.data(), bytes.size());
    uint8_t field[kChecksumSize];
    StoreU32(field, crc);
    bytes.insert(bytes.end(), field, field + kChecksumSize);
}

// An id of an item as the writer takes it: its bytes and their number.
struct IdText {
    const char* data;
    size_t size;
};

// The size of the file that holds count items, whose ids idAt(index, side)
// answers (side 0 is A, 1 is B). Every id must fit the format (IsValidId).
template <typename IdAt>
uint64_t FileSize(uint32_t count, IdAt idAt)
{
    uint64_t total = kMinimumSize;
    for (uint32_t i = 0; i < count; ++i) {
        total += kMinimumItemSize + idAt(i, 0).size + idAt(i, 1).size;
    }
    return total;
}

// Hands the header and the items of such a file to put(const uint8_t*, size_t),
// in file order, without the checksum that ends the file.
template <typename IdAt, typename Put>
void WriteHeaderAndItems(uint32_t count, IdAt idAt, Put put)
{
    uint8_t header[kItemsOffset];
    std::memcpy(header + kMagicOffset, kMagic, sizeof(kMagic));
    StoreU16(header + kVersionOffset, kVersion);
    StoreU16(header + kFlagsOffset, 0);
    StoreU32(header + kCountOffset, count);
    put(header, sizeof(header));
    for (uint32_t i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            const IdText id = idAt(i, side);
            uint8_t length[2];
            StoreU16(length, static_cast<uint16_t>(id.size));
            put(length, sizeof(length));
            if (id.size != 0) {
                put(reinterpret_cast<const uint8_t*>(id.data), id.size);
            }
        }
    }
}

// The bytes of a file holding items. E_INVALIDARG for an id that the format
// cannot hold (too long, or with a NUL byte); kHistoryFileTooLarge when the file
// would be larger than a translator reads (which also keeps the count within
// 32 bits); E_OUTOFMEMORY.
inline HRESULT Encode(const std::vector<HistoryItem>& items, std::vector<uint8_t>& out)
{
    out.clear();
    uint64_t total = kMinimumSize;
    for (const HistoryItem& item : items) {
        if (!IsValidId(item.idA) || !IsValidId(item.idB)) {
            return E_INVALIDARG;
        }
        total += kMinimumItemSize + item.idA.size() + item.idB.size();
        if (total > kMaximumFileSize) {
            return kHistoryFileTooLarge;
        }
    }
    try {
        // Sized above and written in place: a file holds hundreds of thousands of items.
        out.resize(static_cast<size_t>(total));
        uint8_t* at = out.data();
        const auto idAt = [&items](uint32_t index, int side) {
            const std::string& id = side == 0 ? items[index].idA : items[index].idB;
            return IdText{id.data(), id.size()};
        };
        WriteHeaderAndItems(static_cast<uint32_t>(items.size()), idAt, [&at](const uint8_t* data, size_t size) {
            std::memcpy(at, data, size);
            at += size;
        });
        StoreU32(at, Crc32(out.data(), out.size() - kChecksumSize));
    } catch (const std::bad_alloc&) {
        out.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Checks what comes before the items: the size, the magic, the checksum, the
// version and flags, and that the data can hold the header's count of items.
// On success count holds that count; the items begin at kItemsOffset and end
// kChecksumSize bytes before the end.
inline HRESULT CheckFile(ByteView file, uint32_t& count)
{
    count = 0;
    if (file.size() < kMinimumSize) {
        return kHistoryFileCorrupt;
    }
    if (std::memcmp(file.data() + kMagicOffset, kMagic, sizeof(kMagic)) != 0) {
        return kHistoryNotAHistoryFile;
    }
    const size_t dataSize = file.size() - kChecksumSize;
    uint32_t storedCrc = 0;
    if (!file.U32(dataSize, storedCrc) || storedCrc != Crc32(file.data(), dataSize)) {
        return kHistoryFileCorrupt;
    }
    uint16_t version = 0;
    uint16_t flags = 0;
    uint32_t stored = 0;
    if (!file.U16(kVersionOffset, version) || !file.U16(kFlagsOffset, flags) || !file.U32(kCountOffset, stored)) {
        return kHistoryFileCorrupt;
    }
    if (version != kVersion || flags != 0) {
        return kHistoryUnsupportedVersion;
    }
    // A count that the data cannot hold is refused before anything is allocated.
    if (stored > (dataSize - kItemsOffset) / kMinimumItemSize) {
        return kHistoryFileCorrupt;
    }
    count = stored;
    return S_OK;
}

// Walks the count items of a checked file's item data (size bytes from items):
// visit(index, side, offset, length) for every id, offset being where its
// bytes begin within items, after its two length bytes. The visitor may change
// the bytes before offset + length (the length bytes of that id included):
// nothing before them is read again. false when an id runs past the data or
// holds a NUL byte, or when bytes are left after the last item.
template <typename Visit>
bool WalkItems(const uint8_t* items, size_t size, uint32_t count, Visit visit)
{
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            if (size - at < 2) {
                return false;
            }
            const uint16_t length = LoadU16(items + at);
            at += 2;
            if (size - at < length) {
                return false;
            }
            // Ids are short: a loop here costs less than a call of the runtime's memchr.
            for (const uint8_t *p = items + at, *end = p + length; p != end; ++p) {
                if (*p == 0) {
                    return false;
                }
            }
            visit(i, side, at, length);
            at += length;
        }
    }
    return at == size;
}

// The items of a file's bytes; on failure items is left empty.
inline HRESULT Decode(ByteView file, std::vector<HistoryItem>& items)
{
    items.clear();
    uint32_t count = 0;
    const HRESULT checked = CheckFile(file, count);
    if (FAILED(checked)) {
        return checked;
    }
    try {
        std::vector<HistoryItem> read(count);
        const uint8_t* data = file.data() + kItemsOffset;
        const bool walked = WalkItems(data, file.size() - kChecksumSize - kItemsOffset, count,
                                      [&read, data](uint32_t index, int side, size_t offset, uint16_t length) {
                                          std::string& id = side == 0 ? read[index].idA : read[index].idB;
                                          id.assign(reinterpret_cast<const char*>(data + offset), length);
                                      });
        if (!walked) {
            return kHistoryFileCorrupt;
        }
        items.swap(read);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace historyfile
} // namespace cu
