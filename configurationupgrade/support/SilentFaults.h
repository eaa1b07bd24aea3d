// Faults that the code which meets them may do without and go on from: an
// allocation that the allocation functions refused, a profile storage file's
// lock not obtained in time, a settings storage whose values could not be
// saved. Such code often skips what it asked for (a filter or a connector's
// settings, a stage's profiles) and reports success; an
// upgrade compares the counts before and after, so that one that met a fault
// anywhere ends with that fault's code and is rolled back instead of leaving
// a configuration with parts silently missing.
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

struct SilentFaultCounts {
    uint32_t allocationsRefused = 0;
    uint32_t locksNotObtained = 0;
    uint32_t writesFailed = 0;
};

// Called by the allocation functions when they refuse an allocation.
void NoteAllocationRefused() noexcept;
// Called when a file's lock was not obtained (code: the mutex's, e.g. 15041).
void NoteLockNotObtained(long code) noexcept;
// Called when a settings storage could not save its values (a connector
// handler goes on after a failed write, and a batch saves at its end, where
// nothing answers to the caller that made the change).
void NoteWriteFailed() noexcept;
// The faults met so far in this process.
SilentFaultCounts CurrentSilentFaults() noexcept;

// 0 when no fault was met since before; else an error line (of the caller's
// unit and line) and CU_E_OUT_OF_MEMORY for a refused allocation, the lock's code
// as a result (ResultFromWin32(CU_LEGACY_MUTEX_TIMEOUT) for a time-out), or
// CU_STG_E_WRITEFAULT for settings that were not saved.
HRESULT ResultOfSilentFaultsSince(const SilentFaultCounts& before, const char* sourceUnit, long line);

} // namespace cu
