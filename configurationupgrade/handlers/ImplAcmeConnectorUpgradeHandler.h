// Upgrade handler of the sample connector ("Acme Connector"): user name and
// password of the default section, and for e-mail the two attachment filter
// settings (the size limit turns from bytes into kilobytes).
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>

namespace cu {

class ImplAcmeConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // "Username" of the old default section; secondName stays empty. The name
    // (at most 1023 characters) is valid until Uninitialize.
    [[nodiscard]] HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // CU_E_NO_SETTINGS_STORAGE without either storage; otherwise 0, copying what it can.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    // Opens the target side first (its failure: CU_E_NO_SETTINGS_STORAGE), then the source
    // side; Uninitialize forgets the information and releases the target first.
    ImplAcmeConnectorUpgradeHandler() : CConnectorUpgradeHandlerBase(SideOrder::TargetFirst) {}

private:
    void FreeResults() override;

    std::wstring userName_;
};

} // namespace cu
