// Upgrade handler of the Novell GroupWise connector: its user identifier,
// password and login command line, taken from section "0" of the old settings
// storage or, for older versions, from "cvxgwise.cfg" in the old
// configuration directory (whose password is TEA-enciphered). The password is
// re-protected for the new connector.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>

namespace cu {

class ImplGWConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // CU_E_NO_SETTINGS_STORAGE without either storage; otherwise 0, copying what it can.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    ImplGWConnectorUpgradeHandler() = default;

private:
    // The value of a setting: from the storage, else from the old settings file.
    std::string ReadSetting(const char* storageKey, const char* fileKey, bool& fromFile) const;
    void UpgradePassword();
};

} // namespace cu
