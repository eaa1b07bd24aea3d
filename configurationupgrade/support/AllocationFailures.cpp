/*
 * Keeps one process-wide counter, raised atomically so that simultaneous refusals on several
 * threads are all counted.
 */
#include "configurationupgrade/support/AllocationFailures.h"

#include <windows.h>

namespace cu {

namespace {
volatile LONG g_failures = 0;
} // namespace

void NoteAllocationFailure() noexcept { ::InterlockedIncrement(&g_failures); }

uint32_t AllocationFailureCount() noexcept { return static_cast<uint32_t>(g_failures); }

} // namespace cu
