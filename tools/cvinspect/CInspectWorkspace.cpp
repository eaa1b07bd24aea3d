#include "tools/cvinspect/CInspectWorkspace.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"
#include "configurationupgrade/support/PathLinks.h"

namespace cu {
namespace inspect {

CInspectWorkspace::~CInspectWorkspace()
{
    if (!path_.empty()) {
        // Best effort on the way out: a workspace that stays (a file held by
        // another program) is removed by the next run, its owner having ended.
        IgnoreResult(RemoveTreeWithoutLinks(path_));
    }
}

DWORD CInspectWorkspace::Create()
{
    if (!MakeOwnedTemporaryDirectory(path_)) {
        const DWORD error = ::GetLastError();
        path_.clear();
        return error != 0 ? error : ERROR_CANNOT_MAKE;
    }
    return 0;
}

DWORD CInspectWorkspace::CopyIn(const std::wstring& source, const std::wstring& relativePath, std::wstring* copy)
{
    if (path_.empty()) {
        return ERROR_INVALID_FUNCTION;
    }
    const std::wstring target = path_ + L"\\" + relativePath;
    for (size_t i = path_.size() + 1; i < target.size(); ++i) {
        if (target[i] == L'\\') {
            const std::wstring directory = target.substr(0, i);
            if (!::CreateDirectoryW(directory.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                return ::GetLastError();
            }
        }
    }
    if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        return ::GetLastError();
    }
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (copy != nullptr) {
        *copy = target;
    }
    return 0;
}

} // namespace inspect
} // namespace cu
