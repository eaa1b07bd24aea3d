// Helpers of the upgrade interface used throughout the library.
#pragma once

#include "configurationupgrade/support/GuardedResult.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/ModuleInstance.h"
#include "configurationupgrade/support/ProgressReport.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace cu {

// Calls the context's progress callback with (code, detail) when one is set;
// always answers 0.
HRESULT ReportProgress(uint32_t code, uint32_t detail);

// Converts NUL-terminated 8-bit text of codePage into UTF-8. out null: *outSize
// receives the bytes needed including the NUL. A need above *outSize: *outSize
// receives the need and the answer is CU_E_BUFFER_TOO_SMALL. Otherwise converts into out and
// stores the bytes written including the NUL. Text that does not convert from
// codePage yields success with nothing written.
[[nodiscard]] HRESULT ConvertToUtf8(const char* text, char* out, uint32_t* outSize, uint32_t codePage);

} // namespace cu
