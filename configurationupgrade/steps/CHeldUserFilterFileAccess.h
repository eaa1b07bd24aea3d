// Filter files kept open across the operations of one step: the first open of
// a path opens the file through the wrapped access, later opens of the same
// path answer a view of that open file, and a view's Close leaves it open.
// Every held file is closed (its directory written once, when something
// changed) by Close or CloseAll, or at destruction. A held file's close is the
// write that stores its changes: the owner closes the files whose changes
// count before it answers, and a failed close of a file held for writing is
// answered by Close (also when it happened earlier, as a file held for
// reading was opened again for writing, or a held file was created anew).
//
// The record file engine appends records where the directory stood and writes
// the directory behind the last record when it closes, so a file kept open
// ends with the same records, record numbers and bytes as one opened and
// closed for every operation.
#pragma once

#include "configurationupgrade/steps/IUserFilterRecordFile.h"

#include <map>
#include <memory>
#include <string>

namespace cu {

class CHeldUserFilterFileAccess : public IUserFilterFileAccess {
public:
    // files: the access that opens and creates the files (not owned).
    explicit CHeldUserFilterFileAccess(IUserFilterFileAccess& files);
    ~CHeldUserFilterFileAccess() override;
    CHeldUserFilterFileAccess(const CHeldUserFilterFileAccess&) = delete;
    CHeldUserFilterFileAccess& operator=(const CHeldUserFilterFileAccess&) = delete;

    // A file held for reading is opened again when writing is asked for.
    long Open(const std::string& path, bool forWriting, std::unique_ptr<IUserFilterRecordFile>& out) override;
    // A held file of that path is closed first.
    long Create(const std::string& path, long recordCount) override;
    bool Exists(const std::string& path) override;

    // Closes the held file of path: 0, or the code of its close, or of an
    // earlier close of that path held for writing that failed (each failure
    // is logged with its path). A path that is not held answers 0 (or that
    // earlier failure).
    [[nodiscard]] long Close(const std::string& path);
    // Closes every held file: 0, or the code of the first close that failed,
    // earlier ones of files held for writing included.
    long CloseAll();

private:
    struct Held {
        std::unique_ptr<IUserFilterRecordFile> file;
        bool writable = false;
    };

    // Closes a held file (which the caller then forgets); a failed close of
    // a file held for writing is remembered for its path.
    long CloseHeld(const std::string& path, Held& held);

    IUserFilterFileAccess& files_;
    std::map<std::string, Held> held_;
    // Paths whose close failed while held for writing, with the code.
    std::map<std::string, long> failedCloses_;
};

} // namespace cu
