/*
 * Takes back what an upgrade did to its new location by walking the upgrade's journal from the
 * last entry to the first. The whole record is checked against the location before anything is
 * changed, and the journal is cut after every entry undone, so that a stopped undo can be taken up
 * again where it ended. The record of a completed upgrade is first moved to the journal's place
 * and then undone by the same path. One entry point takes the location lock itself; the other
 * takes none and handles a journal alone.
 */
#include "configurationupgrade/manager/UpgradeUndo.h"

#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/GuardedResult.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/NewLocationChanges.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeLocationLock.h"
#include "configurationupgrade/support/UpgradeRecord.h"

#include <cwctype>
#include <vector>

namespace cu {

namespace {

constexpr char kUnit[] = "UpgradeUndo";

// The location of one undo and the paths its record may name.
class UndoScope {
public:
    UndoScope(const std::wstring& directory, const std::wstring& profile)
        : location_(directory.c_str(), profile.c_str()), directory_(ConfigurationLocation::ComparablePath(directory)),
          profileDirectory_(ConfigurationLocation::ComparablePath(location_.ProfileDirectory())),
          configurationDirectory_(ConfigurationLocation::ComparablePath(location_.ConfigurationDirectory()))
    {
    }

    const ConfigurationLocation& location() const { return location_; }

    // The directory below which path's links are looked for: the location's
    // directory for what lies in it, else the one that holds it (the
    // connector directories beside a configurations directory).
    std::wstring BaseFor(const std::wstring& path) const
    {
        // With the location's directory C:\Data\New, a path C:\Data\New\P gives C:\Data\New and a
        // path C:\Data\X gives C:\Data. The comparable forms serve for the test; the result keeps
        // the location's own spelling.
        const std::wstring comparable = ConfigurationLocation::ComparablePath(path);
        return IsAtOrBelow(comparable, directory_) ? location_.directory() : ParentPath(location_.directory());
    }

    // Whether the record may name entry: paths of the location's two
    // directories and the connector directories beside it, set-aside names
    // beside what they set aside, and the location's directory or one that
    // holds it for a holder.
    bool Allows(const UpgradeRecordEntry& entry) const
    {
        const std::wstring path = ConfigurationLocation::ComparablePath(entry.path);
        switch (entry.kind) {
        case UpgradeRecordKind::New:
            return path == configurationDirectory_;
        case UpgradeRecordKind::Created:
            return InLocation(path) || IsConnectorPathBeside(directory_, path);
        case UpgradeRecordKind::Replaced:
            return IsConnectorPathBeside(directory_, path) && IsSetAsideOf(entry.other, path);
        case UpgradeRecordKind::SetAside:
            return (path == profileDirectory_ || path == configurationDirectory_) && IsSetAsideOf(entry.other, path);
        case UpgradeRecordKind::Holder:
            // The arguments are the other way round here: the location must lie at or below the
            // holder. For a location C:\A\B the holders C:\A\B and C:\A pass, and C:\A\C is
            // refused.
            return IsAtOrBelow(directory_, path);
        default:
            return true;
        }
    }

private:
    static bool IsAtOrBelow(const std::wstring& path, const std::wstring& root)
    {
        return !root.empty() && path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
               (path.size() == root.size() || path[root.size()] == L'\\' || root.back() == L'\\');
    }

    bool InLocation(const std::wstring& path) const
    {
        return IsAtOrBelow(path, profileDirectory_) || IsAtOrBelow(path, configurationDirectory_);
    }

    // aside is original's name followed by the set-aside marker, in the same directory.
    static bool IsSetAsideOf(const std::wstring& aside, const std::wstring& original)
    {
        const std::wstring comparable = ConfigurationLocation::ComparablePath(aside);
        std::wstring marker = kSetAsideMarker;
        for (wchar_t& c : marker) {
            c = static_cast<wchar_t>(std::towupper(c));
        }
        // At least one character must follow the marker. The search for separators starts right
        // after the original name, so a set-aside name cannot lead into another directory.
        return comparable.size() > original.size() + marker.size() &&
               comparable.compare(0, original.size(), original) == 0 &&
               comparable.compare(original.size(), marker.size(), marker) == 0 &&
               comparable.find_first_of(L"\\/", original.size()) == std::wstring::npos;
    }

