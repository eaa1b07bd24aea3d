#include "configurationupgrade/support/CompoundFileCheck.h"

#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstring>
#include <new>
#include <vector>

namespace cu {

namespace {

// Sector chain markers of the allocation tables.
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

constexpr size_t kHeaderSize = 512;
constexpr size_t kEntrySize = 128;
constexpr size_t kMiniSectorSize = 64;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr size_t kHeaderFatEntries = 109;

// Header fields (offsets into the first 512 bytes).
namespace Hdr {
constexpr size_t kMajorVersion = 0x1A;
constexpr size_t kByteOrder = 0x1C;
constexpr size_t kSectorShift = 0x1E;
constexpr size_t kMiniSectorShift = 0x20;
constexpr size_t kFatSectorCount = 0x2C;
constexpr size_t kFirstDirectorySector = 0x30;
constexpr size_t kMiniStreamCutoffSize = 0x38;
constexpr size_t kFirstMiniFatSector = 0x3C;
constexpr size_t kFirstDifatSector = 0x44;
constexpr size_t kFatSectors = 0x4C;
} // namespace Hdr

// Directory entry fields (offsets into a 128-byte entry).
namespace Dir {
constexpr size_t kType = 0x42;
constexpr size_t kLeftSibling = 0x44;
constexpr size_t kRightSibling = 0x48;
constexpr size_t kChild = 0x4C;
constexpr size_t kStartSector = 0x74;
constexpr size_t kSizeLow = 0x78;
constexpr size_t kSizeHigh = 0x7C;
} // namespace Dir

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Where the walk reads the file from: its bytes in memory, or the file
// itself, read piece by piece at the offsets the walk asks for.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads count bytes at offset (within Size()) into out; false when they
    // cannot be read.
    virtual bool Read(uint64_t offset, uint8_t* out, size_t count) = 0;
};

class MemorySource final : public ImageSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, uint8_t* out, size_t count) override
    {
        if (offset > size_ || count > size_ - offset) return false;
        std::memcpy(out, data_ + offset, count);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

class FileSource final : public ImageSource {
public:
    FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
    uint64_t Size() const override { return size_; }
    // A seek and a plain read: a read at an offset given with an OVERLAPPED
    // costs Wine a round trip to its server, fifty times as much.
    bool Read(uint64_t offset, uint8_t* out, size_t count) override
    {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
        while (count > 0) {
            const DWORD piece = count > 0x1000000u ? 0x1000000u : static_cast<DWORD>(count);
            DWORD read = 0;
            if (!::ReadFile(file_, out, piece, &read, nullptr) || read == 0) return false;
            out += read;
            count -= read;
        }
        return true;
    }

private:
    HANDLE file_;
    uint64_t size_;
};

// One pass over the structures of a compound file. Each walk marks the
// sectors (or directory entries) it visits, so a second visit -- a cycle, or
// two chains sharing a sector -- ends it with a failure, and no walk takes
// more steps than the file holds sectors. Only the header, the DIFAT, the FAT,
// the directory and the mini FAT are read, each sector once: the streams'
// contents are not needed to follow their chains.
class ImageWalk {
public:
    explicit ImageWalk(ImageSource& source) : source_(source) {}

    // The part of the file that a failure concerns (a chain or a sector
    // list), or null when the reason names it.
    const char* Subject() const { return subject_; }

    // The file's bytes could not be read (not damage of the file).
    bool Unreadable() const { return unreadable_; }

    // Null when the image is sound, otherwise what is wrong. Running out of
    // memory anywhere in the walk ends it here, with "out of memory".
    const char* Run()
    {
        try {
            const char* problem = ReadHeader();
            if (problem == nullptr) problem = ReadFat();
            if (problem == nullptr) problem = ReadDirectory();
            if (problem == nullptr) problem = ReadMiniStream();
            if (problem == nullptr) problem = WalkTree();
            return problem;
        } catch (const std::bad_alloc&) {
            subject_ = nullptr;
            return "out of memory";
        }
    }

private:
    static constexpr const char* kUnreadable = "the file cannot be read";

    const char* ReadHeader()
    {
        if (source_.Size() < kHeaderSize) return "the file is shorter than a compound file header";
        if (!source_.Read(0, header_, kHeaderSize)) return Unread();
        const ByteView header(header_, kHeaderSize);
        for (size_t i = 0; i < sizeof kSignature; ++i) {
            if (header_[i] != kSignature[i]) return "the compound file signature is missing";
        }
        uint16_t byteOrder = 0, major = 0, shift = 0, miniShift = 0;
        uint32_t cutoff = 0;
        header.U16(Hdr::kByteOrder, byteOrder);
        header.U16(Hdr::kMajorVersion, major);
        header.U16(Hdr::kSectorShift, shift);
        header.U16(Hdr::kMiniSectorShift, miniShift);
        header.U32(Hdr::kMiniStreamCutoffSize, cutoff);
        if (byteOrder != 0xFFFE) return "the header's byte order mark is wrong";
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
            return "the header names an unknown version or sector size";
        }
        if (miniShift != 6 || cutoff != kMiniStreamCutoff) return "the header's mini stream fields are wrong";
        version4_ = major == 4;
        sectorSize_ = size_t(1) << shift;
        if (source_.Size() < sectorSize_) return "the file is shorter than its header sector";
        // Only whole sectors count: a chain into a cut-off last sector is damage.
        sectorCount_ = static_cast<size_t>((source_.Size() - sectorSize_) / sectorSize_);
        sector_.resize(sectorSize_);
        return nullptr;
    }

    // Collects the FAT sectors from the header and the DIFAT chain, then the
    // FAT entries of every sector the file holds.
    const char* ReadFat()
    {
        uint32_t fatCount = 0;
        const ByteView header(header_, kHeaderSize);
        header.U32(Hdr::kFatSectorCount, fatCount);
        if (fatCount == 0 || fatCount > sectorCount_) return "the FAT sector count does not fit the file";
        sectorOwned_.assign(sectorCount_, 0);

        const char* problem = nullptr;
        std::vector<uint32_t> fatSectors;
        fatSectors.reserve(fatCount);
        for (size_t i = 0; i < kHeaderFatEntries && fatSectors.size() < fatCount; ++i) {
            const uint32_t sector = LoadU32(header_ + Hdr::kFatSectors + 4 * i);
            if ((problem = ClaimSector(sector, "a FAT sector")) != nullptr) return problem;
            fatSectors.push_back(sector);
        }
        const size_t perSector = sectorSize_ / 4;
        uint32_t difat = 0;
        header.U32(Hdr::kFirstDifatSector, difat);
        while (fatSectors.size() < fatCount) {
            if ((problem = ClaimSector(difat, "the DIFAT chain")) != nullptr) return problem;
            if (!ReadSector(difat)) return Unread();
            for (size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i) {
                const uint32_t sector = LoadU32(sector_.data() + 4 * i);
                if ((problem = ClaimSector(sector, "a FAT sector")) != nullptr) return problem;
                fatSectors.push_back(sector);
            }
            difat = LoadU32(sector_.data() + 4 * (perSector - 1));
        }

        // Sectors past the last FAT entry cannot be in any chain.
        const size_t entries = fatSectors.size() * perSector;
        fatEntryCount_ = entries < sectorCount_ ? entries : sectorCount_;
        return ReadTable(fatSectors, fatEntryCount_, fat_);
    }

    const char* ReadDirectory()
    {
        uint32_t first = 0;
        ByteView(header_, kHeaderSize).U32(Hdr::kFirstDirectorySector, first);
        std::vector<uint32_t> sectors;
        const char* problem = WalkChain(first, fat_, fatEntryCount_, sectorOwned_, &sectors, "the directory chain");
        if (problem != nullptr) return problem;
        if (sectors.empty()) return "the directory is empty";
        entryCount_ = sectors.size() * (sectorSize_ / kEntrySize);
        directory_.resize(sectors.size() * sectorSize_);
        for (size_t i = 0; i < sectors.size(); ++i) {
            if (!source_.Read(SectorOffset(sectors[i]), directory_.data() + i * sectorSize_, sectorSize_)) {
                return Unread();
            }
        }
        uint8_t type = 0;
        Entry(0, Dir::kType, type);
        if (type != kTypeRoot) return "the first directory entry is not the root";
        return nullptr;
    }

    // The root entry's chain holds the mini stream; the mini FAT describes
    // its 64-byte sectors.
    const char* ReadMiniStream()
    {
        const uint64_t rootSize = StreamSize(0);
        uint32_t rootStart = 0;
        EntryU32(0, Dir::kStartSector, rootStart);
        std::vector<uint32_t> container;
        const char* problem = rootSize == 0 ? nullptr
                                            : WalkChain(rootStart, fat_, fatEntryCount_, sectorOwned_, &container,
                                                        "the mini stream chain");
        if (problem != nullptr) return problem;
        const uint64_t capacity = uint64_t(container.size()) * sectorSize_;
        if (rootSize > capacity) return "the mini stream is longer than its chain";
        miniSectorCount_ = static_cast<size_t>((rootSize + kMiniSectorSize - 1) / kMiniSectorSize);

        uint32_t firstMiniFat = 0;
        ByteView(header_, kHeaderSize).U32(Hdr::kFirstMiniFatSector, firstMiniFat);
        std::vector<uint32_t> miniFatSectors;
        if ((problem = WalkChain(firstMiniFat, fat_, fatEntryCount_, sectorOwned_, &miniFatSectors,
                                 "the mini FAT chain")) != nullptr) {
            return problem;
        }
        const size_t entries = miniFatSectors.size() * (sectorSize_ / 4);
        miniFatEntryCount_ = entries < miniSectorCount_ ? entries : miniSectorCount_;
        if ((problem = ReadTable(miniFatSectors, miniFatEntryCount_, miniFat_)) != nullptr) return problem;
        miniOwned_.assign(miniSectorCount_, 0);
        return nullptr;
    }

    // The first count entries of an allocation table held in sectors.
    const char* ReadTable(const std::vector<uint32_t>& sectors, size_t count, std::vector<uint32_t>& table)
    {
        const size_t perSector = sectorSize_ / 4;
        table.resize(count);
        for (size_t s = 0; s < count; s += perSector) {
            if (!ReadSector(sectors[s / perSector])) return Unread();
            const size_t here = count - s < perSector ? count - s : perSector;
            for (size_t i = 0; i < here; ++i) {
                table[s + i] = LoadU32(sector_.data() + 4 * i);
            }
        }
        return nullptr;
    }
    // Walks the red-black tree from the root's child: every index in range,
    // every entry in use reached exactly once, and every stream's size held by
    // its chain.
    const char* WalkTree()
    {
        std::vector<uint8_t> reached;
        std::vector<uint32_t> pending;
        reached.assign(entryCount_, 0);
        pending.reserve(64);
        reached[0] = 1;
        uint32_t child = kNoEntry;
        EntryU32(0, Dir::kChild, child);
        pending.push_back(child);
        while (!pending.empty()) {
            const uint32_t index = pending.back();
            pending.pop_back();
            if (index == kNoEntry) continue;
            if (index >= entryCount_) return "a directory entry's child or sibling index is out of range";
            if (reached[index] != 0) return "a directory entry is reached twice";
            reached[index] = 1;
            uint8_t type = 0;
            uint32_t left = kNoEntry, right = kNoEntry;
            Entry(index, Dir::kType, type);
            EntryU32(index, Dir::kLeftSibling, left);
            EntryU32(index, Dir::kRightSibling, right);
            EntryU32(index, Dir::kChild, child);
            if (type != kTypeStorage && type != kTypeStream) return "the directory tree reaches an unused entry";
            pending.push_back(left);
            pending.push_back(right);
            if (type == kTypeStorage) pending.push_back(child);
            if (type == kTypeStream) {
                if (child != kNoEntry) return "a stream entry has a child";
                const char* problem = CheckStream(index);
                if (problem != nullptr) return problem;
            }
        }
        // An entry in use that the tree does not reach is damage as well.
        for (size_t index = 1; index < entryCount_; ++index) {
            uint8_t type = 0;
            Entry(index, Dir::kType, type);
            if (reached[index] == 0 && type != 0) return "a directory entry in use is not in the tree";
        }
        return nullptr;
    }

    const char* CheckStream(size_t index)
    {
        const uint64_t size = StreamSize(index);
        if (size == 0) return nullptr;
        uint32_t start = 0;
        EntryU32(index, Dir::kStartSector, start);
        std::vector<uint32_t> chain;
        const char* problem = nullptr;
        uint64_t capacity = 0;
        if (size < kMiniStreamCutoff) {
            problem = WalkChain(start, miniFat_, miniFatEntryCount_, miniOwned_, &chain, "a stream's mini chain");
            capacity = uint64_t(chain.size()) * kMiniSectorSize;
        } else {
            problem = WalkChain(start, fat_, fatEntryCount_, sectorOwned_, &chain, "a stream's chain");
            capacity = uint64_t(chain.size()) * sectorSize_;
        }
        if (problem != nullptr) return problem;
        return size > capacity ? "a stream is longer than its chain" : nullptr;
    }

    // Follows a chain of table from start to its end marker, marking each
    // sector in owned; sectors (when given) receives the chain.
    const char* WalkChain(uint32_t start, const std::vector<uint32_t>& table, size_t count,
                          std::vector<uint8_t>& owned, std::vector<uint32_t>* sectors, const char* what)
    {
        subject_ = what;
        for (uint32_t sector = start; sector != kEndOfChain; sector = table[sector]) {
            if (sector >= count) return "leaves the file or its allocation table";
            if (owned[sector] != 0) return "loops or shares a sector with another chain";
            owned[sector] = 1;
            if (sectors != nullptr) sectors->push_back(sector);
        }
        subject_ = nullptr;
        return nullptr;
    }

    const char* ClaimSector(uint32_t sector, const char* what)
    {
        subject_ = what;
        if (sector >= sectorCount_) return "lies outside the file";
        if (sectorOwned_[sector] != 0) return "is listed twice or shares a sector";
        sectorOwned_[sector] = 1;
        subject_ = nullptr;
        return nullptr;
    }

    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t(sector) + 1) * sectorSize_; }

    // Reads a sector (in the file, as every claimed or walked one is) into sector_.
    bool ReadSector(uint32_t sector) { return source_.Read(SectorOffset(sector), sector_.data(), sectorSize_); }

    const char* Unread()
    {
        subject_ = nullptr;
        unreadable_ = true;
        return kUnreadable;
    }

    void Entry(size_t index, size_t field, uint8_t& out) const
    {
        ByteView(directory_).U8(index * kEntrySize + field, out);
    }
    void EntryU32(size_t index, size_t field, uint32_t& out) const
    {
        ByteView(directory_).U32(index * kEntrySize + field, out);
    }

    // Files with 512-byte sectors keep only the low half of the size: the
    // high half may hold anything.
    uint64_t StreamSize(size_t index) const
    {
        uint32_t low = 0, high = 0;
        EntryU32(index, Dir::kSizeLow, low);
        if (version4_) EntryU32(index, Dir::kSizeHigh, high);
        return (uint64_t(high) << 32) | low;
    }

    ImageSource& source_;
    uint8_t header_[kHeaderSize] = {};
    std::vector<uint8_t> sector_; // the sector read last
    // What a failing chain walk or sector claim was about, or null.
    const char* subject_ = nullptr;
    bool unreadable_ = false;
    bool version4_ = false;
    size_t sectorSize_ = 0;
    size_t sectorCount_ = 0;
    std::vector<uint8_t> sectorOwned_;
    std::vector<uint32_t> fat_;
    size_t fatEntryCount_ = 0;
    std::vector<uint8_t> directory_; // the directory's sectors in chain order
    size_t entryCount_ = 0;
    std::vector<uint32_t> miniFat_;
    size_t miniFatEntryCount_ = 0;
    size_t miniSectorCount_ = 0;
    std::vector<uint8_t> miniOwned_;
};

} // namespace

