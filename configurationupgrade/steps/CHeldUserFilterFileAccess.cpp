/*
 * Keeps each filter file open under its path after the first Open, so later opens of that path
 * share one underlying file. Callers get a view whose Close stores nothing; the real close comes
 * with Close, CloseAll, Create or a change from reading to writing. A failed close of a writable
 * file is remembered by path until Close or CloseAll reports it. Views only borrow the held file,
 * so none may be used after that file is really closed.
 */
#include "configurationupgrade/steps/CHeldUserFilterFileAccess.h"

#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/Log.h"

#include <new>
#include <utility>

namespace cu {

namespace {

constexpr const char* kUnit = "CHeldUserFilterFileAccess";

// An open file seen through a held one: every operation but Close goes to it.
class HeldFileView : public IUserFilterRecordFile {
public:
    explicit HeldFileView(IUserFilterRecordFile& file) : file_(file) {}

    long RecordCount() const override { return file_.RecordCount(); }
    bool IsRecordPresent(long n) const override { return file_.IsRecordPresent(n); }
    long ReadRecord(long n, std::string& out) override { return file_.ReadRecord(n, out); }
    long WriteRecord(long n, const std::string& record) override { return file_.WriteRecord(n, record); }
    long FindFreeRecord() override { return file_.FindFreeRecord(); }
    long DeleteRecord(long n, bool* keyDeleted) override { return file_.DeleteRecord(n, keyDeleted); }
    // The held file stays open; it stores its changes when its holder closes it.
    long Close() override { return 0; }

private:
    IUserFilterRecordFile& file_;
};

} // namespace

CHeldUserFilterFileAccess::CHeldUserFilterFileAccess(IUserFilterFileAccess& files) : files_(files) {}

CHeldUserFilterFileAccess::~CHeldUserFilterFileAccess() { CloseAll(); }

long CHeldUserFilterFileAccess::Open(const std::string& path, bool forWriting,
                                     std::unique_ptr<IUserFilterRecordFile>& out)
{
    out.reset();
    auto found = held_.find(path);
    // A file held for reading is closed and reopened when writing is asked for. A writable one
    // also serves readers, so it is never downgraded.
    if (found != held_.end() && forWriting && !found->second.writable) {
        CloseHeld(path, found->second);
        held_.erase(found);
        found = held_.end();
    }
    if (found == held_.end()) {
        Held held;
        const long opened = files_.Open(path, forWriting, held.file);
        // Nothing is held after a failure, so the next Open tries again.
        if (opened != 0 || !held.file) {
            return opened != 0 ? opened : kUserFilterNoMemory;
        }
        held.writable = forWriting;
        found = held_.emplace(path, std::move(held)).first;
    }
    out.reset(new (std::nothrow) HeldFileView(*found->second.file));
    return out ? 0 : kUserFilterNoMemory;
}

long CHeldUserFilterFileAccess::Create(const std::string& path, long recordCount)
{
    // The held file must be closed before its path is created anew. Create does not return a
    // failure of that close; a later Close or CloseAll does.
    const auto found = held_.find(path);
    if (found != held_.end()) {
        CloseHeld(path, found->second);
        held_.erase(found);
    }
    return files_.Create(path, recordCount);
}

bool CHeldUserFilterFileAccess::Exists(const std::string& path)
{
    return held_.count(path) != 0 || files_.Exists(path);
}

long CHeldUserFilterFileAccess::CloseHeld(const std::string& path, Held& held)
{
    const long closed = held.file->Close();
    if (closed != 0) {
        TkSSLog_Error_S(kUnit, __LINE__, path.c_str(), closed);
        if (held.writable) {
            try {
                // emplace keeps the first failure of a path: after 5 and then 7, Close still
                // reports 5.
                failedCloses_.emplace(path, closed);
            } catch (const std::bad_alloc&) {
                // The allocation functions noted the refusal: the upgrade fails anyway.
            }
        }
    }
    return closed;
}

long CHeldUserFilterFileAccess::Close(const std::string& path)
{
    long result = 0;
    const auto found = held_.find(path);
    if (found != held_.end()) {
        result = CloseHeld(path, found->second);
        held_.erase(found);
    }
    // A remembered failure outranks the result of this close, and erasing it means it is reported
    // once.
    const auto failed = failedCloses_.find(path);
    if (failed != failedCloses_.end()) {
        result = failed->second;
        failedCloses_.erase(failed);
    }
    return result;
}

long CHeldUserFilterFileAccess::CloseAll()
{
    long result = 0;
    for (auto& held : held_) {
        const long closed = CloseHeld(held.first, held.second);
        // The remaining files are still closed after a failure; the first nonzero code is the
        // answer.
        if (result == 0) result = closed;
    }
    held_.clear();
    if (result == 0 && !failedCloses_.empty()) {
        result = failedCloses_.begin()->second;
    }
    failedCloses_.clear();
    return result;
}

} // namespace cu
