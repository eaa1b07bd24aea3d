// Upgrade handler of the Palm Desktop connector: the user name of the default
// section.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

namespace cu {

class ImplPDConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    static HRESULT Create(IConnectorUpgradeHandler** out);

    // 0x80043B17 without either storage; otherwise 0, whatever the write answered.
    HRESULT UpgradeSettings() override;

    ImplPDConnectorUpgradeHandler() = default;

private:
};

} // namespace cu
