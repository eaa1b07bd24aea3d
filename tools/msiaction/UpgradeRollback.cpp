/*
 * Decides on a rollback whether the new location holds a run of this installation, and undoes only
 * such a run. RecordedRunOf reduces a journal or record file to a text; ChooseUndo compares the
 * texts of now with those the immediate action stored in the action data. RollBackUpgrade logs the
 * choice, lists what was set aside, calls UndoRecordedUpgrade and turns its result into the
 * installer's answer.
 */
#include "tools/msiaction/UpgradeRollback.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/msiaction/ActionLines.h"
#include "tools/msiaction/UpgradeUndoStandIn.h"

namespace cu {
namespace msiaction {

namespace {

// True for a directory as well as a file; a path whose attributes cannot be read counts as absent.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

// Builds the text from the first Started entry: with the entry text T and process 4120 it is "T
// 4120", or "T 4120 complete" once the record is complete. The preparation and the rollback must
// both use this function, since their texts are compared for equality.
std::wstring RecordedRunOf(const std::wstring& file)
{
    if (!Exists(file)) {
        return std::wstring();
    }
    UpgradeRecord record;
    // A text that is not empty keeps an unreadable file apart from an absent one. If the file was
    // unreadable before the installation too, both texts are equal and the file is left alone.
    if (Failed(ReadUpgradeRecord(file, record))) {
        return kUnreadableRun;
    }
    for (const UpgradeRecordEntry& entry : record.entries) {
        if (entry.kind == UpgradeRecordKind::Started) {
            std::wstring run = Utf8ToWide(entry.text) + L" " + std::to_wstring(entry.processId);
            return record.complete ? run + L" complete" : run;
        }
    }
    return kUnreadableRun;
}

UndoChoice ChooseUndo(const UpgradeActionData& data, std::string& why)
{
    const std::wstring journal = UpgradeJournalPath(data.newDirectory, data.newProfile);
    const std::wstring record = UpgradeRecordPath(data.newDirectory, data.newProfile);
    const std::wstring journalRun = RecordedRunOf(journal);
    const std::wstring recordRun = RecordedRunOf(record);
    // The journal comes first: a new one means that the run did not end, whatever the record says.
    // A journal with the same text as before the installation belongs to an earlier run.
    if (!journalRun.empty() && journalRun != data.earlierJournalRun) {
        why = "the upgrade of this installation did not end: its journal " + WideToUtf8(journal) + " is there";
        return UndoChoice::Interrupted;
    }
    const std::wstring completeSuffix = L" complete";
    // The size test keeps the subtraction from wrapping around for short texts. " complete" has 9
    // characters; "unreadable" has 10, passes the size test, and then fails the comparison on its
    // last 9, "nreadable".
    const bool complete =
        recordRun.size() > completeSuffix.size() &&
        recordRun.compare(recordRun.size() - completeSuffix.size(), std::wstring::npos, completeSuffix) == 0;
    if (!recordRun.empty() && recordRun != data.earlierRecordRun && complete) {
        why = "the upgrade of this installation succeeded: its record is " + WideToUtf8(record);
        return UndoChoice::Succeeded;
    }
    if (!journalRun.empty() || !recordRun.empty()) {
        why = "what is recorded at the new location is not of this installation's upgrade (it was there before, "
              "or is not complete): it is left as it is";
    } else {
        why = "no upgrade is recorded at the new location (it did not run, or failed and undid itself)";
    }
    return UndoChoice::Nothing;
}

UINT RollBackUpgrade(CInstallerSession& session, const UpgradeActionData& data)
{
    std::string why;
    const UndoChoice choice = ChooseUndo(data, why);
    session.Info("rollback: " + why);
    if (choice == UndoChoice::Nothing) {
        return ERROR_SUCCESS;
    }
    // What the undo is to put back, named before it goes with the record.
    UpgradeRecord record;
    const std::wstring file = choice == UndoChoice::Interrupted ? UpgradeJournalPath(data.newDirectory, data.newProfile)
                                                                : UpgradeRecordPath(data.newDirectory, data.newProfile);
    // Serves the log only: when the file cannot be read, the undo is still attempted.
    if (Succeeded(ReadUpgradeRecord(file, record))) {
        for (const UpgradeRecordEntry& entry : record.entries) {
            if (entry.kind == UpgradeRecordKind::SetAside) {
                session.Info("rollback: puts back " + WideToUtf8(entry.other) + " as " + WideToUtf8(entry.path));
            }
        }
    }
    const HRESULT hr = UndoRecordedUpgrade(data.newDirectory, data.newProfile);
    if (hr == S_FALSE) {
        // The record went between the choice and the undo: nothing is left to undo.
        session.Info("rollback: the library finds no recorded upgrade to undo");
        return ERROR_SUCCESS;
    }
    session.Info("rollback: " + ResultLine(hr));
    // Any result other than CU_S_OK and the S_FALSE handled above, even another success code, is
    // reported as a failed undo.
    if (hr == CU_S_OK) {
        session.Info("rollback: the new configuration " +
                     WideToUtf8(JoinPath(data.newDirectory, data.newProfile + L".CFG")) +
                     " that this installation made is removed; what it set aside is back");
        return ERROR_SUCCESS;
    }
    session.Info("rollback: the upgrade could not be undone: see the library's log");
    return ERROR_INSTALL_FAILURE;
}

} // namespace msiaction
} // namespace cu
