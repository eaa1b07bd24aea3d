// The rollback action's side of a configuration upgrade: it undoes the
// upgrade of this installation when a later action of the installation fails,
// and nothing else.
//
// The installer runs the rollback action whenever the installation rolls
// back after the action's place in the sequence, also when the upgrade itself
// failed (the library has undone its own work then) or never ran. So the
// action undoes only a run that the library recorded at the new location and
// that was not there when the installation began: the journal of a run that
// was stopped ({dir}\{profile}.upgrade-in-progress), or the completed record
// of a run that succeeded ({dir}\{profile}.CFG\UpgradeRecord.txt). A record
// of an earlier upgrade into the same location (one that an earlier
// installation made, and that this run moved aside and put back) is left as
// it is. Runs are told apart by the record's "started" entry (time and
// process), noted by the immediate action (RecordedRunOf).
#pragma once

#include "tools/msiaction/CInstallerSession.h"
#include "tools/msiaction/UpgradeActionData.h"

#include <string>

namespace cu {
namespace msiaction {

// The run that a journal or record file names, as a text for comparing:
// empty when there is no such file, kUnreadableRun when it cannot be read or
// names no start, else "TIME PROCESS-ID", with " complete" for a record of a
// run that succeeded.
constexpr wchar_t kUnreadableRun[] = L"unreadable";
std::wstring RecordedRunOf(const std::wstring& file);

enum class UndoChoice {
    Nothing,     // no run of this installation is recorded at the new location
    Interrupted, // the journal of a run that did not end
    Succeeded,   // the completed record of a run that succeeded
};

// Which run of this installation is recorded at data's new location; why
// says what was found, for the log.
UndoChoice ChooseUndo(const UpgradeActionData& data, std::string& why);

// The rollback action: ERROR_SUCCESS when nothing of this installation's
// upgrade is left, ERROR_INSTALL_FAILURE when the undo failed (the log says
// what is left).
UINT RollBackUpgrade(CInstallerSession& session, const UpgradeActionData& data);

} // namespace msiaction
} // namespace cu