bool CompoundFileCheck::Fail(const char* what)
{
    try {
        problem_ = what;
    } catch (const std::bad_alloc&) {
        problem_.clear();
    }
    return false;
}

bool CompoundFileCheck::Conclude(const char* problem, const char* subject, bool unreadable)
{
    if (problem == nullptr) return true;
    Fail(problem);
    damaged_ = !unreadable;
    if (subject != nullptr) {
        try {
            problem_ = std::string(subject) + " " + problem_;
        } catch (const std::bad_alloc&) {
        }
    }
    return false;
}

bool CompoundFileCheck::CheckBytes(const uint8_t* data, size_t size)
{
    problem_.clear();
    damaged_ = false;
    if (data == nullptr && size != 0) return Fail("no data");
    MemorySource source(data, size);
    ImageWalk walk(source);
    const char* problem = walk.Run();
    return Conclude(problem, walk.Subject(), walk.Unreadable());
}

bool CompoundFileCheck::CheckFile(const std::wstring& path)
{
    problem_.clear();
    damaged_ = false;
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Fail("the file cannot be opened for reading");
    return CheckOpenFile(file.get());
}

bool CompoundFileCheck::CheckOpenFile(HANDLE file)
{
    problem_.clear();
    damaged_ = false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size))
        return Fail("the file's size cannot be read");
    // A compound file addresses at most 2^32 sectors of 4096 bytes; the
    // check's tables take a few bytes per sector of the file, so a 32-bit
    // process takes what it can address.
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > static_cast<uint64_t>(SIZE_MAX / 2)) {
        return Fail("the file is too large to check");
    }
    FileSource source(file, static_cast<uint64_t>(size.QuadPart));
    ImageWalk walk(source);
    const char* problem = walk.Run();
    return Conclude(problem, walk.Subject(), walk.Unreadable());
}

bool CompoundFileCheck::CheckFileAndLog(const std::wstring& path, long code)
{
    return Logged(CheckFile(path), path, code);
}

bool CompoundFileCheck::CheckOpenFileAndLog(HANDLE file, const std::wstring& path, long code)
{
    return Logged(CheckOpenFile(file), path, code);
}

bool CompoundFileCheck::Logged(bool checked, const std::wstring& path, long code)
{
    if (checked)
        return true;
    try {
        const std::string line = "The compound file " + WideToUtf8(path) +
                                 (damaged_ ? " is refused: " : " cannot be checked: ") + problem_ + ".";
        TkSSLog_Error_S("CompoundFileCheck", __LINE__, line.c_str(), code);
    } catch (const std::bad_alloc&) {
        TkSSLog_Error_S("CompoundFileCheck", __LINE__, problem_.c_str(), code);
    }
    return false;
}

} // namespace cu
