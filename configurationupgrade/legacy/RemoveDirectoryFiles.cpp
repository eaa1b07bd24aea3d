/*
 * Deletes the matching files of one directory and, on request, the directory itself. A file that
 * resists deletion does not end the walk: its code is kept, the remaining files are still tried,
 * and the removal of the directory follows.
 */
#include "configurationupgrade/legacy/RemoveDirectoryFiles.h"

#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <new>
#include <string>

namespace cu {

long RemoveDirectoryFiles(const char* directory, const char* pattern, bool removeDirectory)
{
    if (directory == nullptr || pattern == nullptr) {
        return TkSSLog_Error("remdir", __LINE__, 0, kRemoveDirectoryNoMemory);
    }
    if (directory[0] == '\0') {
        return TkSSLog_Error("remdir", __LINE__, 0, kRemoveDirectoryNoPath);
    }
    std::wstring wideDirectory, search;
    try {
        wideDirectory = Utf8ToWide(std::string(directory));
        search = wideDirectory + L"\\" + Utf8ToWide(pattern);
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error("remdir", __LINE__, 0, kRemoveDirectoryNoMemory);
    }

    long result = 0;
    WIN32_FIND_DATAW found;
    UniqueFindHandle enumeration(::FindFirstFileW(search.c_str(), &found));
    if (enumeration) {
        do {
            // This also passes over the entries "." and "..". The continue goes to the loop
            // condition, so the next entry is still fetched.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                continue;
            }
            std::wstring entry;
            try {
                entry = wideDirectory + L"\\" + found.cFileName;
            } catch (const std::bad_alloc&) {
                return TkSSLog_Error("remdir", __LINE__, 0, kRemoveDirectoryNoMemory);
            }
            if (!::DeleteFileW(entry.c_str())) {
                result = kRemoveDirectoryFileNotDeleted;
            }
        } while (::FindNextFileW(enumeration.get(), &found));
    }
    // An open search handle keeps the directory in use, so it is closed before RemoveDirectoryW.
    enumeration.reset();

    if (removeDirectory && !::RemoveDirectoryW(wideDirectory.c_str())) {
        // Read before the log call, which could change the thread's last error.
        long error = static_cast<long>(::GetLastError());
        TkSSLog_Error_SL("remdir", __LINE__, directory, error, kRemoveDirectoryNotRemoved);
        // A 7015 from the loop is kept, since a file left behind also keeps the directory from
        // being removed.
        if (result == 0) {
            result = kRemoveDirectoryNotRemoved;
        }
    }
    return result;
}

} // namespace cu
