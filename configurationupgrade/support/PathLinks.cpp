/*
 * Decides whether a path leads through a link, and removes trees without following one. Two tests
 * are combined: the reparse attribute, and a comparison of an entry's final path with the final
 * path of its directory plus its own name. ExaminePath runs the first on each component below a
 * base and the second once for the whole path; IsOldEntryLink turns its answer into a log line and
 * an upgrade warning. RemoveTreeWithoutLinks checks the top entry, then RemoveDirectoryTree
 * descends and asks IsLinkEntry about each entry before it deletes or enters it.
 */
#include "configurationupgrade/support/PathLinks.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeWarnings.h"

#include <cwchar>

namespace cu {

namespace {

constexpr char kUnit[] = "PathLinks";

bool IsDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// path without trailing separators, except the one of a drive's root ("C:\").
std::wstring TrimSeparators(const std::wstring& path)
{
    // "C:\dir\\" is cut to "C:\dir", but "C:\\" stops at "C:\", because "C:" alone would mean the
    // drive's current directory. A path of nothing but separators becomes empty.
    size_t end = path.size();
    while (end > 0 && IsPathSeparator(path[end - 1]) && !(end == 3 && path[1] == L':')) {
        --end;
    }
    return path.substr(0, end);
}

// The full form of path ("." and ".." resolved, "/" turned into "\"), as the
// platform resolves it when it opens path; path itself when it has none.
std::wstring FullForm(const std::wstring& path)
{
    wchar_t buffer[kFinalPathCapacity];
    const DWORD length = ::GetFullPathNameW(path.c_str(), kFinalPathCapacity, buffer, nullptr);
    // When the buffer is too small the call answers the size it needs, which is at least the
    // capacity, so one test covers that case and the failure (0).
    return length == 0 || length >= kFinalPathCapacity ? path : std::wstring(buffer, length);
}

// The long form of path where the platform gives one, else path.
std::wstring LongForm(const std::wstring& path)
{
    wchar_t buffer[kFinalPathCapacity];
    const DWORD length = ::GetLongPathNameW(path.c_str(), buffer, kFinalPathCapacity);
    return length == 0 || length >= kFinalPathCapacity ? path : std::wstring(buffer, length);
}

bool EqualNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength) noexcept
{
    return ::CompareStringOrdinal(a, aLength, b, bLength, TRUE) == CSTR_EQUAL;
}

// Whether final is directory + separator + name (any letter case).
bool FinalIs(const wchar_t* final, const wchar_t* directory, const wchar_t* name) noexcept
{
    const size_t finalLength = std::wcslen(final);
    size_t directoryLength = std::wcslen(directory);
    const size_t nameLength = std::wcslen(name);
    const bool separated = directoryLength > 0 && IsPathSeparator(directory[directoryLength - 1]);
    // For directory "C:\a" and name "b" this is 4 + 1 + 1 = 6, the length of "C:\a\b"; for the
    // root "C:\", which brings its own separator, 3 + 0 + 1 = 4. With the lengths equal, the
    // comparisons below stay inside final.
    const size_t expected = directoryLength + (separated ? 0 : 1) + nameLength;
    if (finalLength != expected ||
        !EqualNoCase(final, static_cast<int>(directoryLength), directory, static_cast<int>(directoryLength))) {
        return false;
    }
    const wchar_t* rest = final + directoryLength;
    if (!separated) {
        if (!IsPathSeparator(*rest)) {
            return false;
        }
        ++rest;
    }
    return EqualNoCase(rest, static_cast<int>(nameLength), name, static_cast<int>(nameLength));
}

const wchar_t* LastName(const wchar_t* path) noexcept
{
    // A path without a separator is its own last name; one that ends in a separator gives an empty
    // name.
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (IsPathSeparator(*p)) {
            name = p + 1;
        }
    }
    return name;
}

void LogLinkLeft(const wchar_t* path) noexcept
{
    // Building the text allocates and may throw, while the callers are noexcept, where an
    // exception would end the process. The fallback line needs no allocation of its own here.
    try {
        TkSSLog_Error_S(kUnit, __LINE__, (WideToUtf8(path) + " is a link; left in place").c_str(),
                        ResultFromWin32(ERROR_CANT_ACCESS_FILE));
    } catch (...) {
        TkSSLog_Error_S(kUnit, __LINE__, "a link left in place", ResultFromWin32(ERROR_CANT_ACCESS_FILE));
    }
}

// directory + "\" + name into entry (MAX_PATH characters); false when it does not fit.
bool JoinInto(const wchar_t* directory, const wchar_t* name, wchar_t (&entry)[MAX_PATH]) noexcept
{
    const size_t length = std::wcslen(directory);
    const size_t nameLength = std::wcslen(name);
    // One place is kept for the NUL: the joined text may have at most MAX_PATH - 1 characters. The
    // second copy takes the NUL of name along.
    if (length + 1 + nameLength >= MAX_PATH) {
        return false;
    }
    std::wmemcpy(entry, directory, length);
    entry[length] = L'\\';
    std::wmemcpy(entry + length + 1, name, nameLength + 1);
    return true;
}

