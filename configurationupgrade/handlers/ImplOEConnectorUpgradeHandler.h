// Upgrade handler of the Outlook Express connector: the number of the Outlook
// Express identity that the old connector kept in the current user's registry,
// and for e-mail the user's name and address of the old settings storage.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>
#include <utility>

namespace cu {

class ImplOEConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // Where the old connector kept the identity number: a 32-bit value of this
    // key under HKEY_CURRENT_USER.
    static constexpr const char* kIdentityKey = "Software\\Tovak Technology\\pdarea";
    static constexpr const char* kIdentityValue = "Profile";

    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // CU_E_NO_SETTINGS_STORAGE without either storage. Otherwise writes "Profile" (the
    // identity number, 1 when the registry has none) and, for e-mail,
    // "OE_USER" and "OE_EMAIL" where the old storage has them; 0.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    // identityKey: the registry key (under HKEY_CURRENT_USER) that holds the
    // identity number; tests name a key of their own.
    explicit ImplOEConnectorUpgradeHandler(std::string identityKey = kIdentityKey)
        : identityKey_(std::move(identityKey))
    {
    }

private:
    // The identity number of the registry, or 1 when the key or the value is
    // missing or is not 4 bytes long.
    int32_t ReadIdentityNumber() const;

    const std::string identityKey_;
};

} // namespace cu
