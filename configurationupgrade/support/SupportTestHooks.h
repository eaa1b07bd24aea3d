// For tests only: puts the process-wide caches of the support services back
// into their state at process start, so that each test sees the options it
// writes. The library itself never calls these.
#pragma once

namespace cu {
namespace testhooks {

// The built-in log writer: log and options file paths, verbosity, size and
// backup options, trace switch and the thwarted-attempts counter.
void ResetLogWriterState();
// The heap logging switch of the memory block allocator.
void ResetHeapLoggingSwitch();

} // namespace testhooks
} // namespace cu
