// An in-memory filter file for the user filter tests: records by number,
// with switches that make single operations fail.
#pragma once

#include "configurationupgrade/steps/IUserFilterRecordFile.h"
#include "configurationupgrade/steps/UserFilterFormat.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cutest {

// Presence is kept apart from the text, so a record whose key was deleted can still hold its old
// text. The count passed to the constructor gives that many absent, empty slots.
struct MemoryFilterFile {
    std::vector<bool> present;
    std::vector<std::string> records;
    long writes = 0;  // records stored through WriteRecord

    explicit MemoryFilterFile(long count = 0) : present(static_cast<size_t>(count), false), records(static_cast<size_t>(count)) {}
    // Sets up stored data without touching the writes counter, so tests can count what the filter
    // object itself stores. The file grows as needed: Put(3) on an empty file gives four slots, of
    // which 0 to 2 stay absent. n must be zero or more.
    void Put(long n, const std::string& record)
    {
        if (n >= static_cast<long>(records.size())) {
            present.resize(static_cast<size_t>(n) + 1, false);
            records.resize(static_cast<size_t>(n) + 1);
        }
        present[static_cast<size_t>(n)] = true;
        records[static_cast<size_t>(n)] = record;
    }
};

class MemoryFilterFiles : public cu::IUserFilterFileAccess {
public:
    // Keyed by the exact path text. An open session refers to its entry directly, so an entry must
    // not be erased while a session on it is in use.
    std::map<std::string, MemoryFilterFile> files;
    // Failure switches.
    bool failOpenForWriting = false;
    // Stops both modes, while failOpenForWriting leaves reading possible and so imitates a
    // read-only file.
    bool failOpen = false;
    bool failCreate = false;
    bool failWrite = false;
    bool failDeleteKey = false;
    bool failDeleteRecord = false;
    bool failReadNoMemory = false;
    long opens = 0;
    long creates = 0;

    // Clears out first, so a failed open leaves no old session behind. The lookup uses find
    // because operator[] would create the missing file.
    long Open(const std::string& path, bool forWriting, std::unique_ptr<cu::IUserFilterRecordFile>& out) override
    {
        out.reset();
        auto it = files.find(path);
        if (it == files.end() || failOpen || (forWriting && failOpenForWriting)) {
            return 9;
        }
        ++opens;
        out.reset(new Session(*this, it->second, forWriting));
        return 0;
    }
    // Replaces whatever the path held, including its writes counter, and opens nothing; the caller
    // has to call Open afterwards.
    long Create(const std::string& path, long recordCount) override
    {
        if (failCreate) {
            return 8;
        }
        ++creates;
        files[path] = MemoryFilterFile(recordCount);
        return 0;
    }
    bool Exists(const std::string& path) override { return files.count(path) != 0; }

private:
    // Holds a reference to the owner, so a switch changed after the open still takes effect.
    class Session : public cu::IUserFilterRecordFile {
    public:
        Session(MemoryFilterFiles& owner, MemoryFilterFile& file, bool writable)
            : owner_(owner), file_(file), writable_(writable)
        {
        }
        long RecordCount() const override { return static_cast<long>(file_.records.size()); }
        bool IsRecordPresent(long n) const override
        {
            return n >= 0 && n < RecordCount() && file_.present[static_cast<size_t>(n)];
        }
        // On failure out keeps its former content.
        long ReadRecord(long n, std::string& out) override
        {
            if (!IsRecordPresent(n)) return 13;
            if (owner_.failReadNoMemory) return cu::kUserFilterNoMemory;
            out = file_.records[static_cast<size_t>(n)];
            return 0;
        }
        // Does not grow the file: a number outside the existing slots gives 6, the same code as a
        // failed write.
        long WriteRecord(long n, const std::string& record) override
        {
            if (!writable_) return 16;
            if (owner_.failWrite || n < 0 || n >= RecordCount()) return 6;
            file_.present[static_cast<size_t>(n)] = true;
            file_.records[static_cast<size_t>(n)] = record;
            ++file_.writes;
            return 0;
        }
        long FindFreeRecord() override
        {
            for (long n = 0; n < RecordCount(); ++n) {
                if (!file_.present[static_cast<size_t>(n)]) return n;
            }
            return -1;
        }
        // Works in two steps, key before record. With failDeleteRecord the result is 11 although
        // *keyDeleted is true: the slot counts as free, but its text remains.
        long DeleteRecord(long n, bool* keyDeleted) override
        {
            *keyDeleted = false;
            if (!writable_ || owner_.failDeleteKey || !IsRecordPresent(n)) return 10;
            file_.present[static_cast<size_t>(n)] = false;
            *keyDeleted = true;
            if (owner_.failDeleteRecord) return 11;
            file_.records[static_cast<size_t>(n)].clear();
            return 0;
        }
        long Close() override { return 0; }

    private:
        MemoryFilterFiles& owner_;
        MemoryFilterFile& file_;
        bool writable_;
    };
};

} // namespace cutest
