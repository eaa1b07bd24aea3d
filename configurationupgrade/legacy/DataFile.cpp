#include "configurationupgrade/legacy/DataFile.h"

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/CVOpen.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstring>

namespace cu {

namespace L = DataFileLayout;

namespace {

// Source units and lines of the logged failures.
constexpr const char* kUnitCreate = "create";
constexpr const char* kUnitOpen = "dopen";
constexpr const char* kUnitLength = "getlen";

// These numbers go to the log as the place of a failure. They are constants, so moving code here
// does not change what is logged, unlike the __LINE__ values handed to CV_OPEN.
constexpr long kLineCreateFailed = 43;
constexpr long kLineCreateNoMemory = 49;
constexpr long kLineCreateHeaderWrite = 64;
constexpr long kLineCreateDirectoryWrite = 76;
constexpr long kLineCreateClose = 96;

constexpr long kLineOpenMode = 41;
constexpr long kLineOpenShortHeader = 66;
constexpr long kLineOpenMagic = 74;
constexpr long kLineOpenVersion = 83;
constexpr long kLineOpenDirectoryInHeader = 88;
constexpr long kLineOpenNoMemory = 104;
constexpr long kLineOpenSeek = 112;
constexpr long kLineOpenShortDirectory = 124;

constexpr long kLineLengthZeroOffset = 20;
constexpr long kLineLengthSeek = 26;
constexpr long kLineLengthRead = 34;
constexpr long kLineLengthShort = 39;
constexpr long kLineLengthOutside = 44;

// Blocks of 4 KB kept per open file (1 MB at most).
constexpr size_t kCacheSlots = 256;

// On 64-bit Windows long has 32 bits, so this keeps only the low half of the handle; the result is
// used for log entries alone.
long HandleArea(HANDLE handle) { return static_cast<long>(reinterpret_cast<intptr_t>(handle)); }

bool SeekTo(HANDLE file, uint64_t offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
}

// Reads up to size bytes in pieces of at most 32767 bytes; *got receives the
// bytes read. False when a read call fails (a short read at the end of the
// file is not a failure here: the caller compares *got).
bool ReadPieces(HANDLE file, void* buffer, size_t size, size_t* got)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    *got = 0;
    while (*got < size) {
        const size_t remaining = size - *got;
        // Example: a request for 70000 bytes becomes pieces of 32767, 32767 and 4466 bytes.
        const DWORD piece = static_cast<DWORD>(remaining < L::kMaxPiece ? remaining : L::kMaxPiece);
        DWORD read = 0;
        if (!::ReadFile(file, p + *got, piece, &read, nullptr)) {
            return false;
        }
        *got += read;
        // Fewer bytes than asked for means the end of the file. Without this exit the loop would
        // go on reading 0 bytes and not end.
        if (read < piece) {
            break;
        }
    }
    return true;
}

bool ReadExactly(HANDLE file, void* buffer, size_t size)
{
    size_t got = 0;
    return ReadPieces(file, buffer, size, &got) && got == size;
}

// The cache's reader of missing blocks: context is the file's handle.
bool ReadBlock(void* context, uint64_t offset, void* data, size_t count, size_t* got)
{
    *got = 0;
    return SeekTo(static_cast<HANDLE>(context), offset) && ReadPieces(static_cast<HANDLE>(context), data, count, got);
}

// Up to size bytes at offset, through the file's cache; *got as ReadPieces.
bool ReadAt(DataFile& file, uint64_t offset, void* buffer, size_t size, size_t* got)
{
    return file.cache.Read(offset, buffer, size, got, &ReadBlock, file.file.get());
}

// What a write at offset did to the blocks kept: the bytes written, or, when
// it failed part way, bytes that are no longer known.
void NoteWrite(DataFile& file, uint64_t offset, const void* data, size_t size, bool written)
{
    if (written) {
        file.cache.Written(offset, data, size);
    } else {
        file.cache.Clear();
    }
}

// Unlike ReadPieces, a short piece is a failure here. A size of 0 succeeds without touching data,
// which is why dappend and drewrite may pass a null pointer for an empty record.
bool WritePieces(HANDLE file, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const size_t remaining = size - done;
        const DWORD piece = static_cast<DWORD>(remaining < L::kMaxPiece ? remaining : L::kMaxPiece);
        DWORD written = 0;
        if (!::WriteFile(file, p + done, piece, &written, nullptr) || written != piece) {
            return false;
        }
        done += written;
    }
    return true;
}

