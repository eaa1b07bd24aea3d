// The immediate action's side of a configuration upgrade: reads and checks
// the public properties (UpgradeProperties.h), notes which runs are recorded
// at the new location already, and hands the upgrade to the deferred and the
// rollback action as their CustomActionData.
#pragma once

#include "tools/msiaction/CInstallerSession.h"

namespace cu {
namespace msiaction {

// The Action names of the deferred and the rollback action in the package's
// CustomAction table: the installer hands each the property of its own name
// as CustomActionData.
constexpr wchar_t kRunActionName[] = L"RunConfigurationUpgrade";
constexpr wchar_t kRollBackActionName[] = L"RollBackConfigurationUpgrade";

// ERROR_SUCCESS when the upgrade is scheduled or there is nothing to upgrade,
// ERROR_INSTALL_FAILURE when a property is refused (the log says which).
UINT PrepareUpgrade(CInstallerSession& session);

} // namespace msiaction
} // namespace cu
