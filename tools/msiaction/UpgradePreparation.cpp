/*
 * Turns the checked properties of an upgrade into one encoded text and stores that same text for
 * both the deferred and the rollback action. It ends early when a property is refused or there is
 * nothing to upgrade. The runs already recorded at the new location go into the text, so that
 * ChooseUndo can later tell them from this installation's run.
 */
#include "tools/msiaction/UpgradePreparation.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/msiaction/ActionLines.h"
#include "tools/msiaction/UpgradeProperties.h"
#include "tools/msiaction/UpgradeRollback.h"
#include "tools/msiaction/UpgradeRun.h"

namespace cu {
namespace msiaction {

UINT PrepareUpgrade(CInstallerSession& session)
{
    // "[#key]" is the installer's formatted notation for the full path of the file with that File
    // table key. CheckUpgradeProperties refuses an empty result.
    const std::wstring library = session.Format(L"[#" + std::wstring(kLibraryFileKey) + L"]");
    UpgradeActionData data;
    std::string problem;
    const PropertyCheck check = CheckUpgradeProperties(
        [&session](const wchar_t* name) { return session.Property(name); }, library, data, problem);
    if (check == PropertyCheck::Refused) {
        session.Info("refused: " + problem);
        return ERROR_INSTALL_FAILURE;
    }
    // Neither action's property is set on this path, so RunDeferred finds an empty
    // CustomActionData and ends with success.
    if (check == PropertyCheck::NothingToUpgrade) {
        session.Info(problem);
        return ERROR_SUCCESS;
    }
    // Both must be read now: once the deferred action has run, its own journal or record may stand
    // at these paths.
    data.earlierJournalRun = RecordedRunOf(UpgradeJournalPath(data.newDirectory, data.newProfile));
    data.earlierRecordRun = RecordedRunOf(UpgradeRecordPath(data.newDirectory, data.newProfile));
    const std::wstring encoded = EncodeActionData(data);
    if (!session.SetProperty(kRunActionName, encoded) || !session.SetProperty(kRollBackActionName, encoded)) {
        session.Info("the upgrade cannot be handed to the deferred actions (their properties cannot be set)");
        return ERROR_INSTALL_FAILURE;
    }
    // The same total that CProgressBar moves through in the deferred action, so the two must stay
    // equal.
    session.ReserveProgressTicks(kUpgradeProgressTicks);
    session.Info("scheduled: the upgrade of " + WideToUtf8(JoinPath(data.oldDirectory, data.oldProfile + L".CFG")) +
                 " into " + WideToUtf8(JoinPath(data.newDirectory, data.newProfile + L".CFG")) + " with " +
                 WideToUtf8(data.library));
    return ERROR_SUCCESS;
}

} // namespace msiaction
} // namespace cu