bool FileSize(HANDLE file, uint64_t* size)
{
    LARGE_INTEGER value;
    if (!::GetFileSizeEx(file, &value) || value.QuadPart < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

void EncodeHeader(const DataFileHeader& header, uint8_t* out)
{
    StoreU16(out + L::kMagic, header.magic);
    StoreU16(out + L::kVersion, header.version);
    StoreU32(out + L::kEntryCount, header.entryCount);
    StoreU32(out + L::kLargestLength, header.largestLength);
    StoreU32(out + L::kRecordCount, header.recordCount);
    StoreU32(out + L::kLinkCount, header.linkCount);
    StoreU32(out + L::kDirectoryOffset, header.directoryOffset);
    StoreU32(out + L::kWastedBytes, header.wastedBytes);
}

// Only unpacks the fields; dopen judges whether their values are acceptable.
DataFileHeader DecodeHeader(const uint8_t* in)
{
    DataFileHeader header;
    header.magic = LoadU16(in + L::kMagic);
    header.version = LoadU16(in + L::kVersion);
    header.entryCount = LoadU32(in + L::kEntryCount);
    header.largestLength = LoadU32(in + L::kLargestLength);
    header.recordCount = LoadU32(in + L::kRecordCount);
    header.linkCount = LoadU32(in + L::kLinkCount);
    header.directoryOffset = LoadU32(in + L::kDirectoryOffset);
    header.wastedBytes = LoadU32(in + L::kWastedBytes);
    return header;
}

bool EntryInRange(const DataFile& file, int32_t entry)
{
    // The sign is tested before the cast, because a negative entry would turn into a large
    // unsigned number. A DataFile without a loaded directory has no entry in range.
    return file.directory && entry >= 0 && static_cast<uint32_t>(entry) < file.header.entryCount;
}

// The caller checks the entry with EntryInRange first. Since entries run below entryCount, this
// reaches only the first array of a double directory; the second one is loaded, grown and written
// back but not changed through entries.
uint8_t* EntryAddress(const DataFile& file, int32_t entry)
{
    return file.directory.data() + static_cast<size_t>(entry) * L::kEntrySize;
}

// A record header at offset: its data length and reference count. The record
// must lie inside the data (after the file header, before the end of data).
// Codes: 0; DF_BAD_OFFSET for offset 0; DF_NOT_DATA_FILE when the header
// cannot be read or the record does not fit.
struct RecordHeader {
    uint32_t length = 0;
    uint32_t references = 0;
};

// The reasons are kept apart so that getlen can log each one differently; the directory operations
// reduce them to a code with HeaderFaultCode.
enum class HeaderFault { None, ZeroOffset, Seek, Read, Short, Outside };

HeaderFault ReadRecordHeader(DataFile& file, uint32_t offset, RecordHeader& out, DWORD* bytesRead)
{
    *bytesRead = 0;
    if (offset == 0) {
        return HeaderFault::ZeroOffset;
    }
    uint8_t bytes[L::kRecordHeaderSize] = {};
    size_t got = 0;
    if (file.IsOpen() && file.cache.enabled()) {
        if (!ReadAt(file, offset, bytes, sizeof(bytes), &got)) {
            return HeaderFault::Read;
        }
    } else {
        if (!file.IsOpen() || !SeekTo(file.file.get(), offset)) {
            return HeaderFault::Seek;
        }
        if (!ReadPieces(file.file.get(), bytes, sizeof(bytes), &got)) {
            return HeaderFault::Read;
        }
    }
    *bytesRead = static_cast<DWORD>(got);
    if (got != sizeof(bytes)) {
        return HeaderFault::Short;
    }
    out.length = LoadU32(bytes + L::kRecordLength);
    out.references = LoadU32(bytes + L::kRecordReferences);
    const uint64_t end = static_cast<uint64_t>(offset) + L::kRecordHeaderSize + out.length;
    if (offset < L::kHeaderSize || end > file.endOfData) {
        return HeaderFault::Outside;
    }
    return HeaderFault::None;
}

int HeaderFaultCode(HeaderFault fault)
{
    return fault == HeaderFault::None ? DF_OK : (fault == HeaderFault::ZeroOffset ? DF_BAD_OFFSET : DF_NOT_DATA_FILE);
}

bool WriteRecordHeader(DataFile& file, uint32_t offset, const RecordHeader& header)
{
    uint8_t bytes[L::kRecordHeaderSize];
    StoreU32(bytes + L::kRecordLength, header.length);
    StoreU32(bytes + L::kRecordReferences, header.references);
    const bool written = SeekTo(file.file.get(), offset) && WritePieces(file.file.get(), bytes, sizeof(bytes));
    NoteWrite(file, offset, bytes, sizeof(bytes), written);
    return written;
}

// The record header at offset, as a code of the directory operations.
int LoadRecordHeader(DataFile& file, uint32_t offset, RecordHeader& header)
{
    DWORD got = 0;
    return HeaderFaultCode(ReadRecordHeader(file, offset, header, &got));
}

// Raises (or lowers, not below 0) the reference count of the record at offset.
int StepReferences(DataFile& file, uint32_t offset, bool raise)
{
    RecordHeader header;
    const int code = LoadRecordHeader(file, offset, header);
    if (code != DF_OK) {
        return code;
    }
    // Lowering a count that is already 0 is no error: the header is written back unchanged and the
    // answer is DF_OK. The new count is on disk at once, while the directory entry that belongs to
    // it waits for dclose.
    if (raise) {
        ++header.references;
    } else if (header.references > 0) {
        --header.references;
    }
    return WriteRecordHeader(file, offset, header) ? DF_OK : DF_IO_ERROR;
}

// The checks every change of a directory entry starts with.
int CheckEntryChange(const DataFile& file, int32_t entry)
{
    if (!file.IsWritable()) {
        return DF_NOT_WRITABLE;
    }
    return EntryInRange(file, entry) ? DF_OK : DF_OUT_OF_RANGE;
}

// Every refusal in dopen after the file was opened ends here. The DataFile is reset first, so the
// caller does not receive a half-loaded one; path stays usable because it is the caller's text and
// not part of file.
int OpenFailure(DataFile& file, const char* path, long line, int code)
{
    file = DataFile();
    return static_cast<int>(TkSSLog_Error_S(kUnitOpen, line, path, code));
}

} // namespace

bool DataFile::HasDoubleDirectory() const { return header.magic == L::kMagicDouble; }

uint32_t DataFile::DirectorySize() const
{
    // A file with the double magic carries two arrays of entryCount entries, one after the other.
    return header.entryCount * static_cast<uint32_t>(L::kEntrySize) * (HasDoubleDirectory() ? 2u : 1u);
}

int create(const char* path, uint32_t entries)
{
    // Refused before anything is allocated or created, and without a log entry.
    if (entries > L::kMaxEntries) {
        return DF_TOO_MANY_ENTRIES;
    }
    const char* name = path != nullptr ? path : "";
    // The directory is allocated before the file is touched, so that a failure
    // (0 entries included) does not leave a truncated file in place of one that
    // existed.
    MemoryBlock directory;
    if (!directory.Allocate(static_cast<SIZE_T>(entries) * L::kEntrySize)) {
        return static_cast<int>(TkSSLog_Error_S(kUnitCreate, kLineCreateNoMemory, name, DF_NO_MEMORY));
    }
    // A zero offset is what dfindfree and dlink take for a free entry, so a new directory consists
    // of free entries.
    std::memset(directory.data(), 0, directory.size());

    UniqueFile file;
    CvErrorInfo error;
    if (path == nullptr || CV_OPEN(Utf8ToWide(path).c_str(), CV_OPEN_CREATE, &error, file.put(), kUnitCreate,
                                   __LINE__) != 0) {
        file.release();
        return static_cast<int>(TkSSLog_Error_S(kUnitCreate, kLineCreateFailed, name, DF_CREATE_FAILED));
    }

    DataFileHeader header;
    header.magic = L::kMagicSingle;
    header.version = L::kCreatedVersion;
    header.entryCount = entries;
    // There are no records yet, so the directory follows the header directly. After dopen this
    // offset becomes endOfData, and the first appended record is written over the stored
    // directory, which then exists only in memory until dclose.
    header.directoryOffset = static_cast<uint32_t>(L::kHeaderSize);
    uint8_t bytes[L::kHeaderSize] = {};
    EncodeHeader(header, bytes);
    // From here on a failure leaves an incomplete file behind; nothing in this function deletes
    // it.
    if (!WritePieces(file.get(), bytes, sizeof(bytes))) {
        TkSSLog_Error_S(kUnitCreate, kLineCreateHeaderWrite, name, -1);
        return DF_IO_ERROR;
    }
    if (!WritePieces(file.get(), directory.data(), directory.size())) {
        TkSSLog_Error_S(kUnitCreate, kLineCreateDirectoryWrite, name, -1);
        return DF_IO_ERROR;
    }
    // Closed explicitly rather than by the destructor, so that a failing close reaches the caller
    // as DF_CLOSE_FAILED.
    if (!file.reset()) {
        return static_cast<int>(TkSSLog_Error_S(kUnitCreate, kLineCreateClose, name, DF_CLOSE_FAILED));
    }
    return DF_OK;
}

int dopen(const char* path, DataFile& file, int mode)
{
    file = DataFile();
    const char* name = path != nullptr ? path : "";
    int openMode = 0;
    if (mode == DF_MODE_READ) {
        openMode = CV_OPEN_READ;
    } else if (mode == DF_MODE_READWRITE) {
        openMode = CV_OPEN_READWRITE;
    } else {
        return static_cast<int>(TkSSLog_Error_S(kUnitOpen, kLineOpenMode, name, DF_INVALID_MODE));
    }
    file.openMode = static_cast<uint16_t>(mode);

    CvErrorInfo error;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool sharesWriting = false;
    if (path == nullptr ||
        CV_OPEN(Utf8ToWide(path).c_str(), openMode, &error, &handle, kUnitOpen, __LINE__, &sharesWriting) != 0) {
        file = DataFile();
        return error.platformError == ERROR_SHARING_VIOLATION ? DF_SHARING_VIOLATION : DF_OPEN_FAILED;
    }
    file.file.reset(handle);

    uint8_t bytes[L::kHeaderSize] = {};
    if (!ReadExactly(file.file.get(), bytes, sizeof(bytes))) {
        return OpenFailure(file, name, kLineOpenShortHeader, DF_IO_ERROR);
    }
    file.header = DecodeHeader(bytes);
    if (file.header.magic != L::kMagicSingle && file.header.magic != L::kMagicDouble) {
        return OpenFailure(file, name, kLineOpenMagic, DF_NOT_DATA_FILE);
    }
    if (file.header.version < L::kMinVersion || file.header.version > L::kMaxVersion) {
        return OpenFailure(file, name, kLineOpenVersion, DF_NOT_DATA_FILE);
    }
    // Records are appended at the directory offset: one inside the header would
    // overwrite it.
    if (file.header.directoryOffset < L::kHeaderSize) {
        return OpenFailure(file, name, kLineOpenDirectoryInHeader, DF_NOT_DATA_FILE);
    }
    if (file.header.entryCount == 0) {
        return OpenFailure(file, name, kLineOpenNoMemory, DF_NO_MEMORY);
    }
    // A directory that reaches past the end of the file cannot be read whole; it
    // is refused before any memory is asked for it.
    const uint64_t directoryBytes = static_cast<uint64_t>(file.header.entryCount) * L::kEntrySize *
                                    (file.HasDoubleDirectory() ? 2u : 1u);
    uint64_t fileSize = 0;
    if (!FileSize(file.file.get(), &fileSize) || file.header.directoryOffset + directoryBytes > fileSize) {
        return OpenFailure(file, name, kLineOpenShortDirectory, DF_IO_ERROR);
    }
    if (!file.directory.Allocate(static_cast<SIZE_T>(directoryBytes))) {
        return OpenFailure(file, name, kLineOpenNoMemory, DF_NO_MEMORY);
    }
    if (!SeekTo(file.file.get(), file.header.directoryOffset)) {
        return OpenFailure(file, name, kLineOpenSeek, DF_IO_ERROR);
    }
    if (!ReadExactly(file.file.get(), file.directory.data(), file.directory.size())) {
        return OpenFailure(file, name, kLineOpenShortDirectory, DF_IO_ERROR);
    }
    file.endOfData = file.header.directoryOffset;
    file.modified = 0;
    // A file that another may write while it is open is read as it is each time.
    if (!sharesWriting) {
        file.cache = BlockReadCache(kCacheSlots);
    }
    return DF_OK;
}

int dclose(DataFile& file)
{
    if (!file.IsOpen()) {
        file = DataFile();
        return DF_CLOSE_FAILED;
    }
    int result = DF_OK;
    if (file.IsWritable() && file.modified != 0) {
        file.header.directoryOffset = file.endOfData;
        uint8_t bytes[L::kHeaderSize] = {};
        EncodeHeader(file.header, bytes);
        if (!SeekTo(file.file.get(), 0) || !WritePieces(file.file.get(), bytes, sizeof(bytes)) ||
            !SeekTo(file.file.get(), file.endOfData) ||
            !WritePieces(file.file.get(), file.directory.data(), file.DirectorySize())) {
            result = DF_IO_ERROR;
        }
        file.cache.Clear();
    }
    file.directory.Free();
    if (!file.file.reset() && result == DF_OK) {
        result = DF_CLOSE_FAILED;
    }
    file = DataFile();
    return result;
}

// An answer of 0 is ambiguous: a record without data gives it silently, a failure gives it
// together with a log entry.
uint32_t getlen(DataFile& file, uint32_t offset)
{
    RecordHeader header;
    DWORD got = 0;
    switch (ReadRecordHeader(file, offset, header, &got)) {
    case HeaderFault::None:
        return header.length;
    case HeaderFault::ZeroOffset:
        TkSSLog_Error(kUnitLength, kLineLengthZeroOffset, 0, 0);
        return 0;
    case HeaderFault::Seek:
        TkSSLog_Error(kUnitLength, kLineLengthSeek, HandleArea(file.file.get()), static_cast<long>(offset));
        return 0;
    case HeaderFault::Read:
        TkSSLog_Error(kUnitLength, kLineLengthRead, HandleArea(file.file.get()), -1);
        return 0;
    case HeaderFault::Short:
        TkSSLog_Error(kUnitLength, kLineLengthShort, static_cast<long>(L::kRecordHeaderSize), static_cast<long>(got));
        return 0;
    case HeaderFault::Outside:
        TkSSLog_Error(kUnitLength, kLineLengthOutside, static_cast<long>(offset), static_cast<long>(header.length));
        return 0;
    }
    return 0;
}

uint32_t dread(DataFile& file, uint32_t offset, void* buffer, uint32_t size, uint32_t* recordLength)
{
    if (recordLength != nullptr) {
        *recordLength = 0;
    }
    RecordHeader header;
    DWORD got = 0;
    if (buffer == nullptr || ReadRecordHeader(file, offset, header, &got) != HeaderFault::None) {
        return 0;
    }
    if (recordLength != nullptr) {
        *recordLength = header.length;
    }
    const uint32_t wanted = header.length < size ? header.length : size;
    if (wanted == 0) {
        return 0;
    }
    if (file.cache.enabled()) {
        size_t read = 0;
        if (!ReadAt(file, static_cast<uint64_t>(offset) + L::kRecordHeaderSize, buffer, wanted, &read) ||
            read != wanted) {
            return 0;
        }
    } else if (!ReadExactly(file.file.get(), buffer, wanted)) {
        return 0;
    }
    return wanted;
}

uint32_t dappend(DataFile& file, const void* data, uint32_t length)
{
    if (!file.IsWritable() || (data == nullptr && length != 0)) {
        return 0;
    }
    const uint64_t end = static_cast<uint64_t>(file.endOfData) + L::kRecordHeaderSize + length;
    if (end > 0xFFFFFFFFull) {
        return 0;
    }
    const uint32_t offset = file.endOfData;
    RecordHeader header;
    header.length = length;
    if (!WriteRecordHeader(file, offset, header)) {
        return 0;
    }
    const bool written = WritePieces(file.file.get(), data, length);
    NoteWrite(file, static_cast<uint64_t>(offset) + L::kRecordHeaderSize, data, length, written);
    if (!written) {
        return 0;
    }
    file.endOfData = static_cast<uint32_t>(end);
    if (length > file.header.largestLength) {
        file.header.largestLength = length;
    }
    ++file.header.recordCount;
    file.modified = 1;
    return offset;
}

uint32_t drewrite(DataFile& file, uint32_t offset, const void* data, uint32_t length)
{
    if (!file.IsWritable() || (data == nullptr && length != 0)) {
        return 0;
    }
    RecordHeader old;
    DWORD got = 0;
    if (ReadRecordHeader(file, offset, old, &got) != HeaderFault::None) {
        return 0;
    }
    uint32_t result = offset;
    if (length <= old.length) {
        const uint64_t at = static_cast<uint64_t>(offset) + L::kRecordHeaderSize;
        const bool written = SeekTo(file.file.get(), at) && WritePieces(file.file.get(), data, length);
        NoteWrite(file, at, data, length, written);
        if (!written) {
            return 0;
        }
        file.header.wastedBytes += old.length - length;
    } else {
        result = dappend(file, data, length);
        if (result == 0) {
            return 0;
        }
        // Replacing a record does not make one more record.
        --file.header.recordCount;
        file.header.wastedBytes += old.length;
    }
    if (length != old.length) {
        RecordHeader header;
        header.length = length;
        header.references = old.references;
        if (!WriteRecordHeader(file, result, header)) {
            return 0;
        }
    }
    file.modified = 1;
    return result;
}

// Points a free entry at a record and counts the reference. Several entries may point at the same
// record, each adding one to its count.
int dlink(DataFile& file, int32_t entry, uint32_t offset)
{
    int code = CheckEntryChange(file, entry);
    if (code != DF_OK) {
        return code;
    }
    if (offset == 0) {
        return DF_BAD_OFFSET;
    }
    if (LoadU32(EntryAddress(file, entry)) != 0) {
        return DF_ENTRY_IN_USE;
    }
    // The count is raised before the entry is stored, so if the record cannot be read or written
    // the entry stays free and linkCount is unchanged.
    code = StepReferences(file, offset, true);
    if (code != DF_OK) {
        return code;
    }
    StoreU32(EntryAddress(file, entry), offset);
    ++file.header.linkCount;
    file.modified = 1;
    return DF_OK;
}

// The reverse of dlink. The record stays in the file even when its count drops to 0; drelease then
// accounts for it as given up.
int dunlink(DataFile& file, int32_t entry)
{
    int code = CheckEntryChange(file, entry);
    if (code != DF_OK) {
        return code;
    }
    const uint32_t offset = LoadU32(EntryAddress(file, entry));
    if (offset == 0) {
        return DF_ENTRY_EMPTY;
    }
    // Done before the entry is cleared: on failure the entry still points at the record.
    code = StepReferences(file, offset, false);
    if (code != DF_OK) {
        return code;
    }
    StoreU32(EntryAddress(file, entry), 0);
    if (file.header.linkCount > 0) {
        --file.header.linkCount;
    }
    file.modified = 1;
    return DF_OK;
}

// Changes only the counters in the file header; the record's bytes stay where they are and its
// space is not used again by dappend. Nothing on the record marks it as released, so this is to be
// called once per record.
int drelease(DataFile& file, uint32_t offset)
{
    if (!file.IsWritable()) {
        return DF_NOT_WRITABLE;
    }
    RecordHeader header;
    const int code = LoadRecordHeader(file, offset, header);
    if (code != DF_OK) {
        return code;
    }
    // A record that entries still point at, by its own count, is refused; each of them needs a
    // dunlink first.
    if (header.references != 0) {
        return DF_RECORD_REFERENCED;
    }
    file.header.wastedBytes += header.length;
    if (file.header.recordCount > 0) {
        --file.header.recordCount;
    }
    file.modified = 1;
    return DF_OK;
}

// Enlarges the directory in memory only; the larger one reaches the disk with dclose. Existing
// entries keep their numbers, and the added ones are free.
int dgrow(DataFile& file, uint32_t extraEntries)
{
    if (!file.IsWritable()) {
        return DF_NOT_WRITABLE;
    }
    const uint32_t oldCount = file.header.entryCount;
    // extraEntries is tested alone first because the sum has 32 bits: 10 entries plus 0xFFFFFFFF
    // would wrap to 9 and pass the second test.
    if (extraEntries > L::kMaxEntries || oldCount + extraEntries > L::kMaxEntries) {
        return DF_TOO_MANY_ENTRIES;
    }
    const uint32_t newCount = oldCount + extraEntries;
    const uint32_t arrays = file.HasDoubleDirectory() ? 2u : 1u;
    // A new block is filled before the old one goes, so that a failure leaves
    // the open file as it was.
    MemoryBlock grown;
    if (!grown.Allocate(static_cast<SIZE_T>(newCount) * L::kEntrySize * arrays)) {
        return DF_NO_MEMORY;
    }
    std::memset(grown.data(), 0, grown.size());
    const size_t oldArray = static_cast<size_t>(oldCount) * L::kEntrySize;
    const size_t newArray = static_cast<size_t>(newCount) * L::kEntrySize;
    for (uint32_t a = 0; a < arrays; ++a) {
        if (oldArray != 0) {
            // Each array is copied to its own new start. Growing a double directory from 100 to
            // 150 entries moves the second array from position 100 to 150, and the zeroed gap from
            // 100 to 149 becomes the first array's free entries.
            std::memcpy(grown.data() + a * newArray, file.directory.data() + a * oldArray, oldArray);
        }
    }
    file.directory = std::move(grown);
    file.header.entryCount = newCount;
    file.modified = 1;
    return DF_OK;
}

// Answers the lowest free entry, ready to be passed to dlink, or -1 when there is none or no
// directory is loaded. It does not reserve the entry: a second call before dlink finds the same
// one.
int32_t dfindfree(const DataFile& file)
{
    for (uint32_t entry = 0; entry < file.header.entryCount && file.directory; ++entry) {
        // An opened file may have more entries than kMaxEntries, as dopen does not test for that
        // limit; those beyond it are not handed out.
        if (entry >= L::kMaxEntries) {
            return -1;
        }
        if (LoadU32(EntryAddress(file, static_cast<int32_t>(entry))) == 0) {
            return static_cast<int32_t>(entry);
        }
    }
    return -1;
}

// Overwrites an entry whether or not it is in use, and touches neither reference counts nor
// linkCount. That suits a record moved by drewrite, whose count has already been carried over; for
// a new reference dlink is the one that counts.
int dsetentry(DataFile& file, int32_t entry, uint32_t offset)
{
    const int code = CheckEntryChange(file, entry);
    if (code != DF_OK) {
        return code;
    }
    if (offset == 0) {
        return DF_BAD_OFFSET;
    }
    StoreU32(EntryAddress(file, entry), offset);
    file.modified = 1;
    return DF_OK;
}

uint32_t dgetentry(const DataFile& file, int32_t entry)
{
    if (!EntryInRange(file, entry)) {
        // The code is returned in the same unsigned type as an offset, so the caller has to
        // compare the answer with DF_OUT_OF_RANGE before using it as one.
        return DF_OUT_OF_RANGE;
    }
    return LoadU32(EntryAddress(file, entry));
}

// Differs from dgetentry in answering 0 for an entry out of range, so that it looks the same as a
// free one.
uint32_t DirectoryEntry(const DataFile& file, int32_t entry)
{
    return EntryInRange(file, entry) ? LoadU32(EntryAddress(file, entry)) : 0;
}

} // namespace cu
