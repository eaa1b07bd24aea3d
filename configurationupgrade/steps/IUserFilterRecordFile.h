// The record access that the user filter code needs from the filter file
// (FILTERS.CV, a record file of the legacy record engine). Records are numbered
// from 0, a record number may be empty, and a record is a byte string (an 8-bit
// text ending in NUL). The filter code only sees these two interfaces; an
// adapter over the record file engine implements them.
//
// Results are 0 for success or the engine's code; no exception leaves an
// implementation.
#pragma once

#include <memory>
#include <string>

namespace cu {

// One open filter file. Closing (Close or destruction) stores every change.
class IUserFilterRecordFile {
public:
    virtual ~IUserFilterRecordFile() = default;

    // Number of record numbers of the file (used or empty).
    virtual long RecordCount() const = 0;
    // Whether record number n holds a record.
    virtual bool IsRecordPresent(long n) const = 0;
    // The whole stored record n into out. 0, or a code (no record, read
    // failure, kUserFilterNoMemory when out cannot hold it).
    virtual long ReadRecord(long n, std::string& out) = 0;
    // Stores record under number n: a new record on an empty number, or the
    // replacement of the record that n holds.
    virtual long WriteRecord(long n, const std::string& record) = 0;
    // The first empty record number, -1 when none is left.
    virtual long FindFreeRecord() = 0;
    // Removes record n: first its number (the directory entry, the "key"), then
    // the record itself. On failure *keyDeleted tells which of the two failed.
    virtual long DeleteRecord(long n, bool* keyDeleted) = 0;
    // Stores every change and closes the file; 0 or a code.
    virtual long Close() = 0;
};

// Opens and creates filter files by UTF-8 path.
class IUserFilterFileAccess {
public:
    virtual ~IUserFilterFileAccess() = default;

    // Opens an existing file, for reading or for reading and writing.
    virtual long Open(const std::string& path, bool forWriting, std::unique_ptr<IUserFilterRecordFile>& out) = 0;
    // Creates a new, empty file with room for recordCount records (replacing
    // any file of that name: callers create only files that do not exist).
    virtual long Create(const std::string& path, long recordCount) = 0;
    // Whether a file of that path exists.
    virtual bool Exists(const std::string& path) = 0;
};

} // namespace cu
