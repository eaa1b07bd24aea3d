// Result codes of the record file engine and the table file built on it. They
// are small positive numbers (0 is success), not HRESULTs; each is logged where
// it is detected and handed up the chain unchanged.
#pragma once

namespace cu {

constexpr int DF_OK = 0;
// More than 32767 directory entries; also: closing the file failed.
constexpr int DF_TOO_MANY_ENTRIES = 1;
constexpr int DF_CLOSE_FAILED = 1;
// A record offset of 0 was given.
constexpr int DF_BAD_OFFSET = 2;
// The directory entry is already in use.
constexpr int DF_ENTRY_IN_USE = 3;
// Seek or header read failed; not a data file (magic, version) or not a table
// file; a record header that cannot be valid.
constexpr int DF_NOT_DATA_FILE = 4;
// A read or write failed, or delivered fewer bytes than needed.
constexpr int DF_IO_ERROR = 6;
// The file could not be created.
constexpr int DF_CREATE_FAILED = 8;
// The file could not be opened; its attributes cannot be read.
constexpr int DF_OPEN_FAILED = 9;
// The directory entry is empty.
constexpr int DF_ENTRY_EMPTY = 10;
// The file is in use by another program (sharing violation); also: the record
// is still referenced by a directory entry.
constexpr int DF_SHARING_VIOLATION = 11;
constexpr int DF_RECORD_REFERENCED = 11;
// Out of memory (a block of size 0 is never handed out either).
constexpr int DF_NO_MEMORY = 12;
// Entry, record, map or field list number out of range, or no such record.
constexpr int DF_OUT_OF_RANGE = 13;
// The data file is not open for writing.
constexpr int DF_NOT_WRITABLE = 16;
// Invalid open mode; also: the table file is not open for writing.
constexpr int DF_INVALID_MODE = 17;
constexpr int TF_NOT_WRITABLE = 17;
// A table is shorter than its count says, or a count exceeds its table.
constexpr int TF_TABLE_TOO_SHORT = 50;
// A map or field list record given to a write is not usable (its source field
// list is not in use, or the record is shorter than its own layout says).
constexpr int TF_INVALID_RECORD = 51;
// FindSystemRecord: no system has the identifier.
constexpr int TF_NOT_FOUND = 1;
// Converting a text field between code pages failed.
constexpr int TF_TEXT_CONVERSION = 56;

} // namespace cu
