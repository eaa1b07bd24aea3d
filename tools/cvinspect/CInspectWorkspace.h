// The private temporary directory in which cvinspect reads copies of a
// configuration's files: opening a profile storage file of an older version
// converts it, opening a record file may lock it and reading a filter of an
// older form writes its converted form back, so no reader ever opens a file
// of the inspected configuration itself. The directory and everything in it
// are removed when the workspace goes. It has the form of the library's own
// temporary directories (support/OwnedTemporaryDirectory.h), named after the
// owning process, so that the workspace of a tool that was killed is removed
// by the next run of any tool or of the library (RemoveAbandonedTemporaryDirectories).
#pragma once

#include <windows.h>

#include <string>

namespace cu {
namespace inspect {

class CInspectWorkspace {
public:
    CInspectWorkspace() = default;
    ~CInspectWorkspace();
    CInspectWorkspace(const CInspectWorkspace&) = delete;
    CInspectWorkspace& operator=(const CInspectWorkspace&) = delete;

    // Makes a fresh directory under the user's temporary path
    // ("cuw-PROCESS-START-N.tmp"); 0 or the platform's error.
    DWORD Create();
    const std::wstring& path() const { return path_; }

    // Copies source to the workspace as relativePath (its directories made as
    // needed) and makes the copy writable (a read-only original would keep
    // the readers from opening the copy as they open files). 0 and *copy, or
    // the platform's error (the source is only ever read).
    DWORD CopyIn(const std::wstring& source, const std::wstring& relativePath, std::wstring* copy);

private:
    std::wstring path_;
};

} // namespace inspect
} // namespace cu
