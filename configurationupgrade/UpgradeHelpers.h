// Helpers of the upgrade interface used throughout the library.
#pragma once

#include "configurationupgrade/ResultCodes.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace cu {

// Calls the context's progress callback with (code, detail) when one is set;
// always answers 0.
HRESULT ReportProgress(uint32_t code, uint32_t detail);

// Progress codes sent by the stages (detail 0), once per matched profile.
constexpr uint32_t kProgressProfiles = 2000;
constexpr uint32_t kProgressConnectorSettings = 2001;
constexpr uint32_t kProgressSyncPairs = 2002;
constexpr uint32_t kProgressFieldMaps = 2003;
constexpr uint32_t kProgressFilters = 2004;
constexpr uint32_t kProgressHistory = 2005;

// Converts NUL-terminated 8-bit text of codePage into UTF-8. out null: *outSize
// receives the bytes needed including the NUL. A need above *outSize: *outSize
// receives the need and the answer is 0x80043B26. Otherwise converts into out and
// stores the bytes written including the NUL. Text that does not convert from
// codePage yields success with nothing written.
HRESULT ConvertToUtf8(const char* text, char* out, uint32_t* outSize, uint32_t codePage);

// Reads section/key of iniFile (UTF-8 texts) as a braced GUID; anything missing
// or unparsable gives the null GUID.
void ReadGuidFromIni(GUID* out, const char* section, const char* key, const char* iniFile);

// The library's module handle, once the entry point has recorded it.
bool GetModuleInstance(HMODULE* out);
// Recorded by DllMain on process attach (and by tests that run the library's
// code inside an executable).
void SetModuleInstance(HMODULE module);

// Runs body and answers its result; no exception leaves: running out of memory
// becomes 0x80043AA0, any other exception 0x80004005. Every export and every
// step that must be undone on failure runs inside it.
template <typename Body>
HRESULT GuardedResult(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    } catch (...) {
        return CU_E_FAIL;
    }
}

} // namespace cu
