// The deferred action's side of a configuration upgrade: loads the installed
// configurationupgrade.dll, drives its exports in the host's calling order
// (UpgradeInitialize, SetUpgradeProgress, UpgradeConfiguration,
// UpgradeUninitialize), turns each progress report into the installer's
// progress and action data, and writes into the installer's log what
// cvupgrade prints: the stage lines, where an earlier configuration was set
// aside, the summary, the library log's path, the result with its meaning
// and, for a failure, its cause.
#pragma once

#include "tools/msiaction/CInstallerSession.h"
#include "tools/msiaction/UpgradeActionData.h"

namespace cu {
namespace msiaction {

// The ticks of the progress bar that the upgrade moves through: the empty
// configuration (the sync engine's progress), then the six stages
// (2000 to 2005), each its share, divided among the profiles it works on.
constexpr int kProgressSliceTicks = 1000;
constexpr int kUpgradeProgressTicks = 7 * kProgressSliceTicks;

// ERROR_SUCCESS, or ERROR_INSTALL_FAILURE when the upgrade failed (the
// library has undone its own work then) or could not start.
UINT RunUpgrade(CInstallerSession& session, const UpgradeActionData& data);

} // namespace msiaction
} // namespace cu
