// TEMPORARY: the connector framework is not built yet. These answer "not
// available" so that an upgrade fails honestly instead of pretending to work.
// Removed when the framework lands.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"
#include "configurationupgrade/connectors/IConfigurationXMLReader.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"

namespace cu {

HRESULT CreateConfigurationXMLReader(IConfigurationXMLReader** out)
{
    if (out != nullptr) *out = nullptr;
    return CU_E_NOTIMPL;
}

HRESULT CConnectorHandlerFactory::BuildHandlerRegistry(IConnectorsVersionMap*) { return CU_S_OK; }

HRESULT CConnectorHandlerFactory::GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) return CU_E_INVALIDARG;
    return CU_E_FAIL;
}

HRESULT CConnectorHandlerFactory::ReleaseHandlerRegistry() { return CU_S_OK; }

HRESULT CreateConnectorUpgradeInfo(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const GUID*,
                                   const GUID*, uint32_t, uint32_t, uint16_t, IConnectorUpgradeInfo** out)
{
    if (out != nullptr) *out = nullptr;
    return CU_E_NOTIMPL;
}

} // namespace cu
