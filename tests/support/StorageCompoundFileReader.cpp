/*
 * Parses a compound file held in memory into a tree of named entries with their stream data,
 * checking the structure as it goes. ReadCompoundFile runs one Reader, whose Read works in a fixed
 * order: header, list of FAT sectors, FAT, directory, mini FAT, mini stream, then the entry tree.
 * The order matters, since chains are followed through the FAT and small streams through the mini
 * FAT. ReadEntry and ReadSiblings call each other to descend through nested storages. The first
 * failure sets the caller's error text and ends the parse with false.
 */
#include "tests/support/StorageCompoundFileReader.h"

#include "configurationupgrade/support/ByteOrder.h"

#include <cstring>
#include <set>

namespace cutest {

namespace {

// Only this value ends a chain properly. Other marker values, such as that of a free sector, lie
// beyond the table's length and are refused as a broken chain.
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSector = 0xFFFFFFFFu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirectoryEntrySize = 128;

// Header field offsets.
constexpr size_t kMajorVersion = 0x1A;
constexpr size_t kSectorShift = 0x1E;
constexpr size_t kMiniSectorShift = 0x20;
constexpr size_t kFatSectorCount = 0x2C;
constexpr size_t kFirstDirectorySector = 0x30;
constexpr size_t kMiniStreamCutoff = 0x38;
constexpr size_t kFirstMiniFatSector = 0x3C;
constexpr size_t kFirstDifatSector = 0x44;
constexpr size_t kDifatSectorCount = 0x48;
constexpr size_t kHeaderDifat = 0x4C;
// The list fills the rest of the 512-byte header: (512 - 0x4C) / 4 = 109.
constexpr size_t kHeaderDifatEntries = 109;

// Directory entry field offsets.
constexpr size_t kEntryNameLength = 64;
constexpr size_t kEntryType = 66;
constexpr size_t kEntryLeft = 68;
constexpr size_t kEntryRight = 72;
constexpr size_t kEntryChild = 76;
constexpr size_t kEntryStart = 116;
constexpr size_t kEntrySize = 120;

class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, std::string& error) : file_(bytes), error_(error) {}

    bool Read(CompoundFileEntry& root)
    {
        static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        uint8_t signature[8] = {};
        if (!file_.Bytes(0, 8, signature) || std::memcmp(signature, kSignature, 8) != 0) {
            return Fail("no compound file signature");
        }
        uint16_t major = 0, shift = 0, miniShift = 0;
        uint32_t fatCount = 0, firstDirectory = 0, cutoff = 0, firstMiniFat = 0, firstDifat = 0, difatCount = 0;
        if (!file_.U16(kMajorVersion, major) || !file_.U16(kSectorShift, shift) ||
            !file_.U16(kMiniSectorShift, miniShift) || !file_.U32(kFatSectorCount, fatCount) ||
            !file_.U32(kFirstDirectorySector, firstDirectory) || !file_.U32(kMiniStreamCutoff, cutoff) ||
            !file_.U32(kFirstMiniFatSector, firstMiniFat) || !file_.U32(kFirstDifatSector, firstDifat) ||
            !file_.U32(kDifatSectorCount, difatCount)) {
            return Fail("short header");
        }
        // Shift 9 gives sectors of 512 bytes and shift 12 gives 4096; mini sectors are 1 << 6 = 64
        // bytes in both versions.
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || miniShift != 6) {
            return Fail("unexpected version or sector sizes");
        }
        sectorSize_ = size_t(1) << shift;
        miniSectorSize_ = size_t(1) << miniShift;
        cutoff_ = cutoff;