bool DeleteFileClearingReadOnly(const wchar_t* path, DWORD attributes) noexcept
{
    // The platform refuses to delete a file that is marked read-only. If clearing the mark fails,
    // DeleteFileW fails in turn and its result tells the caller.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    return ::DeleteFileW(path) != FALSE;
}

// Empties and removes the plain directory (not a link); false when anything is left.
bool RemoveDirectoryTree(const wchar_t* directory) noexcept
{
    // Resolved once per level and compared with every entry of this directory. The recursion holds
    // these buffers on the stack at each level; its depth is bounded, since each level lengthens
    // the path by at least two characters and JoinInto refuses paths of MAX_PATH or more.
    wchar_t directoryFinal[kFinalPathCapacity];
    if (!FinalPathOf(directory, directoryFinal, kFinalPathCapacity)) {
        return false;
    }
    wchar_t pattern[MAX_PATH];
    if (!JoinInto(directory, L"*", pattern)) {
        return false;
    }
    bool whole = true;
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(::FindFirstFileW(pattern, &found));
    if (search) {
        do {
            if (IsDotEntry(found.cFileName)) {
                continue;
            }
            wchar_t entry[MAX_PATH];
            if (!JoinInto(directory, found.cFileName, entry)) {
                whole = false;
                continue;
            }
            const DWORD attributes = found.dwFileAttributes;
            // This has to come before the directory test: a link to a directory carries the
            // directory attribute too, and descending into it would delete what it points at.
            if (IsLinkEntry(entry, attributes, directoryFinal)) {
                LogLinkLeft(entry);
                whole = false;
            } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                // The call stands before "&& whole" so that it runs even after an earlier entry
                // failed: as much as possible is removed, and whole only remembers the failure.
                whole = RemoveDirectoryTree(entry) && whole;
            } else {
                whole = DeleteFileClearingReadOnly(entry, attributes) && whole;
            }
        } while (::FindNextFileW(search.get(), &found));
    }
    // The open search holds a handle on the directory, which would keep it from going away, so it
    // is closed first. If a link or a file was left inside, RemoveDirectoryW fails because the
    // directory is not empty.
    search.reset();
    return ::RemoveDirectoryW(directory) != FALSE && whole;
}

} // namespace

// A missing entry answers false, like a plain one, so the caller still has to cope with a path
// that does not exist.
bool IsOldEntryLink(const std::wstring& base, const std::wstring& path)
{
    if (ExaminePath(base, path) != PathEntry::Link) {
        return false;
    }
    const std::string text = WideToUtf8(path) + " of the old configuration is a link; not read";
    TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), ResultFromWin32(ERROR_CANT_ACCESS_FILE));
    NoteUpgradeWarning(text);
    return true;
}

// "C:\a\b\" gives "C:\a", and "a" gives "". A drive's root is its own parent: "C:\" gives "C:\",
// so a loop that climbs upwards must not wait for an empty answer.
std::wstring ParentPath(const std::wstring& path)
{
    const std::wstring trimmed = TrimSeparators(path);
    const size_t separator = trimmed.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return std::wstring();
    }
    // "C:\x" has the parent "C:\".
    return trimmed.substr(0, separator == 2 && trimmed[1] == L':' ? 3 : separator);
}

// The open follows links, as no flag asks for the link itself, so the handle stands for the
// target. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open directories as well as files.
bool FinalPathOf(const wchar_t* path, wchar_t* out, DWORD capacity) noexcept
{
    // No access asked for: the entry's sharing does not stand in the way, and
    // nothing is read.
    UniqueFile entry(::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry) {
        return false;
    }
    wchar_t buffer[kFinalPathCapacity];
    const DWORD length = ::GetFinalPathNameByHandleW(entry.get(), buffer, kFinalPathCapacity, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= kFinalPathCapacity) {
        return false;
    }
    const wchar_t* text = buffer;
    bool unc = false;
    // The longer prefix is tested first, as "\\?\" is also the beginning of "\\?\UNC\".
    if (std::wcsncmp(text, L"\\\\?\\UNC\\", 8) == 0) {
        text += 8;
        unc = true;
    } else if (std::wcsncmp(text, L"\\\\?\\", 4) == 0) {
        text += 4;
    }
    // For "\\?\UNC\srv\share", text is now "srv\share", 9 characters, and 2 are added for the
    // leading "\\" to be restored: 11. The copy below then moves 11 - 1 = 10 characters, the 9 and
    // their NUL.
    const size_t textLength = std::wcslen(text) + (unc ? 2 : 0);
    if (textLength >= capacity) {
        return false;
    }
    if (unc) {
        out[0] = L'\\';
        out[1] = L'\\';
        std::wmemcpy(out + 2, text, textLength - 1);
    } else {
        std::wmemcpy(out, text, textLength + 1);
    }
    return true;
}

