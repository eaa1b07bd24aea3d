// The undo of a recorded upgrade (support/UpgradeRecord.h): what the record
// lists, and nothing else, in reverse order. Used by the new-location guard
// when an upgrade fails, by the next upgrade into a location where one was
// interrupted, and from outside the DLL by an installer that rolls a
// successful upgrade back (it links the library statically).
#pragma once

#include "configurationupgrade/support/UpgradeRecord.h"

#include <windows.h>

#include <string>

namespace cu {

// Undoes the upgrade recorded for the new location {newDirectory}\{newProfile}:
// the journal of an interrupted or failed upgrade when there is one, else the
// record of a completed one inside {newProfile}.CFG. Takes the location's
// lock for the time it works. Each entry is undone as follows, and cut off the
// record once undone: what the upgrade created is removed with everything in
// it (a link found inside is left where it is, with what holds it); a file it
// replaced, and a configuration it set aside, is moved back; a directory it
// made to hold the location is removed when it is empty. Nothing is followed
// through a link, and a record that names anything outside the location and
// the connector directories beside it is refused whole.
//
// CU_S_OK when it undid an upgrade; S_FALSE when there was no record;
// CU_E_UPGRADE_RUNNING when another upgrade (or undo) holds the location;
// CU_E_UPGRADE_RECORD for a record that cannot be read or names what it may
// not; CU_E_LINK_IN_NEW_LOCATION when the record is a link;
// CU_E_UNDO_INCOMPLETE when an entry could not be undone: the record is then
// kept as the journal, with what is left to undo, for a later call to finish.
// Each failure is logged with the path concerned.
[[nodiscard]] HRESULT UndoRecordedUpgrade(const std::wstring& newDirectory, const std::wstring& newProfile);

// The first entry of record that an undo of the location refuses, as naming
// what may not be touched: a path outside the location's two directories and
// the connector directories beside it, a set-aside name that does not stand
// beside what it sets aside; null when there is none.
const UpgradeRecordEntry* FindEntryOutsideLocation(const std::wstring& newDirectory, const std::wstring& newProfile,
                                                   const UpgradeRecord& record);

// The same for a caller that holds the location's lock already (the
// new-location guard), for the journal only: S_FALSE when there is none.
[[nodiscard]] HRESULT UndoUpgradeJournalLocked(const std::wstring& newDirectory, const std::wstring& newProfile);

} // namespace cu
