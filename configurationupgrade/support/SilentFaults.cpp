/*
 * Counts faults in process-wide counters that only grow, so that a caller can take the counts
 * before its work and ask afterwards whether one has changed. The counters are shared by all
 * threads, so a fault met on another thread in between counts too.
 */
#include "configurationupgrade/support/SilentFaults.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"

namespace cu {

namespace {
volatile LONG g_allocationsRefused = 0;
volatile LONG g_locksNotObtained = 0;
volatile LONG g_lastLockCode = 0;
volatile LONG g_writesFailed = 0;
} // namespace

void NoteAllocationRefused() noexcept { ::InterlockedIncrement(&g_allocationsRefused); }

// The code is stored before the count rises, so whoever sees the new count finds a code with it.
void NoteLockNotObtained(long code) noexcept
{
    ::InterlockedExchange(&g_lastLockCode, code);
    ::InterlockedIncrement(&g_locksNotObtained);
}

void NoteWriteFailed() noexcept { ::InterlockedIncrement(&g_writesFailed); }

SilentFaultCounts CurrentSilentFaults() noexcept
{
    SilentFaultCounts counts;
    counts.allocationsRefused = static_cast<uint32_t>(g_allocationsRefused);
    counts.locksNotObtained = static_cast<uint32_t>(g_locksNotObtained);
    counts.writesFailed = static_cast<uint32_t>(g_writesFailed);
    return counts;
}

HRESULT ResultOfSilentFaultsSince(const SilentFaultCounts& before, const char* sourceUnit, long line)
{
    const SilentFaultCounts now = CurrentSilentFaults();
    // Only the first kind of fault that changed is reported: allocations before locks before
    // writes. The lock code is that of the latest lock fault.
    if (now.allocationsRefused != before.allocationsRefused) {
        return TkSSLog_Error(sourceUnit, line, 0, CU_E_OUT_OF_MEMORY);
    }
    if (now.locksNotObtained != before.locksNotObtained) {
        return TkSSLog_Error(sourceUnit, line, 0, ResultFromWin32(static_cast<long>(g_lastLockCode)));
    }
    if (now.writesFailed != before.writesFailed) {
        return TkSSLog_Error(sourceUnit, line, 0, CU_STG_E_WRITEFAULT);
    }
    return CU_S_OK;
}

} // namespace cu