        // The FAT sectors: 109 in the header, the rest through the DIFAT chain.
        std::vector<uint32_t> fatSectors;
        for (size_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount; ++i) {
            uint32_t s = 0;
            file_.U32(kHeaderDifat + 4 * i, s);
            fatSectors.push_back(s);
        }
        uint32_t difat = firstDifat;
        for (uint32_t d = 0; d < difatCount && fatSectors.size() < fatCount; ++d) {
            const size_t base = SectorOffset(difat);
            // The last four bytes of a DIFAT sector hold the number of the next one, so a 512-byte
            // sector lists 512 / 4 - 1 = 127 FAT sectors.
            const size_t perSector = sectorSize_ / 4 - 1;
            for (size_t i = 0; i < perSector && fatSectors.size() < fatCount; ++i) {
                uint32_t s = 0;
                if (!file_.U32(base + 4 * i, s)) return Fail("DIFAT outside the file");
                fatSectors.push_back(s);
            }
            if (!file_.U32(base + 4 * perSector, difat)) return Fail("DIFAT outside the file");
        }
        // The FAT sectors are joined in list order, so that fat_[s] is the sector following s. One
        // 512-byte FAT sector covers 128 sectors.
        for (uint32_t s : fatSectors) {
            const size_t base = SectorOffset(s);
            for (size_t i = 0; i < sectorSize_ / 4; ++i) {
                uint32_t next = 0;
                if (!file_.U32(base + 4 * i, next)) return Fail("FAT outside the file");
                fat_.push_back(next);
            }
        }
        std::vector<uint8_t> directory;
        if (!ReadChain(firstDirectory, directory)) return false;
        directory_ = directory;
        std::vector<uint8_t> miniFat;
        if (firstMiniFat != kEndOfChain && !ReadChain(firstMiniFat, miniFat)) return false;
        for (size_t i = 0; i + 4 <= miniFat.size(); i += 4) {
            miniFat_.push_back(cu::LoadU32(miniFat.data() + i));
        }
        if (directory_.size() < kDirectoryEntrySize) return Fail("no root entry");
        uint32_t rootStart = 0;
        uint64_t rootSize = 0;
        // Entry 0 is the root, and its stream is the mini stream. That lies in ordinary sectors
        // whatever its size, hence ReadChain without a cutoff test. It is kept in whole sectors
        // and not cut to rootSize.
        EntryStream(0, rootStart, rootSize);
        if (rootStart != kEndOfChain && !ReadChain(rootStart, miniStream_)) return false;
        std::set<uint32_t> visited;
        return ReadEntry(0, root, visited);
    }