    // Must stay the first member: members are initialised in the order of declaration, and two of
    // the paths below are made from it.
    ConfigurationLocation location_;
    std::wstring directory_;
    std::wstring profileDirectory_;
    std::wstring configurationDirectory_;
};

const UpgradeRecordEntry* FirstRefused(const UndoScope& scope, const UpgradeRecord& record)
{
    for (const UpgradeRecordEntry& entry : record.entries) {
        if (!scope.Allows(entry)) {
            return &entry;
        }
    }
    return nullptr;
}

void LogPath(int line, const std::wstring& path, const char* what, HRESULT code)
{
    TkSSLog_Error_S(kUnit, line, (WideToUtf8(path) + what).c_str(), code);
}

// Undoes one entry; false (logged) when it cannot be.
bool UndoEntry(const UndoScope& scope, const UpgradeRecordEntry& entry)
{
    switch (entry.kind) {
    case UpgradeRecordKind::Created:
        // A missing path counts as undone, which covers an undo that removed it and stopped before
        // the journal was cut. A link ends the undo, since what it points to is not what the
        // upgrade made.
        switch (ExaminePath(scope.BaseFor(entry.path), entry.path)) {
        case PathEntry::Missing:
            return true;
        case PathEntry::Link:
            LogPath(__LINE__, entry.path, " is a link now; left in place", CU_E_UNDO_INCOMPLETE);
            return false;
        case PathEntry::Plain:
            break;
        }
        if (!RemoveTreeWithoutLinks(entry.path)) {
            LogPath(__LINE__, entry.path, " made by the upgrade cannot be removed", CU_E_UNDO_INCOMPLETE);
            return false;
        }
        LogCourseTracef("removed %s, made by the upgrade", WideToUtf8(entry.path).c_str());
        return true;
    case UpgradeRecordKind::Replaced:
    case UpgradeRecordKind::SetAside: {
        const PathEntry aside = ExaminePath(scope.BaseFor(entry.other), entry.other);
        // The same answer serves an undo that moved it back earlier but did not get to cut the
        // journal.
        if (aside == PathEntry::Missing) {
            // Never moved: the run stopped before.
            return true;
        }
        if (aside == PathEntry::Link) {
            LogPath(__LINE__, entry.other, " is a link now; not put back", CU_E_UNDO_INCOMPLETE);
            return false;
        }
        // A replaced file's copy goes; a set-aside configuration finds its
        // place empty once what the upgrade made there is gone.
        const bool replaced = entry.kind == UpgradeRecordKind::Replaced;
        // MoveFileW fails when the target exists, so a set-aside directory can return once the
        // later entries that filled its place are undone; the backward walk in UndoJournal sees to
        // that order.
        if (!(replaced ? ::MoveFileExW(entry.other.c_str(), entry.path.c_str(), MOVEFILE_REPLACE_EXISTING)
                       : ::MoveFileW(entry.other.c_str(), entry.path.c_str()))) {
            // Read before the text conversions below, which could change the thread's last error.
            const long error = static_cast<long>(::GetLastError());
            TkSSLog_Error_SL(kUnit, __LINE__,
                             (WideToUtf8(entry.path) + " cannot be put back from " + WideToUtf8(entry.other)).c_str(),
                             error, CU_E_UNDO_INCOMPLETE);
            return false;
        }
        LogCourseTracef("%s put back from %s", WideToUtf8(entry.path).c_str(), WideToUtf8(entry.other).c_str());
        return true;
    }
    // These kinds have nothing to put back; they count as undone so that the journal can be cut
    // past them.
    default:
        return true;
    }
}

// Removes the directories made to hold the location, the innermost first,
// each only when it is empty (and not a link).
void RemoveHolders(const std::vector<std::wstring>& holders)
{
    for (const std::wstring& holder : holders) {
        // RemoveDirectoryW refuses a directory that is not empty. That failure is passed over, so
        // a holder that others use stays and the undo still succeeds.
        if (ExaminePath(ParentPath(holder), holder) == PathEntry::Plain && ::RemoveDirectoryW(holder.c_str())) {
            LogCourseTracef("removed %s, made to hold the new location", WideToUtf8(holder).c_str());
        }
    }
}

HRESULT UndoJournal(const UndoScope& scope)
{
    const ConfigurationLocation& location = scope.location();
    const std::wstring journal = UpgradeJournalPath(location.directory(), location.profile());
    switch (ExaminePath(location.directory(), journal)) {
    case PathEntry::Missing:
        // Undo relies on this value to tell that there is no journal from an undo that succeeded
        // or failed.
        return S_FALSE;
    case PathEntry::Link:
        LogPath(__LINE__, journal, " is a link; not read", CU_E_LINK_IN_NEW_LOCATION);
        return CU_E_LINK_IN_NEW_LOCATION;
    case PathEntry::Plain:
        break;
    }
    UpgradeRecord record;
    HRESULT hr = ReadUpgradeRecord(journal, record);
    if (Failed(hr)) {
        TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(journal).c_str(), hr, CU_E_UPGRADE_RECORD);
        return CU_E_UPGRADE_RECORD;
    }
    // Checked for all entries before the first is undone, so a refused record leaves the location
    // as it was.
    if (FirstRefused(scope, record) != nullptr) {
        LogPath(__LINE__, journal, " names what its location does not hold; nothing undone", CU_E_UPGRADE_RECORD);
        return CU_E_UPGRADE_RECORD;
    }
    // Opened before the first change: a journal that cannot be written stops the undo while
    // nothing has been touched.
    CUpgradeRecordWriter writer;
    hr = writer.OpenForAppend(journal);
    if (Failed(hr)) {
        TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(journal).c_str(), hr, CU_E_UNDO_INCOMPLETE);
        return CU_E_UNDO_INCOMPLETE;
    }
    std::vector<std::wstring> holders;
    // With three entries i takes the values 2, 1 and 0; with none the loop is not entered. Going
    // backwards removes what was created in a place before the configuration set aside from there
    // returns.
    for (size_t i = record.entries.size(); i-- > 0;) {
        const UpgradeRecordEntry& entry = record.entries[i];
        if (entry.kind == UpgradeRecordKind::Holder) {
            // Held back until the journal is deleted, because a directory that still contains
            // anything cannot be removed.
            holders.push_back(entry.path);
        } else if (!UndoEntry(scope, entry)) {
            return CU_E_UNDO_INCOMPLETE;
        }
        // Cuts the entry just undone off the end. With entries at offsets 100, 160 and 230,
        // undoing the last leaves a journal of 230 bytes that lists the two still to do.
        if (Failed(writer.Truncate(entry.offset))) {
            LogPath(__LINE__, journal, " cannot be cut", CU_E_UNDO_INCOMPLETE);
            return CU_E_UNDO_INCOMPLETE;
        }
    }
    // The file is let go first, since Windows refuses to delete a file that is open without delete
    // sharing.
    writer.Close();
    if (!::DeleteFileW(journal.c_str())) {
        // Empty of entries, it only says that the location is not complete.
        TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(journal).c_str(), static_cast<long>(::GetLastError()),
                         CU_E_UNDO_INCOMPLETE);
        return CU_E_UNDO_INCOMPLETE;
    }
    RemoveHolders(holders);
    return CU_S_OK;
}

