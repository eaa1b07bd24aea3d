// TEMPORARY: the profile, pair and data stages are not built yet. They answer
// "not implemented", so an upgrade that reaches them rolls back. Removed as
// each stage lands.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CUpgradeManager.h"

namespace cu {

HRESULT CUpgradeManager::UpgradeProfiles(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                         IConnectorsVersionMap*)
{
    return CU_E_NOTIMPL;
}

HRESULT CUpgradeManager::UpgradeConnectorSettings(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                  IConnectorsVersionMap*)
{
    return CU_E_NOTIMPL;
}

HRESULT CUpgradeManager::UpgradeSyncPairs(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                          IConnectorsVersionMap*)
{
    return CU_E_NOTIMPL;
}

HRESULT CUpgradeManager::UpgradeFieldMaps(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                          IConnectorsVersionMap*)
{
    return CU_E_NOTIMPL;
}

HRESULT CUpgradeManager::UpgradeFilters(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                        IConnectorsVersionMap*, uint16_t)
{
    return CU_E_NOTIMPL;
}

HRESULT CUpgradeManager::UpgradeHistory(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                        IConnectorsVersionMap*)
{
    return CU_E_NOTIMPL;
}

} // namespace cu
