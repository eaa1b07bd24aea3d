// The manager's read of the old main connector from the old table file.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/storage/CTableFileWrapper.h"

namespace cu {

HRESULT CUpgradeManager::ReadMainConnectorIdFromTables(const wchar_t* tablesPath, GUID* out)
{
    if (tablesPath == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    CTableFileWrapper tables;
    HRESULT hr = tables.Open(tablesPath);
    if (Succeeded(hr)) {
        hr = tables.GetMainSystemId(out);
    }
    const HRESULT closed = tables.Close();
    return Failed(hr) ? hr : closed;
}

} // namespace cu
