// The export through which the upgrade library obtains this connector's own
// upgrade handler.
#include "standins/sampleconnector/CSampleConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"

#include <new>

extern "C" HRESULT __cdecl GetConnectorUpgradeHandler(const GUID* connectorId,
                                                                           cu::IConnectorUpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return cu::CU_HR_E_INVALIDARG;
    }
    // Every identifier that the upgrade description assigns to this library
    // is served by the same handler.
    *out = new (std::nothrow) cu::CSampleConnectorUpgradeHandler();
    return *out != nullptr ? cu::CU_S_OK : cu::CU_E_OUT_OF_MEMORY;
}
