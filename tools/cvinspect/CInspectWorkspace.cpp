#include "tools/cvinspect/CInspectWorkspace.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/FileUtilities.h"
#include "configurationupgrade/support/TextConversion.h"

#include <vector>

namespace cu {
namespace inspect {

namespace {

// The first three letters of the running program's file name ("cvi" for
// cvinspect.exe, "cvu" for cvupgrade.exe), which name its workspaces, so that
// the workspaces of the programs that read configurations are told apart.
std::wstring ProgramPrefix()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length < MAX_PATH ? length : 0);
    const size_t slash = name.find_last_of(L"\\/");
    name = slash == std::wstring::npos ? name : name.substr(slash + 1);
    return name.size() >= 3 ? name.substr(0, 3) : std::wstring(L"cvi");
}

} // namespace

CInspectWorkspace::~CInspectWorkspace()
{
    if (!path_.empty()) {
        // Best effort on the way out: only the inspector's own copies are left behind.
        IgnoreResult(DeleteTree(WideToUtf8(path_).c_str()));
        ::RemoveDirectoryW(path_.c_str());
    }
}

DWORD CInspectWorkspace::Create()
{
    std::vector<wchar_t> temp(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (length == 0 || length >= temp.size()) {
        return length == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW;
    }
    std::vector<wchar_t> name(MAX_PATH + 1, L'\0');
    if (::GetTempFileNameW(temp.data(), ProgramPrefix().c_str(), 0, name.data()) == 0) {
        return ::GetLastError();
    }
    // The reserved name becomes the directory.
    ::DeleteFileW(name.data());
    if (!::CreateDirectoryW(name.data(), nullptr)) {
        return ::GetLastError();
    }
    path_ = name.data();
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
