/*
 * Passes a progress code and its detail to the host's callback on the calling thread, and does
 * nothing when the callback is null.
 */
#include "configurationupgrade/support/ProgressReport.h"

#include "configurationupgrade/ResultCodes.h"

namespace cu {

HRESULT ReportProgress(UpgradeProgressCallback* callback, uint32_t code, uint32_t detail)
{
    if (callback != nullptr) {
        callback(code, detail);
    }
    return CU_S_OK;
}

} // namespace cu