// With directoryFinal "C:\a", the entry "C:\a\b" is plain when it opens as "C:\a\b" and a link
// when it opens as "D:\x". directoryFinal must itself be resolved, or a link above the directory
// would make each entry look like one.
bool IsLinkEntry(const wchar_t* path, DWORD attributes, const wchar_t* directoryFinal) noexcept
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    wchar_t final[kFinalPathCapacity];
    // An entry that cannot be opened is judged by its attributes alone: what
    // is done with it next fails on its own.
    return FinalPathOf(path, final, kFinalPathCapacity) && !FinalIs(final, directoryFinal, LastName(path));
}

PathEntry ExaminePath(const std::wstring& base, const std::wstring& path)
{
    const std::wstring start = TrimSeparators(FullForm(base));
    const std::wstring target = TrimSeparators(FullForm(path));
    std::wstring walkFrom = start;
    std::wstring relative;
    // The character after the prefix must be a separator, or "C:\base2" would pass as below
    // "C:\base"; a root such as "C:\" already ends in one. Both paths are in full form by now, so
    // "C:\base\..\x" does not count as below "C:\base".
    const bool below = !start.empty() && target.size() > start.size() &&
                       EqualsNoCase(target.substr(0, start.size()), start) &&
                       (IsPathSeparator(target[start.size()]) || IsPathSeparator(start.back()));
    if (below) {
        relative = target.substr(start.size());
    } else {
        // This also takes a path equal to base, whose own last component is then checked against
        // its parent.
        walkFrom = ParentPath(target);
        relative = target.substr(walkFrom.size());
    }
    // Each component from the top: a missing one ends the walk, a reparse point is a link.
    std::wstring current = walkFrom;
    size_t position = 0;
    while (position < relative.size()) {
        const size_t next = relative.find_first_of(L"\\/", position);
        const size_t end = next == std::wstring::npos ? relative.size() : next;
        // Empty components are skipped; relative usually begins with the separator that followed
        // base, which gives one.
        if (end > position) {
            if (!current.empty() && !IsPathSeparator(current.back())) {
                current += L'\\';
            }
            current.append(relative, position, end - position);
            const DWORD attributes = ::GetFileAttributesW(current.c_str());
            // The first component whose attributes cannot be had ends the walk, whatever the
            // reason. A link found higher up has already been answered as Link.
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                return PathEntry::Missing;
            }
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                return PathEntry::Link;
            }
        }
        position = end + 1;
    }
    // A link that the platform does not mark leads elsewhere: the entry's
    // final path is not the final path of where the walk began followed by
    // the rest of the path.
    wchar_t startFinal[kFinalPathCapacity];
    wchar_t entryFinal[kFinalPathCapacity];
    // When a final path is not to be had, the attributes seen in the walk decide alone.
    if (!FinalPathOf(walkFrom.c_str(), startFinal, kFinalPathCapacity) ||
        !FinalPathOf(current.c_str(), entryFinal, kFinalPathCapacity)) {
        return PathEntry::Plain;
    }
    // Final paths hold long names. Without the long form, a component given as "PROGRA~1" would
    // differ from the "Program Files" in the final path and be taken for a link.
    const std::wstring longStart = TrimSeparators(LongForm(walkFrom));
    const std::wstring longEntry = TrimSeparators(LongForm(current));
    std::wstring rest =
        longEntry.size() > longStart.size() && EqualsNoCase(longEntry.substr(0, longStart.size()), longStart)
            ? longEntry.substr(longStart.size())
            : relative;
    // FinalIs puts the separator between directory and name itself, so rest must not begin with
    // one.
    while (!rest.empty() && IsPathSeparator(rest.front())) {
        rest.erase(0, 1);
    }
    // rest may span several components, and FinalIs compares it as plain text in which "/" and "\"
    // differ.
    for (wchar_t& c : rest) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return FinalIs(entryFinal, startFinal, rest.c_str()) ? PathEntry::Plain : PathEntry::Link;
}

bool RemoveTreeWithoutLinks(const std::wstring& path) noexcept
{
    // The length limit also guards the copy into parent below, which is never longer than path.
    if (path.empty() || path.size() >= MAX_PATH) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // Nothing at path is the wanted end state, so it counts as success; another error, such as
    // denied access, does not.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    wchar_t parent[MAX_PATH];
    // The parent keeps its separator: "C:\a\b" is split into "C:\a\" and "b". A bare name has no
    // parent to judge it against and is refused below.
    const wchar_t* name = LastName(path.c_str());
    const size_t parentLength = static_cast<size_t>(name - path.c_str());
    std::wmemcpy(parent, path.c_str(), parentLength);
    parent[parentLength] = L'\0';
    wchar_t parentFinal[kFinalPathCapacity];
    if (parentLength == 0 || !FinalPathOf(parent, parentFinal, kFinalPathCapacity)) {
        return false;
    }
    if (IsLinkEntry(path.c_str(), attributes, parentFinal)) {
        LogLinkLeft(path.c_str());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return RemoveDirectoryTree(path.c_str());
    }
    return DeleteFileClearingReadOnly(path.c_str(), attributes);
}

} // namespace cu