private:
    bool Fail(const std::string& reason)
    {
        error_ = reason;
        return false;
    }

    // The header takes up the first sector-sized block, so sector 0 starts one sector in: with
    // 512-byte sectors, sector 2 is at 1536.
    size_t SectorOffset(uint32_t sector) const { return (static_cast<size_t>(sector) + 1) * sectorSize_; }

    // Collects whole sectors; a caller that needs the exact stream size has to cut the result. A
    // start of kEndOfChain succeeds with an empty result. A sector met twice means a loop, which
    // would otherwise never end.
    bool ReadChain(uint32_t start, std::vector<uint8_t>& out)
    {
        out.clear();
        std::set<uint32_t> seen;
        for (uint32_t s = start; s != kEndOfChain;) {
            if (s >= fat_.size() || !seen.insert(s).second) return Fail("broken sector chain");
            const size_t base = SectorOffset(s);
            if (!file_.Has(base, sectorSize_)) return Fail("sector outside the file");
            out.insert(out.end(), file_.data() + base, file_.data() + base + sectorSize_);
            s = fat_[s];
        }
        return true;
    }

    bool ReadMiniChain(uint32_t start, uint64_t size, std::vector<uint8_t>& out)
    {
        out.clear();
        std::set<uint32_t> seen;
        // Stops as soon as size bytes are there; the surplus is cut below. A stream of 100 bytes
        // takes two mini sectors, 128 bytes, and is cut back to 100.
        for (uint32_t s = start; s != kEndOfChain && out.size() < size;) {
            if (s >= miniFat_.size() || !seen.insert(s).second) return Fail("broken mini sector chain");
            const size_t base = static_cast<size_t>(s) * miniSectorSize_;
            if (base + miniSectorSize_ > miniStream_.size()) return Fail("mini sector outside the mini stream");
            out.insert(out.end(), miniStream_.begin() + base, miniStream_.begin() + base + miniSectorSize_);
            s = miniFat_[s];
        }
        if (out.size() < size) return Fail("mini stream chain shorter than the stream");
        out.resize(static_cast<size_t>(size));
        return true;
    }

    // The entry must lie within directory_, because the reads here are not checked. Read makes
    // sure of that for the root, ReadEntry for the others.
    void EntryStream(uint32_t id, uint32_t& start, uint64_t& size) const
    {
        const cu::ByteView entries(directory_);
        const size_t base = static_cast<size_t>(id) * kDirectoryEntrySize;
        uint32_t low = 0, high = 0;
        entries.U32(base + kEntryStart, start);
        entries.U32(base + kEntrySize, low);
        entries.U32(base + kEntrySize + 4, high);
        // Version 3 files may leave garbage in the high half.
        size = sectorSize_ == 512 ? low : (static_cast<uint64_t>(high) << 32 | low);
    }

    bool ReadEntry(uint32_t id, CompoundFileEntry& entry, std::set<uint32_t>& visited)
    {
        const cu::ByteView entries(directory_);
        const size_t base = static_cast<size_t>(id) * kDirectoryEntrySize;
        // visited is shared by the whole tree, so an entry reached a second time, by whatever
        // route, is refused.
        if (!entries.Has(base, kDirectoryEntrySize) || !visited.insert(id).second) {
            return Fail("bad directory entry reference");
        }
        uint16_t nameBytes = 0;
        uint8_t type = 0;
        entries.U16(base + kEntryNameLength, nameBytes);
        entries.U8(base + kEntryType, type);
        if (nameBytes > 64 || nameBytes % 2 != 0) return Fail("bad entry name length");
        entry.name.clear();
        // The length counts the terminating NUL character.
        const size_t characters = nameBytes >= 2 ? nameBytes / 2u - 1u : 0u;
        // A length of 10 bytes gives 4 characters, the maximum of 64 gives 31, and 0 gives an
        // empty name.
        for (size_t i = 0; i < characters; ++i) {
            uint16_t c = 0;
            entries.U16(base + 2 * i, c);
            entry.name.push_back(static_cast<wchar_t>(c));
        }
        entry.type = type;
        if (type == CompoundFileEntry::Stream) {
            uint32_t start = 0;
            uint64_t size = 0;
            EntryStream(id, start, size);
            // A stream of exactly the cutoff size already lies in ordinary sectors: with a cutoff
            // of 4096, 4095 bytes go through the mini FAT and 4096 do not. An empty stream has no
            // chain to follow, so its start is ignored.
            if (size < cutoff_) {
                if (size > 0 && !ReadMiniChain(start, size, entry.data)) return false;
            } else {
                if (!ReadChain(start, entry.data)) return false;
                if (entry.data.size() < size) return Fail("stream chain shorter than the stream");
                entry.data.resize(static_cast<size_t>(size));
            }
            return true;
        }
        uint32_t child = kNoStream;
        entries.U32(base + kEntryChild, child);
        return child == kNoStream || ReadSiblings(child, entry.children, visited);
    }

    // In-order walk of the red-black tree of one storage's children.
    bool ReadSiblings(uint32_t id, std::vector<CompoundFileEntry>& out, std::set<uint32_t>& visited)
    {
        const cu::ByteView entries(directory_);
        const size_t base = static_cast<size_t>(id) * kDirectoryEntrySize;
        if (!entries.Has(base, kDirectoryEntrySize)) return Fail("sibling outside the directory");
        uint32_t left = kNoStream, right = kNoStream;
        entries.U32(base + kEntryLeft, left);
        entries.U32(base + kEntryRight, right);
        if (left != kNoStream && !ReadSiblings(left, out, visited)) return false;
        // The entry is added only once its own children have been read, and between its left and
        // right siblings, which keeps out in the tree's sort order.
        CompoundFileEntry entry;
        if (!ReadEntry(id, entry, visited)) return false;
        out.push_back(std::move(entry));
        return right == kNoStream || ReadSiblings(right, out, visited);
    }

    cu::ByteView file_;
    std::string& error_;
    size_t sectorSize_ = 512;
    size_t miniSectorSize_ = 64;
    uint32_t cutoff_ = 4096;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> directory_;
    std::vector<uint8_t> miniStream_;
};

} // namespace

// root is reset first, but a failure can leave it partly filled, so use it only when the answer is
// true. On success error keeps its former text.
bool ReadCompoundFile(const std::vector<uint8_t>& bytes, CompoundFileEntry& root, std::string& error)
{
    root = CompoundFileEntry();
    Reader reader(bytes, error);
    return reader.Read(root);
}

} // namespace cutest
