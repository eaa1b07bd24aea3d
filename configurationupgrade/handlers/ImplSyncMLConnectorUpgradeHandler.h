// Upgrade handler of the SyncML device connector. The old connector kept its
// configuration in files of its own, in a directory "SyncML Connector" beside
// (or inside) the configurations directory; the new one keeps them in
// "SyncML Device Connector" beside it. The handler copies the model and
// known-devices files and the device's directory, converts the device
// information file, rewrites the settings file under the new sections (with
// the password converted) and records the device identifier as the
// connector's user name.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>

namespace cu {

class ImplSyncMLConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // The device identifier of the old model file, empty or not, in userName
    // (valid until Uninitialize); secondName is null. CU_E_INVALID_ARGUMENT for a
    // missing out-pointer.
    [[nodiscard]] HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // CU_E_NO_SETTINGS_STORAGE without a target storage or when the user name cannot be
    // stored; CU_E_CONNECTOR_DIRECTORY when a directory on a new directory's way is
    // missing (or the configurations directory has no place beside it);
    // CU_E_LINK_IN_NEW_LOCATION when a link stands where a new directory would be;
    // CU_E_MISSING_SETTING when the old model names no device; otherwise 0. A new
    // directory that cannot be made for another reason leaves out what belongs in it,
    // and a device identifier that is not one plain file name leaves out the device's
    // directory and files (each a warning of the upgrade); the rest is carried. Every
    // new file is written through the upgrade's changes (an existing one set aside
    // first); old files that are links are not read.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    ImplSyncMLConnectorUpgradeHandler() = default;

private:
    void FreeResults() override;

    std::wstring userName_;
};

} // namespace cu
