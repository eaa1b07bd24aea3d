// Whole-buffer writes to a stream, shared by the settings storages and the
// profile storage file, so that both treat a short write alike.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <cstddef>

namespace cu {

// Writes count bytes at the stream's position, in pieces of at most 256 MiB.
// A write that fails answers its failure; one that moves fewer bytes than it
// was given answers shortWrite, the caller's own code for a short write.
[[nodiscard]] HRESULT WriteAllBytes(IStream* stream, const void* data, size_t count, HRESULT shortWrite);

} // namespace cu
