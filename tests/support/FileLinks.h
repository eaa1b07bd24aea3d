// Links for tests. On Windows CreateSymbolicLinkW makes them. Under Wine 8 a
// link is a Unix symbolic link, made by the system's ln (Wine's own
// CreateSymbolicLinkW makes one too, but not on every drive, and Wine has no
// junctions): Wine shows one to a directory as a reparse point, one to a file
// as a plain file, and one whose target is missing as nothing at all. A link
// is removed as itself: Wine's DeleteFileW and RemoveDirectoryW act on what
// it points at.
#pragma once

#include "configurationupgrade/support/PathLinks.h"

#include <string>

namespace cutest {

// What ExaminePath answered, for messages: "missing", "plain" or "link".
const char* PathEntryName(cu::PathEntry entry);

// The targets that the link tests point at, made in directory: a file "file"
// and a directory "directory" that holds a file "inside".
bool WriteLinkTargets(const std::wstring& directory);

class ScopedLink {
public:
    // A link at link that points at target (which need not exist).
    ScopedLink(const std::wstring& link, const std::wstring& target, bool directory);
    // Removes the link itself.
    ~ScopedLink();
    ScopedLink(const ScopedLink&) = delete;
    ScopedLink& operator=(const ScopedLink&) = delete;

    bool made() const { return made_; }
    const std::wstring& path() const { return link_; }

private:
    std::wstring link_;
    bool made_ = false;
    bool unix_ = false;
};

} // namespace cutest
