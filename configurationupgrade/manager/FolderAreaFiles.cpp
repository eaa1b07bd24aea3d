/*
 * Maps a connector identifier to its directory name and lists the plain files there that hold
 * folder areas, so that every copy step picks the same files from the same place.
 */
#include "configurationupgrade/manager/FolderAreaFiles.h"

#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

namespace cu {

std::wstring ConnectorDirectoryName(const GUID& id) { return Utf8ToWide(IdentifierHexDigits(IdentifierText(id))); }

std::vector<std::wstring> ListFolderAreaFiles(const std::wstring& directory)
{
    std::vector<std::wstring> names;
    const std::wstring pattern = directory + L"\\fldarea_*";
    // A pattern of MAX_PATH characters or more is not searched and gives an empty list, which a
    // caller cannot tell from a missing directory.
    if (pattern.size() >= MAX_PATH) {
        return names;
    }
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(::FindFirstFileW(pattern.c_str(), &found));
    if (!find) {
        return names;
    }
    // FindFirstFileW has already filled found, so the first match is handled before the next is
    // fetched.
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.emplace_back(found.cFileName);
        }
    } while (::FindNextFileW(find.get(), &found));
    return names;
}

bool IsExistingFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace cu
