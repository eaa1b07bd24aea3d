// The directories of an old configuration checked for links once for an
// upgrade.
//
// No entry of the old configuration is read through a link (IsOldEntryLink,
// PathLinks.h). The full check of a path looks at every component below its
// base and compares final paths, long forms and all: a few milliseconds per
// file under Wine, and an upgrade reads many files of a few directories (each
// handler run its connector's user area, the history step every history
// file). While an object of this class is current, IsOldEntryLinkChecked
// checks a file's directory in full once and keeps its final path; the file
// itself is then judged by its attributes and by whether its own final path is
// that final path followed by its name (IsLinkEntry). What looks like a link
// that way, and every path that does not fit the scheme, is checked in full
// again, so every answer, log line and warning is that of IsOldEntryLink.
//
//     OldDirectoryChecks checks;   // current until it goes
//     ... IsOldEntryLinkChecked(base, path) ...
#pragma once

#include "configurationupgrade/support/PathLinks.h"

#include <string>
#include <vector>

namespace cu {

class OldDirectoryChecks {
public:
    // Becomes the current object (the one before it comes back when it goes).
    OldDirectoryChecks();
    ~OldDirectoryChecks();
    OldDirectoryChecks(const OldDirectoryChecks&) = delete;
    OldDirectoryChecks& operator=(const OldDirectoryChecks&) = delete;

    // The current object, or null.
    static OldDirectoryChecks* Current();

    // ExaminePath(base, path) and IsOldEntryLink(base, path), with path's
    // directory checked once.
    PathEntry Examine(const std::wstring& base, const std::wstring& path);
    [[nodiscard]] bool IsLink(const std::wstring& base, const std::wstring& path);

private:
    // A directory below (or at) a base, as the full check found it.
    struct Directory {
        std::wstring base;
        std::wstring path;
        // Plain, with its final path; otherwise its files are checked in full.
        bool plain = false;
        std::wstring final;
    };
    // The directory's record, made on first use.
    const Directory& Find(const std::wstring& base, const std::wstring& directory);
    // Whether path's directory settles what lies at path (plain or missing,
    // into entry); false when the full check must answer.
    bool Settled(const std::wstring& base, const std::wstring& path, PathEntry& entry);

    std::vector<Directory> directories_;
    OldDirectoryChecks* previous_;
};

// ExaminePath and IsOldEntryLink for the old configuration: through the
// current OldDirectoryChecks when there is one, else in full.
PathEntry ExamineOldPath(const std::wstring& base, const std::wstring& path);
[[nodiscard]] bool IsOldEntryLinkChecked(const std::wstring& base, const std::wstring& path);

} // namespace cu
