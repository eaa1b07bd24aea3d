/*
 * Maps numbered filter records onto the directory of a data file, where each entry holds the
 * offset of its record and 0 marks a free one. Reading goes from entry to offset to length to
 * bytes. Writing and deleting must keep entry and record in step, so the order of the engine calls
 * matters. Operations on a file that is not open return a code or an empty answer.
 */
#include "configurationupgrade/steps/CUserFilterDataFile.h"

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/steps/UserFilterFormat.h"

#include <new>

namespace cu {

namespace {

// Keeps the later casts to int32_t from changing the number.
bool InRange(long n) { return n >= 0 && n <= 0x7FFFFFFFL; }

} // namespace

CUserFilterDataFile::~CUserFilterDataFile() { Close(); }

long CUserFilterDataFile::Open(const std::string& path, bool forWriting)
{
    Close();
    return dopen(path.c_str(), file_, forWriting ? DF_MODE_READWRITE : DF_MODE_READ);
}

long CUserFilterDataFile::RecordCount() const
{
    return file_.IsOpen() ? static_cast<long>(file_.header.entryCount) : 0;
}

bool CUserFilterDataFile::IsRecordPresent(long n) const
{
    // DirectoryEntry answers 0 for an entry out of range (dgetentry would
    // answer a code there).
    return file_.IsOpen() && InRange(n) && DirectoryEntry(file_, static_cast<int32_t>(n)) != 0;
}

long CUserFilterDataFile::ReadRecord(long n, std::string& out)
{
    out.clear();
    if (!IsRecordPresent(n)) {
        return DF_ENTRY_EMPTY;
    }
    const uint32_t offset = DirectoryEntry(file_, static_cast<int32_t>(n));
    // The length comes from the file, and 0 is taken as a failed read, so a successful read never
    // yields an empty record.
    const uint32_t length = getlen(file_, offset);
    if (length == 0) {
        return DF_IO_ERROR;
    }
    try {
        out.resize(length);
    } catch (const std::bad_alloc&) {
        return kUserFilterNoMemory;
    }
    if (dread(file_, offset, &out[0], length) != length) {
        out.clear();
        return DF_IO_ERROR;
    }
    return DF_OK;
}

long CUserFilterDataFile::WriteRecord(long n, const std::string& record)
{
    if (!file_.IsWritable()) {
        return DF_NOT_WRITABLE;
    }
    // Writing cannot add entries: with an entryCount of 10, record 9 is the last one accepted.
    if (!InRange(n) || static_cast<unsigned long>(n) >= file_.header.entryCount || record.empty()) {
        return DF_OUT_OF_RANGE;
    }
    const int32_t entry = static_cast<int32_t>(n);
    const uint32_t length = static_cast<uint32_t>(record.size());
    const uint32_t stored = DirectoryEntry(file_, entry);
    // For a free entry the data is appended first and linked second, so the entry never points at
    // a record that was not written.
    if (stored == 0) {
        const uint32_t offset = dappend(file_, record.data(), length);
        if (offset == 0) {
            return DF_IO_ERROR;
        }
        const int linked = dlink(file_, entry, offset);
        if (linked != DF_OK) {
            // The link's failure is the answer; a record that cannot be given back stays unreferenced.
            IgnoreResult(drelease(file_, offset));
        }
        return linked;
    }
    // The rewritten record may end up elsewhere. If stored is 512 and the call returns 2048, the
    // entry is set to 2048; if it returns 512, the entry is already right.
    const uint32_t offset = drewrite(file_, stored, record.data(), length);
    if (offset == 0) {
        return DF_IO_ERROR;
    }
    return offset == stored ? DF_OK : dsetentry(file_, entry, offset);
}

long CUserFilterDataFile::FindFreeRecord() { return file_.IsOpen() ? dfindfree(file_) : -1; }

long CUserFilterDataFile::DeleteRecord(long n, bool* keyDeleted)
{
    if (keyDeleted != nullptr) {
        *keyDeleted = false;
    }
    if (!IsRecordPresent(n)) {
        return DF_ENTRY_EMPTY;
    }
    const int32_t entry = static_cast<int32_t>(n);
    // Fetched before the unlink, since the entry is the only place here that holds the offset.
    const uint32_t offset = DirectoryEntry(file_, entry);
    const int unlinked = dunlink(file_, entry);
    if (unlinked != DF_OK) {
        return unlinked;
    }
    if (keyDeleted != nullptr) {
        *keyDeleted = true;
    }
    // A failed release is returned although *keyDeleted is already true: the record is then gone
    // from the directory, but its space was not given back.
    return drelease(file_, offset);
}

long CUserFilterDataFile::Close()
{
    if (!file_.IsOpen()) {
        return DF_OK;
    }
    return dclose(file_);
}

} // namespace cu
