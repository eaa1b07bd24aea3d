// Compound file access shared by the settings storages: exclusive opens and
// creates, and whole-stream reads and writes with short transfers treated as
// failures.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <wrl/client.h>

#include <cstddef>
#include <string>

namespace cu {

// Opens the compound file at path exclusively (STGM_READ or STGM_READWRITE).
[[nodiscard]] HRESULT OpenExclusiveStorage(const std::wstring& path, bool readOnly,
                                           Microsoft::WRL::ComPtr<IStorage>& root);
// Creates (replacing) a compound file at path, exclusively, for reading and writing.
[[nodiscard]] HRESULT CreateExclusiveStorage(const std::wstring& path, Microsoft::WRL::ComPtr<IStorage>& root);

// Reads a stream from its start in pieces until a read fails or returns
// nothing; what was read stays in bytes. A failed read ends the reading
// without being reported (the content read so far is what the stream holds).
// Answers 0, or CU_HR_E_OUTOFMEMORY when the content does not fit in memory.
[[nodiscard]] HRESULT ReadStreamToEnd(IStream* stream, std::string& bytes);

// Writes count bytes (support/StreamBytes.h); a write that moves fewer bytes
// fails with STG_E_MEDIUMFULL.
[[nodiscard]] HRESULT WriteStreamBytes(IStream* stream, const void* data, size_t count);

} // namespace cu
