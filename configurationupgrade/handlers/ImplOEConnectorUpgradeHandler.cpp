#include "configurationupgrade/handlers/ImplOEConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

namespace cu {

namespace {

constexpr const char* kDefaultSection = "";
constexpr const char* kProfileKey = "Profile";
// The identity the old connector used when none was chosen.
constexpr int32_t kDefaultIdentityNumber = 1;
// The user's name and e-mail address, kept for e-mail pairs only.
constexpr const char* kMailKeys[] = {"OE_USER", "OE_EMAIL"};

} // namespace

HRESULT ImplOEConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplOEConnectorUpgradeHandler>(out);
}

int32_t ImplOEConnectorUpgradeHandler::ReadIdentityNumber() const
{
    UniqueRegKey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, identityKey_.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return kDefaultIdentityNumber;
    }
    DWORD number = 0;
    DWORD size = sizeof(number);
    // A value of another size (a text, say) is no identity number.
    if (::RegQueryValueExA(key.get(), kIdentityValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) !=
            ERROR_SUCCESS ||
        size != sizeof(number)) {
        return kDefaultIdentityNumber;
    }
    return static_cast<int32_t>(number);
}

HRESULT ImplOEConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr || source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    // Each setting on its own: a write that fails does not stop the others.
    IgnoreResult(WriteInt(kDefaultSection, kProfileKey, ReadIdentityNumber()));
    if (dataType() == kDataTypeMail) {
        for (const char* key : kMailKeys) {
            // A key that the old storage lacks is skipped.
            std::string value;
            if (Succeeded(ReadDefaultString(key, value))) {
                // Each key on its own: a write that fails does not stop the others.
                IgnoreResult(target()->SetDefaultValue(key, value.c_str(), static_cast<uint32_t>(value.size() + 1)));
            }
        }
    }
    return CU_S_OK;
}

} // namespace cu
