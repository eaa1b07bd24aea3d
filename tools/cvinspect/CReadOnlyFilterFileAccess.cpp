/*
 * Serves filter records from files that are opened for reading only. Open looks its path up
 * through File, which opens a file on first use and keeps the DataFile in files_; the session
 * handed out only borrows that DataFile, so it must not outlive the access object. Sessions and
 * callers that hold the DataFile themselves both read through ReadFilterFileRecord. Files are
 * closed in the destructor and not when a session closes.
 */
#include "tools/cvinspect/CReadOnlyFilterFileAccess.h"

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>

namespace cu {
namespace inspect {

namespace {

// One session over a file that the access object keeps open.
class ReadOnlySession : public IUserFilterRecordFile {
public:
    explicit ReadOnlySession(DataFile& file) : file_(file) {}

    long RecordCount() const override { return static_cast<long>(file_.header.entryCount); }
    bool IsRecordPresent(long n) const override
    {
        // The range test comes first, so that DirectoryEntry is asked only about numbers the
        // directory has; an entry of 0 marks an empty record number.
        return n >= 0 && n < RecordCount() && DirectoryEntry(file_, static_cast<int32_t>(n)) != 0;
    }
    long ReadRecord(long n, std::string& out) override { return ReadFilterFileRecord(file_, n, out); }
    long WriteRecord(long, const std::string&) override { return DF_NOT_WRITABLE; }
    long FindFreeRecord() override { return -1; }
    long DeleteRecord(long, bool* keyDeleted) override
    {
        // The flag is cleared even though the call is refused, so the caller never reads an unset
        // value.
        if (keyDeleted != nullptr) *keyDeleted = false;
        return DF_NOT_WRITABLE;
    }
    // The file stays open for the next session.
    long Close() override { return 0; }

private:
    DataFile& file_;
};

} // namespace

long ReadFilterFileRecord(DataFile& file, long n, std::string& out)
{
    if (n < 0 || n >= static_cast<long>(file.header.entryCount)) {
        return DF_OUT_OF_RANGE;
    }
    const uint32_t offset = DirectoryEntry(file, static_cast<int32_t>(n));
    if (offset == 0) {
        return DF_OUT_OF_RANGE;
    }
    const uint32_t length = getlen(file, offset);
    if (length == 0) {
        // Unreadable, or a record without data: neither holds a filter.
        return DF_IO_ERROR;
    }
    try {
        out.assign(length, '\0');
    } catch (const std::bad_alloc&) {
        return kUserFilterNoMemory;
    }
    // length is above zero here, so &out[0] is writable. After a short read out keeps its full
    // size, so callers must go by the returned code and not by out.
    return dread(file, offset, &out[0], length) == length ? 0 : DF_IO_ERROR;
}

CReadOnlyFilterFileAccess::~CReadOnlyFilterFileAccess()
{
    for (auto& entry : files_) {
        if (entry.second && entry.second->IsOpen()) {
            dclose(*entry.second);
        }
    }
}

DataFile* CReadOnlyFilterFileAccess::File(const std::string& path, long* code)
{
    *code = 0;
    try {
        auto found = files_.find(path);
        if (found != files_.end()) {
            return found->second.get();
        }
        std::unique_ptr<DataFile> file(new DataFile());
        // Only a successful open enters the map; after a failure the next call for the same path
        // tries again.
        const int opened = dopen(path.c_str(), *file, DF_MODE_READ);
        if (opened != DF_OK) {
            *code = opened;
            return nullptr;
        }
        // Taken before the move empties file. The pointer stays valid as the map grows, because
        // the map holds the DataFile through a unique_ptr.
        DataFile* raw = file.get();
        files_.emplace(path, std::move(file));
        return raw;
    } catch (const std::bad_alloc&) {
        *code = kUserFilterNoMemory;
        return nullptr;
    }
}

long CReadOnlyFilterFileAccess::Open(const std::string& path, bool forWriting,
                                     std::unique_ptr<IUserFilterRecordFile>& out)
{
    out.reset();
    if (forWriting) {
        return DF_NOT_WRITABLE;
    }
    long code = 0;
    DataFile* file = File(path, &code);
    if (file == nullptr) {
        return code;
    }
    out.reset(new (std::nothrow) ReadOnlySession(*file));
    return out ? 0 : kUserFilterNoMemory;
}

long CReadOnlyFilterFileAccess::Create(const std::string&, long) { return DF_NOT_WRITABLE; }

bool CReadOnlyFilterFileAccess::Exists(const std::string& path)
{
    // A path that names a directory counts as not existing.
    const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace inspect
} // namespace cu
