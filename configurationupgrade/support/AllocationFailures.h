// A count of the allocations that the process's allocation functions refused.
// Code that runs out of memory often does without what it asked for (a filter
// or a connector's settings skipped, a log line dropped) and reports success;
// an upgrade compares the count before and after, so that one that lost an
// allocation anywhere ends as out of memory and is rolled back instead of
// leaving a configuration with parts silently missing.
#pragma once

#include <cstdint>

namespace cu {

// Called by the allocation functions when they refuse an allocation.
void NoteAllocationFailure() noexcept;
// The allocations refused so far in this process.
uint32_t AllocationFailureCount() noexcept;

} // namespace cu
