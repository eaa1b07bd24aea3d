/*
 * Looks for the journal and then the completed record of a new location, and changes neither.
 * RollBackUpgrade takes S_FALSE as success and CU_HR_E_NOTIMPL as a failed undo.
 */
#include "tools/msiaction/UpgradeUndoStandIn.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UpgradeRecord.h"

namespace cu {

HRESULT UndoRecordedUpgrade(const std::wstring& newDirectory, const std::wstring& newProfile)
{
    for (const std::wstring& file :
         {UpgradeJournalPath(newDirectory, newProfile), UpgradeRecordPath(newDirectory, newProfile)}) {
        if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return CU_HR_E_NOTIMPL;
        }
    }
    return S_FALSE;
}

} // namespace cu
