// The record file engine: a file of a 28-byte header, variable-length records
// and a directory of record offsets (tables.itb and FILTERS.CV are both such
// files). Records are never moved: a record that grows is written anew at the
// end of the data and the space it leaves is counted as wasted. Header and
// directory live in memory while the file is open and reach the disk only in
// dclose, and only when something changed.
//
// Paths are UTF-8. Every operation answers one of the codes of
// RecordFileCodes.h, or as its table says a length, an offset or a count (0 or
// -1 on failure). A record that reaches past the end of the data is refused,
// never read into or past a buffer.
#pragma once

#include "configurationupgrade/legacy/BlockReadCache.h"
#include "configurationupgrade/support/MemoryBlock.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstdint>

namespace cu {

// The 28-byte file header (DataFileLayout).
struct DataFileHeader {
    uint16_t magic = 0;
    uint16_t version = 0;
    uint32_t entryCount = 0;
    uint32_t largestLength = 0;
    uint32_t recordCount = 0;
    uint32_t linkCount = 0;
    uint32_t directoryOffset = 0;
    uint32_t wastedBytes = 0;
};

// Handle of an open data file. Destroying it closes the file without writing
// anything back (dclose writes back).
struct DataFile {
    uint16_t openMode = 0;   // 0 read-only, 1 read/write
    uint16_t modified = 0;   // set by every change; dclose writes back only then
    uint32_t endOfData = 0;  // where the next record goes; the directory offset at open
    UniqueFile file;
    DataFileHeader header;
    // entryCount u32 offsets; for the double-directory variant a second array of
    // entryCount u32 values follows, carried unchanged.
    MemoryBlock directory;
    // The blocks read, while nobody else can write the file: a lookup reads a
    // record's header and then its data, and the same records (a connector's
    // system record) are read again and again, each read a seek and a read.
    BlockReadCache cache;

    bool IsOpen() const { return file.valid(); }
    bool IsWritable() const { return IsOpen() && openMode == 1; }
    bool HasDoubleDirectory() const;
    // Bytes of the directory in memory and on disk.
    uint32_t DirectorySize() const;
};

// Open modes of dopen.
constexpr int DF_MODE_READ = 0;
constexpr int DF_MODE_READWRITE = 1;

// Creates (replacing) a data file with entries empty directory entries; a
// failure leaves an existing file of that name as it was.
[[nodiscard]] int create(const char* path, uint32_t entries);
// Opens a data file: mode DF_MODE_READ or DF_MODE_READWRITE.
[[nodiscard]] int dopen(const char* path, DataFile& file, int mode);
// Writes header and directory back when open for writing and modified, then
// closes. The handle is cleared on every path. Not [[nodiscard]], as
// CloseTableFile: a caller that wrote must look at the answer.
int dclose(DataFile& file);

// Data length of the record at offset, 0 on failure.
uint32_t getlen(DataFile& file, uint32_t offset);
// Reads min(data length, size) bytes of the record at offset into buffer; the
// number of bytes read, 0 on failure. recordLength (optional) receives the
// record's full data length.
uint32_t dread(DataFile& file, uint32_t offset, void* buffer, uint32_t size, uint32_t* recordLength = nullptr);
// Appends a record; its offset, 0 on failure.
uint32_t dappend(DataFile& file, const void* data, uint32_t length);
// Replaces the data of the record at offset: in place when not longer, else as a
// new record at the end. The offset holding the data now, 0 on failure.
uint32_t drewrite(DataFile& file, uint32_t offset, const void* data, uint32_t length);

// Directory entries (numbered from 0).
[[nodiscard]] int dlink(DataFile& file, int32_t entry, uint32_t offset);
[[nodiscard]] int dunlink(DataFile& file, int32_t entry);
[[nodiscard]] int drelease(DataFile& file, uint32_t offset);
[[nodiscard]] int dgrow(DataFile& file, uint32_t extraEntries);
// The first empty entry, -1 when none is left below 32767.
int32_t dfindfree(const DataFile& file);
[[nodiscard]] int dsetentry(DataFile& file, int32_t entry, uint32_t offset);
// The entry's offset; DF_OUT_OF_RANGE (13) for an entry out of range.
uint32_t dgetentry(const DataFile& file, int32_t entry);

// The entry's offset, 0 for an empty entry or one out of range (never a code).
uint32_t DirectoryEntry(const DataFile& file, int32_t entry);

} // namespace cu
