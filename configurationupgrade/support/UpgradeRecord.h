// The record of one upgrade into a new location: what it created, what it
// changed and where it put what was there before, written ahead of each
// change, so that whoever finds it can undo the upgrade exactly (a failed or
// interrupted run, an installer rolling back a later failure) and tell the
// user what happened.
//
// While an upgrade runs, its record is the journal beside the new
// configuration, {directory}\{profile}.upgrade-in-progress: its presence says
// that the configuration there is not complete. When the upgrade has
// succeeded, the journal ends with a "complete" entry and is moved into the
// new configuration as {directory}\{profile}.CFG\UpgradeRecord.txt. A failed
// upgrade is undone from its journal, which then goes.
//
// The file: UTF-8 text, one entry per line, each ending in LF, fields
// separated by TAB; the first line is kUpgradeRecordHeader. Each field is
// escaped: '%', TAB, CR, LF and the other control characters below 0x20 are
// written as %XX (two upper-case hexadecimal digits). A last line without its
// LF was cut short when the writer was stopped, and is not read; lines of an
// unknown kind are kept as they are (a later version may add kinds).
//
//     configurationupgrade upgrade record 1
//     started   TIME          PROCESS-ID   (TIME: YYYY-MM-DDTHH:MM:SS, local)
//     old       PATH                       (the old configuration directory)
//     new       PATH                       (the new configuration directory)
//     created   PATH                       (a directory or file that this upgrade made: removed on undo, with
//                                          everything in it)
//     replaced  PATH   COPY                (a file that was there and is changed; COPY is its byte copy, made
//                                          before the first change: moved back over PATH on undo, kept on success)
//     setaside  PATH   ASIDE               (an entry that was there, moved to ASIDE: moved back on undo)
//     holder    PATH                       (a directory made to hold the new location, {directory} or one
//                                          above it: removed on undo when it is empty)
//     warning   TEXT                       (something the user should know although the upgrade went on)
//     complete  TIME                       (the upgrade succeeded)
//
// Undo takes the changes in reverse order. Entries are written before the
// change they announce, so an entry may name a change that never happened (a
// run stopped between the two): undo then finds nothing to do for it. Undo
// cuts each entry off the file once it is undone, so that the file always
// lists what is left to undo.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

constexpr char kUpgradeRecordHeader[] = "configurationupgrade upgrade record 1";
// Appended to {directory}\{profile} for the journal of a running upgrade.
constexpr wchar_t kUpgradeJournalSuffix[] = L".upgrade-in-progress";
// The record's name inside the new configuration directory after a success.
constexpr wchar_t kUpgradeRecordFileName[] = L"UpgradeRecord.txt";
// A record larger than this is refused as damaged.
constexpr uint32_t kUpgradeRecordMaxBytes = 16u * 1024u * 1024u;

// {directory}\{profile}.upgrade-in-progress and {directory}\{profile}.CFG\UpgradeRecord.txt
// (directory with or without its closing separator).
std::wstring UpgradeJournalPath(const std::wstring& directory, const std::wstring& profile);
std::wstring UpgradeRecordPath(const std::wstring& directory, const std::wstring& profile);

enum class UpgradeRecordKind { Started, Old, New, Created, Replaced, SetAside, Holder, Warning, Complete, Unknown };

struct UpgradeRecordEntry {
    UpgradeRecordKind kind = UpgradeRecordKind::Unknown;
    // The line's fields after the kind, unescaped. Paths as UTF-16 in path and
    // other (created: path; replaced: path, copy; setaside: path, aside; old
    // and new: path); texts as UTF-8 in text (warning: the text; started and
    // complete: the time; started also processId; unknown kinds: the kind's
    // own word).
    std::wstring path;
    std::wstring other;
    std::string text;
    uint32_t processId = 0;
    // Where the entry's line starts in the file (as read).
    uint32_t offset = 0;
};

struct UpgradeRecord {
    std::vector<UpgradeRecordEntry> entries;
    // A "complete" entry was read.
    bool complete = false;

    // The warnings, in the order noted.
    std::vector<std::string> Warnings() const;
};

// Reads a record or journal. The file is opened without following a link
// (a link in its place is refused), shared for reading only.
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) or ERROR_PATH_NOT_FOUND when it is
// missing, HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for another first line or a
// file over kUpgradeRecordMaxBytes, the Windows error otherwise.
[[nodiscard]] HRESULT ReadUpgradeRecord(const std::wstring& file, UpgradeRecord& out);

// The text of one entry as a line of the file, with its LF.
std::string FormatUpgradeRecordLine(const UpgradeRecordEntry& entry);

// Writes a record entry by entry. Each Append writes its whole line or fails;
// what was written stays written when the process is stopped.
class CUpgradeRecordWriter {
public:
    CUpgradeRecordWriter() = default;
    CUpgradeRecordWriter(const CUpgradeRecordWriter&) = delete;
    CUpgradeRecordWriter& operator=(const CUpgradeRecordWriter&) = delete;

    // Creates file, which must not exist yet (nor a link of that name), and
    // writes the first line. The Windows error as a result on failure.
    [[nodiscard]] HRESULT Create(const std::wstring& file);
    // Opens an existing record to append to it (its first line is checked).
    [[nodiscard]] HRESULT OpenForAppend(const std::wstring& file);
    [[nodiscard]] HRESULT Append(const UpgradeRecordEntry& entry);
    // Cuts the file to its first size bytes (an entry's offset: that entry
    // and those after it go); the next Append writes there.
    [[nodiscard]] HRESULT Truncate(uint32_t size);
    // Closes the file (also done by the destructor).
    void Close() noexcept { file_.reset(); }
    bool IsOpen() const noexcept { return file_.valid(); }

private:
    [[nodiscard]] HRESULT WriteText(const std::string& text);

    UniqueFile file_;
};

// Builders of the entries, for writers.
UpgradeRecordEntry RecordStarted(const std::string& time, uint32_t processId);
UpgradeRecordEntry RecordPath(UpgradeRecordKind kind, const std::wstring& path, const std::wstring& other = {});
UpgradeRecordEntry RecordWarning(const std::string& text);
UpgradeRecordEntry RecordComplete(const std::string& time);

// The local time now as YYYY-MM-DDTHH:MM:SS.
std::string UpgradeRecordTimeNow();

} // namespace cu