HRESULT Undo(const std::wstring& newDirectory, const std::wstring& newProfile, bool completedToo)
{
    const UndoScope scope(newDirectory, newProfile);
    HRESULT hr = scope.location().Check("new");
    if (Failed(hr)) {
        return hr;
    }
    hr = UndoJournal(scope);
    // A journal that was found settles the result, whether its undo succeeded or failed. The
    // completed record is looked at when there is no journal and the caller asked for it.
    if (hr != S_FALSE || !completedToo) {
        return hr;
    }
    // A completed upgrade: its record goes back to where the journal of a
    // running one lies, which marks the location as not complete again, and
    // is undone from there.
    const std::wstring record = UpgradeRecordPath(newDirectory, newProfile);
    switch (ExaminePath(newDirectory, record)) {
    case PathEntry::Missing:
        return S_FALSE;
    case PathEntry::Link:
        LogPath(__LINE__, record, " is a link; not read", CU_E_LINK_IN_NEW_LOCATION);
        return CU_E_LINK_IN_NEW_LOCATION;
    case PathEntry::Plain:
        break;
    }
    const std::wstring journal = UpgradeJournalPath(newDirectory, newProfile);
    // From here on a stopped undo is resumed through the journal: the next call finds it first and
    // does not need the record.
    if (!::MoveFileW(record.c_str(), journal.c_str())) {
        TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(record).c_str(), static_cast<long>(::GetLastError()),
                         CU_E_UNDO_INCOMPLETE);
        return CU_E_UNDO_INCOMPLETE;
    }
    hr = UndoJournal(scope);
    // The journal was put in place just above, so its absence now is a failure and must not be
    // reported as nothing to undo.
    return hr == S_FALSE ? CU_E_UNDO_INCOMPLETE : hr;
}

} // namespace

const UpgradeRecordEntry* FindEntryOutsideLocation(const std::wstring& newDirectory, const std::wstring& newProfile,
                                                   const UpgradeRecord& record)
{
    // Null means that the location may hold every entry. Otherwise the result points into record
    // and is valid as long as its entries are.
    return FirstRefused(UndoScope(newDirectory, newProfile), record);
}

HRESULT UndoRecordedUpgrade(const std::wstring& newDirectory, const std::wstring& newProfile)
{
    return GuardedResult([&]() {
        // Held until the undo has returned, as it is destroyed at the end of this function body.
        CUpgradeLocationLock lock;
        const HRESULT hr = lock.Acquire(newDirectory, newProfile);
        if (Failed(hr)) {
            return hr;
        }
        return Undo(newDirectory, newProfile, true);
    });
}

HRESULT UndoUpgradeJournalLocked(const std::wstring& newDirectory, const std::wstring& newProfile)
{
    // No lock is taken here, so the caller must hold the one for this location. A completed
    // upgrade is left alone: without a journal the result is S_FALSE.
    return GuardedResult([&]() { return Undo(newDirectory, newProfile, false); });
}

} // namespace cu
