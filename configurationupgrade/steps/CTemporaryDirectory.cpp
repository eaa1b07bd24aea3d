/*
 * Keeps at most one temporary directory per object, with path_ as the only record of it: Create
 * sets it, Remove empties it, and CopyInto refuses to work while it is empty. CopyFileWritable
 * does the copying and needs no object.
 */
#include "configurationupgrade/steps/CTemporaryDirectory.h"

#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

namespace cu {

bool CTemporaryDirectory::Create()
{
    Remove();
    std::wstring made;
    if (!MakeTemporaryDirectory(made)) {
        return false;
    }
    path_.swap(made);  // without an allocation: Remove always learns of it
    return true;
}

void CTemporaryDirectory::Remove() noexcept
{
    RemoveTemporaryDirectory(path_);
    // From here made() is false and CopyInto fails until the next successful Create.
    path_.clear();
}

bool CTemporaryDirectory::CopyInto(const std::wstring& source, const wchar_t* fileName, std::wstring* copyPath) const
{
    // The copies are of old files, which are not read through a link.
    if (path_.empty() || IsOldEntryLinkChecked(ParentPath(source), source)) {
        return false;
    }
    const std::wstring target = path_ + L"\\" + fileName;
    // Set before the copy is tried, so a filled copyPath does not prove success; only the return
    // value does.
    if (copyPath != nullptr) {
        *copyPath = target;
    }
    return CopyFileWritable(source, target);
}

bool CopyFileWritable(const std::wstring& source, const std::wstring& target)
{
    if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        return false;
    }
    // CopyFileW carries the source's attributes over to the target.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    return true;
}

} // namespace cu
