#include "configurationupgrade/handlers/ImplGWConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ModuleInstance.h"
#include "configurationupgrade/connectors/InstalledConnectorLookup.h"
#include "configurationupgrade/handlers/OldSettingsFile.h"
#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/support/Log.h"

#include <cstdio>
#include <new>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplGWConnectorUpgradeHandler";
// The settings are in section "0" of the storages and in section "Settings"
// of the old settings file.
constexpr const char* kStorageSection = "0";
constexpr const char* kFileSection = "Settings";
constexpr wchar_t kOldSettingsFileName[] = L"cvxgwise.cfg";
// Longest value read from the old settings file; the deciphered password's buffer.
constexpr DWORD kMaxFileValue = 1559;
constexpr size_t kPlainCapacity = 1560;
constexpr const char* kPasswordKey = "GW_PassWord";
// The connector as the warnings of the upgrade name it.
constexpr const char* kConnectorName = "Novell GroupWise";
constexpr const char* kKeyHashKey = "PASSWORDKEYHASH";
// The installed connector whose identifier is the password's key seed.
constexpr const char* kSeedConnectorName = "Novell GroupWise Connector";
constexpr const char* kSeedLibraryName = "GroupLink32.dll";

struct GroupWiseSetting {
    const char* storageKey;
    const char* fileKey;
};
constexpr GroupWiseSetting kUserName = {"GW_UserName", "DoUserID"};
constexpr GroupWiseSetting kPassword = {kPasswordKey, "DoPassword"};
constexpr GroupWiseSetting kCommandLine = {"GW_CommandLine", "DoLoginCommand"};

void Wipe(std::string& text)
{
    if (!text.empty()) {
        ::SecureZeroMemory(&text[0], text.size());
    }
}

} // namespace

HRESULT ImplGWConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplGWConnectorUpgradeHandler>(out);
}

std::string ImplGWConnectorUpgradeHandler::ReadSetting(const char* storageKey, const char* fileKey,
                                                       bool& fromFile) const
{
    std::string value;
    fromFile = Failed(ReadString(kStorageSection, storageKey, value));
    if (fromFile) {
        // The file is {directory}{profile}.CFG\cvxgwise.cfg; a missing file or
        // key gives the empty value.
        const std::wstring file =
            OldProfileFilePath(sourceDirectory(), sourceProfile() + L".CFG\\" + kOldSettingsFileName);
        value = ReadOldIniString(file, kFileSection, fileKey, kMaxFileValue);
    }
    return value;
}

HRESULT ImplGWConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr || source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    try {
        bool fromFile = false;
        // Each setting on its own: a write that fails does not stop the others.
        IgnoreResult(WriteString(kStorageSection, kUserName.storageKey,
                                 ReadSetting(kUserName.storageKey, kUserName.fileKey, fromFile)));
        UpgradePassword();
        IgnoreResult(WriteString(kStorageSection, kCommandLine.storageKey,
                                 ReadSetting(kCommandLine.storageKey, kCommandLine.fileKey, fromFile)));
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

void ImplGWConnectorUpgradeHandler::UpgradePassword()
{
    const PasswordKeyMaterial material = InstalledPasswordKeyMaterial();
    bool fromFile = false;
    std::string password = ReadSetting(kPassword.storageKey, kPassword.fileKey, fromFile);
    if (fromFile) {
        // The old settings file holds it TEA-enciphered.
        std::vector<uint8_t> plain(kPlainCapacity, 0);
        const long refusal = DecryptGroupWisePassword(password, material.teaKey, plain.data(), plain.size());
        Wipe(password);
        if (refusal != CU_S_OK) {
            TkSSLog_Error_S(kUnit, __LINE__, "DoPassword of cvxgwise.cfg does not decipher, no password carried over",
                            refusal);
            NotePasswordWarning(kConnectorName, kPassword.fileKey, PasswordWarning::NotDeciphered);
            return;
        }
        // The deciphered text ends at its first NUL.
        password.assign(reinterpret_cast<const char*>(plain.data()));
        ::SecureZeroMemory(plain.data(), plain.size());
    }
    HMODULE module = nullptr;
    GetModuleInstance(&module);
    GUID seed{};
    ReadInstalledConnectorId(&seed, kSeedConnectorName, kSeedLibraryName, nullptr, module);
    std::string protectedText;
    uint32_t keyHash = 0;
    // The NUL is enciphered with the password. A failure leaves protectedText
    // empty, which is checked below.
    IgnoreResult(ProtectPassword(reinterpret_cast<const uint8_t*>(password.c_str()), password.size() + 1,
                                 material.keyPrefix, reinterpret_cast<const uint8_t*>(&seed), sizeof(seed),
                                 protectedText, &keyHash));
    Wipe(password);
    if (protectedText.empty()) {
        TkSSLog_Error_S(kUnit, __LINE__, "GW_PassWord not carried over: it could not be protected", CU_HR_E_FAIL);
        return;
    }
    if (material.keyPrefixIsPlaceholder) {
        NotePasswordWarning(kConnectorName, kPasswordKey, PasswordWarning::PlaceholderKeyPrefix);
    }
    // Best effort, as the other settings: a failed write is not a failure of the upgrade.
    IgnoreResult(WriteString(kStorageSection, kPasswordKey, protectedText));
    char hashText[9];
    std::snprintf(hashText, sizeof(hashText), "%x", static_cast<unsigned>(keyHash));
    IgnoreResult(WriteString(kStorageSection, kKeyHashKey, hashText));
}

} // namespace cu
