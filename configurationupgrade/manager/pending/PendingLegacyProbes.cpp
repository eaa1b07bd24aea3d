// TEMPORARY: the table file and the profile storage file are not built yet;
// an old configuration cannot be checked and is refused. Removed when they land.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/manager/OldConfigurationProbes.h"

namespace cu {

bool TableFileHasRecords(const std::wstring&) { return false; }

bool ProfileFileHeaderIsReadable(const std::wstring&) { return false; }

HRESULT CUpgradeManager::ReadMainConnectorIdFromTables(const wchar_t* tablesPath, GUID* out)
{
    if (tablesPath == nullptr || out == nullptr) return CU_E_INVALID_ARGUMENT;
    return CU_E_TABLE_FILE;
}

} // namespace cu
