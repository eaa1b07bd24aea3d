#include "configurationupgrade/support/OldDirectoryChecks.h"

#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <utility>

namespace cu {

namespace {

OldDirectoryChecks* g_current = nullptr;

// The full form of path ("." and ".." resolved) without trailing separators,
// except the one of a drive's root; empty when it has none.
std::wstring FullFormOf(const std::wstring& path)
{
    wchar_t buffer[kFinalPathCapacity];
    const DWORD length = ::GetFullPathNameW(path.c_str(), kFinalPathCapacity, buffer, nullptr);
    if (length == 0 || length >= kFinalPathCapacity) {
        return std::wstring();
    }
    size_t end = length;
    while (end > 0 && IsPathSeparator(buffer[end - 1]) && !(end == 3 && buffer[1] == L':')) {
        --end;
    }
    return std::wstring(buffer, end);
}

// Whether directory is base or lies below it (both in full form).
bool AtOrBelow(const std::wstring& base, const std::wstring& directory)
{
    if (base.empty() || directory.size() < base.size() || !EqualsNoCase(directory.substr(0, base.size()), base)) {
        return false;
    }
    return directory.size() == base.size() || IsPathSeparator(directory[base.size()]) || IsPathSeparator(base.back());
}

} // namespace

OldDirectoryChecks::OldDirectoryChecks() : previous_(g_current) { g_current = this; }

OldDirectoryChecks::~OldDirectoryChecks() { g_current = previous_; }

OldDirectoryChecks* OldDirectoryChecks::Current() { return g_current; }

const OldDirectoryChecks::Directory& OldDirectoryChecks::Find(const std::wstring& base, const std::wstring& directory)
{
    for (const Directory& known : directories_) {
        if (known.base == base && known.path == directory) {
            return known;
        }
    }
    Directory record;
    record.base = base;
    record.path = directory;
    const std::wstring fullBase = FullFormOf(base);
    const std::wstring fullDirectory = FullFormOf(directory);
    // The full check looks at the components below the base, not at the base
    // itself; a directory elsewhere is left to it.
    if (!fullDirectory.empty() && AtOrBelow(fullBase, fullDirectory)) {
        const bool plain = fullDirectory.size() == fullBase.size() || ExaminePath(base, directory) == PathEntry::Plain;
        wchar_t final[kFinalPathCapacity];
        if (plain && FinalPathOf(directory.c_str(), final, kFinalPathCapacity)) {
            record.plain = true;
            record.final = final;
        }
    }
    directories_.push_back(std::move(record));
    return directories_.back();
}

bool OldDirectoryChecks::Settled(const std::wstring& base, const std::wstring& path, PathEntry& entry)
{
    const std::wstring directory = ParentPath(path);
    if (directory.empty()) {
        return false;
    }
    const Directory& known = Find(base, directory);
    if (!known.plain) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        entry = PathEntry::Missing;
        return true;
    }
    // What looks like a link, or a path that its directory's final path does
    // not settle (a name in another form than its own, say), is left to the
    // full check, which also names a link in the log and the warnings.
    if (IsLinkEntry(path.c_str(), attributes, known.final.c_str())) {
        return false;
    }
    entry = PathEntry::Plain;
    return true;
}

PathEntry OldDirectoryChecks::Examine(const std::wstring& base, const std::wstring& path)
{
    PathEntry entry = PathEntry::Missing;
    return Settled(base, path, entry) ? entry : ExaminePath(base, path);
}

bool OldDirectoryChecks::IsLink(const std::wstring& base, const std::wstring& path)
{
    PathEntry entry = PathEntry::Missing;
    return Settled(base, path, entry) ? false : IsOldEntryLink(base, path);
}

PathEntry ExamineOldPath(const std::wstring& base, const std::wstring& path)
{
    OldDirectoryChecks* checks = OldDirectoryChecks::Current();
    return checks != nullptr ? checks->Examine(base, path) : ExaminePath(base, path);
}

bool IsOldEntryLinkChecked(const std::wstring& base, const std::wstring& path)
{
    OldDirectoryChecks* checks = OldDirectoryChecks::Current();
    return checks != nullptr ? checks->IsLink(base, path) : IsOldEntryLink(base, path);
}

} // namespace cu
