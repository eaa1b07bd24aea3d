#include "configurationupgrade/handlers/ImplPDConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"

namespace cu {

namespace {

constexpr const char* kUserNameKey = "Username";

} // namespace

HRESULT ImplPDConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplPDConnectorUpgradeHandler>(out);
}

HRESULT ImplPDConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr || source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    char* data = nullptr;
    uint32_t size = 0;
    // The default-section read hands out a block of the process heap.
    const HRESULT hr = source()->GetDefaultValue(kUserNameKey, &data, &size);
    const UniqueProcessHeapMemory owner(data);
    if (Succeeded(hr)) {
        // Answers 0 whatever the write answered.
        IgnoreResult(target()->SetDefaultValue(kUserNameKey, data, size));
    }
    return CU_S_OK;
}

} // namespace cu
