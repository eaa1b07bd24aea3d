// Links in the paths that an upgrade reads, writes, moves or removes.
//
// A link is an entry that leads somewhere else: a reparse point (a symbolic
// link, a junction, a mount point: FILE_ATTRIBUTE_REPARSE_POINT), or an entry
// whose final path, once opened, is not its own path. The second form catches
// what a platform does not mark: Wine reports a Unix symbolic link to a
// directory as a reparse point, but one to a file as a plain file, and it
// answers not-found for a link whose target is missing while refusing to
// create anything of that name. On Wine, deleting or removing a link acts on
// what it points at, so a link is never deleted or removed here either: it is
// left where it is and reported.
//
// Only the components below a base directory are looked at: what lies above
// it is its owner's choice (a host's --new directory, the directory that holds
// a configurations directory).
#pragma once

#include <windows.h>

#include <string>

namespace cu {

enum class PathEntry {
    Missing, // the entry (or a directory on its way) does not exist
    Plain,   // it exists, and neither it nor a directory on its way below base is a link
    Link,    // it or a directory on its way below base is a link
};

// What lies at path (a full path below base; base itself is not looked at).
// For a path not below base, only its last component is checked.
PathEntry ExaminePath(const std::wstring& base, const std::wstring& path);

// Whether an entry of the old configuration (path, below base) is a link:
// when it is, it is not to be read; the log and the upgrade's warnings
// (UpgradeWarnings.h) name it.
[[nodiscard]] bool IsOldEntryLink(const std::wstring& base, const std::wstring& path);

// path without its last component ("" when it has none).
std::wstring ParentPath(const std::wstring& path);

// Whether the existing entry path (a full path, attributes as found for it)
// is a link, judged against directoryFinal: the final path of the directory
// that holds it (FinalPathOf). Allocates nothing, for the walks that remove
// trees.
bool IsLinkEntry(const wchar_t* path, DWORD attributes, const wchar_t* directoryFinal) noexcept;

// The final path of path, its links resolved, without the "\\?\" prefix,
// into out (capacity characters with the NUL); false when the entry cannot be
// opened or its path does not fit. Allocates nothing.
[[nodiscard]] bool FinalPathOf(const wchar_t* path, wchar_t* out, DWORD capacity) noexcept;

// Characters of the final path buffers of FinalPathOf's callers.
constexpr DWORD kFinalPathCapacity = 1024;

// Removes path, a file or a directory with everything in it, without
// following or removing a link: a link found inside is left where it is (with
// the directories that hold it) and logged. True when nothing is left at
// path. Allocates nothing but its log lines.
[[nodiscard]] bool RemoveTreeWithoutLinks(const std::wstring& path) noexcept;

} // namespace cu
