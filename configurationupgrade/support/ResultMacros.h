// Return-and-log helpers for result codes. A failed result (Failed) is logged
// through the library's log with the calling unit and line, then returned or
// handed on unchanged:
//
//     CU_RETURN_IF_FAILED(OpenStream(root, stream));
//     CU_RETURN_IF_FAILED_MSG(hr, path.c_str());   // the log line names path
//     CU_LOG_IF_FAILED(storage->Flush());          // logged, the caller goes on
//     CU_LOG_IF_FAILED_MSG(hr, "list not written");
//
// The unit is the kUnit of the calling source file (its name without directory
// or extension, as every unit of the library defines it). The expression is
// evaluated once; the text only when the result failed.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"

namespace cu {

// Logs hr with unit and line (and text, when given) when it failed; answers hr.
inline HRESULT LogIfFailed(const char* unit, long line, HRESULT hr)
{
    if (Failed(hr)) {
        TkSSLog_Error(unit, line, 0, hr);
    }
    return hr;
}

inline HRESULT LogIfFailed(const char* unit, long line, const char* text, HRESULT hr)
{
    if (Failed(hr)) {
        TkSSLog_Error_S(unit, line, text, hr);
    }
    return hr;
}

} // namespace cu

// Returns the result of expr from the calling function, logged, when it failed.
#define CU_RETURN_IF_FAILED(expr)                                                                                      \
    do {                                                                                                               \
        const HRESULT cuResult_ = (expr);                                                                              \
        if (::cu::Failed(cuResult_)) {                                                                                 \
            return ::cu::TkSSLog_Error(kUnit, __LINE__, 0, cuResult_);                                                 \
        }                                                                                                              \
    } while (false)

// The same, the log line naming text (a const char*).
#define CU_RETURN_IF_FAILED_MSG(expr, text)                                                                            \
    do {                                                                                                               \
        const HRESULT cuResult_ = (expr);                                                                              \
        if (::cu::Failed(cuResult_)) {                                                                                 \
            return ::cu::TkSSLog_Error_S(kUnit, __LINE__, (text), cuResult_);                                          \
        }                                                                                                              \
    } while (false)

// Logs the result of expr when it failed and answers it, so that the caller
// may go on or look at it.
#define CU_LOG_IF_FAILED(expr) ::cu::LogIfFailed(kUnit, __LINE__, (expr))

// The same, the log line naming text (evaluated whether or not the result failed).
#define CU_LOG_IF_FAILED_MSG(expr, text) ::cu::LogIfFailed(kUnit, __LINE__, (text), (expr))
