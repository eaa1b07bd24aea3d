// Upgrade handler of the Palm Desktop connector: the user name of the default
// section.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

namespace cu {

class ImplPDConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // CU_E_NO_SETTINGS_STORAGE without either storage; otherwise 0, whatever the write answered.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    ImplPDConnectorUpgradeHandler() = default;

private:
};

} // namespace cu
