/*
 * Ties an open table file to an object, so that each step's files are closed whichever way it
 * ends. Open first closes what the session still holds, and a flag set only on success tells Close
 * whether there is work to do.
 */
#include "configurationupgrade/steps/CTableFileSession.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/support/Log.h"

namespace cu {

int CTableFileSession::Open(const std::string& path, int mode)
{
    Close();
    const int code = OpenTableFile(path.c_str(), table_, mode);
    open_ = code == DF_OK;
    return code;
}

int CTableFileSession::Close()
{
    if (!open_) {
        return DF_OK;
    }
    // Cleared before the engine call, so a close that fails is not tried again by the destructor.
    open_ = false;
    return CloseTableFile(table_);
}

HRESULT OpenTableFilesForReading(const char* unit, const std::string& oldPath, CTableFileSession& oldTable,
                                 const std::string& newPath, CTableFileSession& newTable)
{
    if (oldTable.Open(oldPath, TF_MODE_READ) != DF_OK) {
        return TkSSLog_Error_S(unit, __LINE__, oldPath.c_str(), CU_E_STEP_TABLE_FILE);
    }
    if (newTable.Open(newPath, TF_MODE_READ) != DF_OK) {
        // A failure leaves neither session open.
        oldTable.Close();
        return TkSSLog_Error_S(unit, __LINE__, newPath.c_str(), CU_E_STEP_TABLE_FILE);
    }
    return CU_S_OK;
}

} // namespace cu
