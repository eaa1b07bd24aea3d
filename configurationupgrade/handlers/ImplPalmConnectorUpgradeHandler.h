// Upgrade handler of the Palm handheld connector: its settings keep their
// sections and keys, so they are copied as they are (two of them for e-mail
// only); the handheld's user name is the old configuration's user name.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>

namespace cu {

class ImplPalmConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // "PilotUserName" of section "Options", in both outputs (valid until
    // Uninitialize); both null when the old settings lack it. CU_E_NO_SETTINGS_STORAGE
    // without old settings, CU_E_INVALID_ARGUMENT for a missing out-pointer.
    [[nodiscard]] HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // CU_E_NO_SETTINGS_STORAGE without either storage; otherwise 0, copying what it can.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    ImplPalmConnectorUpgradeHandler() = default;

private:
    void FreeResults() override;

    std::wstring userName_;
    std::wstring secondName_;
};

} // namespace cu
