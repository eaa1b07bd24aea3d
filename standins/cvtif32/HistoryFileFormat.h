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

#include <cryptopp/crc.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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

// The CRC-32 of zlib's crc32 (IEEE 802.3 polynomial, reflected), through
// Crypto++'s CRC32, whose digest holds it in little-endian order.
inline uint32_t Crc32(const uint8_t* data, size_t size)
{
    CryptoPP::CRC32 crc;
    crc.Update(data, size);
    uint8_t digest[CryptoPP::CRC32::DIGESTSIZE];
    crc.Final(digest);
    return LoadU32(digest);
}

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
        std::memcpy(at + kMagicOffset, kMagic, sizeof(kMagic));
        StoreU16(at + kVersionOffset, kVersion);
        StoreU16(at + kFlagsOffset, 0);
        StoreU32(at + kCountOffset, static_cast<uint32_t>(items.size()));
        at += kItemsOffset;
        for (const HistoryItem& item : items) {
            for (const std::string* id : {&item.idA, &item.idB}) {
                StoreU16(at, static_cast<uint16_t>(id->size()));
                if (!id->empty())
                    std::memcpy(at + 2, id->data(), id->size());
                at += 2 + id->size();
            }
        }
        StoreU32(at, Crc32(out.data(), out.size() - kChecksumSize));
    } catch (const std::bad_alloc&) {
        out.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

namespace detail {

inline bool ReadId(ByteReader& reader, std::string& id)
{
    uint16_t length = 0;
    if (!reader.U16(length) || reader.remaining() < length) {
        return false;
    }
    id.resize(length);
    if (!reader.Bytes(length, length != 0 ? &id[0] : nullptr)) {
        return false;
    }
    return id.find('\0') == std::string::npos;
}

} // namespace detail

// The items of a file's bytes; on failure items is left empty.
inline HRESULT Decode(ByteView file, std::vector<HistoryItem>& items)
{
    items.clear();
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
    uint32_t count = 0;
    if (!file.U16(kVersionOffset, version) || !file.U16(kFlagsOffset, flags) || !file.U32(kCountOffset, count)) {
        return kHistoryFileCorrupt;
    }
    if (version != kVersion || flags != 0) {
        return kHistoryUnsupportedVersion;
    }
    ByteReader reader(ByteView(file.data() + kItemsOffset, dataSize - kItemsOffset));
    // A count that the data cannot hold is refused before anything is allocated.
    if (count > reader.remaining() / kMinimumItemSize) {
        return kHistoryFileCorrupt;
    }
    try {
        std::vector<HistoryItem> read(count);
        for (HistoryItem& item : read) {
            if (!detail::ReadId(reader, item.idA) || !detail::ReadId(reader, item.idB)) {
                return kHistoryFileCorrupt;
            }
        }
        if (reader.remaining() != 0) {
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
