// The guard that keeps exceptions inside the library: every export and every
// stage that must be undone on failure runs inside it.
#pragma once

#include "configurationupgrade/ResultCodes.h"

#include <windows.h>

#include <new>

namespace cu {

// Runs body and answers its result; no exception leaves: running out of memory
// becomes CU_E_OUT_OF_MEMORY, any other exception CU_HR_E_FAIL.
template <typename Body>
[[nodiscard]] HRESULT GuardedResult(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    } catch (...) {
        return CU_HR_E_FAIL;
    }
}

} // namespace cu
