/*
 * Empties a directory tree depth first and reads file attributes, both from UTF-8 paths.
 * DeleteTree hands the converted path to EmptyDirectory, which calls itself for real
 * subdirectories before removing them and sends files to DeleteFileClearingReadOnly. An entry that
 * resists is logged and the walk goes on, so one locked file does not stop the rest.
 */
#include "configurationupgrade/support/FileUtilities.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <string>

namespace cu {

namespace {

constexpr char kSourceUnit[] = "CVX_Util";
// Positions reported for the two failures of DeleteTree.
constexpr long kLineDirectoryNotRemoved = 424;
constexpr long kLineFileNotDeleted = 450;

// Matches exactly "." and ".."; a name such as ".cfg" is an ordinary entry. Each test runs only if
// the one before it held, so nothing past the terminator is read.
bool IsDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

void LogRemovalFailure(long line, const std::wstring& path)
{
    // Taken first, because the conversion and the logging below may change the thread's last
    // error. Callers must likewise make no other system call between the failure and this
    // function.
    const long error = static_cast<long>(::GetLastError());
    TkSSLog_Error_SL(kSourceUnit, line, WideToUtf8(path).c_str(), error, 0);
}

void DeleteFileClearingReadOnly(const std::wstring& path, DWORD attributes)
{
    if (::DeleteFileW(path.c_str())) {
        return;
    }
    // DeleteFileW refuses a read-only file, so the mark is cleared, the other attributes are kept,
    // and the deletion is tried once more.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) &&
        ::DeleteFileW(path.c_str())) {
        return;
    }
    LogRemovalFailure(kLineFileNotDeleted, path);
}

void EmptyDirectory(const std::wstring& directory)
{
    std::wstring prefix = directory;
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') {
        prefix += L'\\';
    }
    WIN32_FIND_DATAW found{};
    UniqueFindHandle enumeration(::FindFirstFileW((prefix + L"*.*").c_str(), &found));
    if (!enumeration) {
        return;
    }
    do {
        if (IsDotEntry(found.cFileName)) {
            // In a do-while loop this jumps to the FindNextFileW condition, so the enumeration
            // still advances.
            continue;
        }
        const std::wstring path = prefix + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // A directory link is removed as it is: what it points at is not
            // part of this tree.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                // The contents must go first, since RemoveDirectoryW takes only an empty
                // directory.
                EmptyDirectory(path);
            }
            if (!::RemoveDirectoryW(path.c_str())) {
                LogRemovalFailure(kLineDirectoryNotRemoved, path);
            }
        } else {
            DeleteFileClearingReadOnly(path, found.dwFileAttributes);
        }
    } while (::FindNextFileW(enumeration.get(), &found));
}

} // namespace

long DeleteTree(const char* directory)
{
    // An empty path must not get through: the search pattern would become a bare "*.*" and match
    // the current directory.
    if (directory != nullptr && directory[0] != '\0') {
        EmptyDirectory(Utf8ToWide(directory));
    }
    return 0;
}

long GetFileAttributesUtf8(const char* path, DWORD* attributes)
{
    if (path == nullptr || attributes == nullptr) {
        return CU_LEGACY_NO_ATTRIBUTES;
    }
    const DWORD found = ::GetFileAttributesW(Utf8ToWide(path).c_str());
    if (found == INVALID_FILE_ATTRIBUTES) {
        return CU_LEGACY_NO_ATTRIBUTES;
    }
    *attributes = found;
    return 0;
}

} // namespace cu
