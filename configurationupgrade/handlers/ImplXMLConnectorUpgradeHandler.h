// Upgrade handler of the XML server connector: its settings, in section
// "Connection" (and one key of "Sync Options") of the settings storage, or for
// the oldest versions a few of them in "XML Connector\XMLRegSettings.cfg" of
// the old profile directory, section "Default". Every stored password is
// re-protected for the new connector, with its key hash in "PasswordKeyHash".
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>

namespace cu {

struct PasswordKeyMaterial;

class ImplXMLConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // The old "Login ID": the legacy file's when the storage has none and the
    // file exists (possibly empty), else the storage's (null when it has none;
    // secondName null). CU_E_NO_SETTINGS_STORAGE with neither a storage nor a legacy file;
    // CU_E_INVALID_ARGUMENT for a missing out-pointer. Valid until Uninitialize.
    [[nodiscard]] HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // CU_E_NO_SETTINGS_STORAGE without a source storage; otherwise 0, copying what it can.
    [[nodiscard]] HRESULT UpgradeSettings() override;

    ImplXMLConnectorUpgradeHandler() = default;

private:
    void FreeResults() override;
    std::wstring LegacyFilePath() const;
    bool StorageHoldsName() const;
    // Writes the re-protection of an old password under key of "Connection",
    // and the key hash; a password that does not decipher is skipped.
    void WriteReprotected(const char* key, const std::string& oldText, const PasswordKeyMaterial& material) const;
    void UpgradeFromLegacyFile(const std::wstring& file, const PasswordKeyMaterial& material) const;
    void UpgradeFromStorage(const PasswordKeyMaterial& material) const;

    std::wstring userName_;
};

} // namespace cu
