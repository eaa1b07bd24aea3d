// A structural check of a compound file (the platform's structured storage
// format) over its bytes, made before the platform opens an old file.
//
// The platform's own reader trusts the file: a damaged directory or sector
// chain can make it walk without end or read past what the file holds. The
// check reads the file's structures once (the header, the DIFAT, the FAT, the
// directory and the mini FAT; not the streams' contents, which a file check
// reads from the file piece by piece without holding it) and follows every
// structure with a bound: the
// header, the DIFAT, the FAT and mini FAT chains (in range, ending, without
// cycles and without a sector owned twice), the directory tree (child and
// sibling indexes in range, each entry reached once) and the size of every
// stream against its chain. Every walk is bounded by the number of sectors
// the file holds, so the check itself always ends.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cu {

class CompoundFileCheck {
public:
    // Checks the file at path. False with Problem() naming what is wrong when
    // the file cannot be read or is not a sound compound file.
    [[nodiscard]] bool CheckFile(const std::wstring& path);

    // CheckFile, with a log line naming the file and what is wrong (logged
    // with code) when it fails.
    [[nodiscard]] bool CheckFileAndLog(const std::wstring& path, long code);

    // The same checks of the file open as file (a handle with read access,
    // whose position the check moves), which then reads the bytes it checked;
    // path names it in the log line.
    [[nodiscard]] bool CheckOpenFileAndLog(HANDLE file, const std::wstring& path, long code);

    // Checks a compound file image held in memory.
    [[nodiscard]] bool CheckBytes(const uint8_t* data, size_t size);

    // What the last failing check found, for the log; empty after a success.
    const std::string& Problem() const { return problem_; }

    // The last check read the bytes and found them unsound (false when the
    // file could not be read at all, e.g. while another process holds it).
    bool Damaged() const { return damaged_; }

private:
    bool Fail(const char* what);
    bool CheckOpenFile(HANDLE file);
    // The log line of a failed check, which it answers.
    bool Logged(bool checked, const std::wstring& path, long code);
    // Records what a walk found (problem null when the file is sound); a
    // file that could not be read is not damaged.
    bool Conclude(const char* problem, const char* subject, bool unreadable);

    std::string problem_;
    bool damaged_ = false;
};

} // namespace cu
