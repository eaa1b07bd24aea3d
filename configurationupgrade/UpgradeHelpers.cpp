/*
 * Holds the one upgrade context of the process, sends progress reports to the callback stored in
 * it, and converts 8-bit text to UTF-8. The conversion goes by way of UTF-16, because the Windows
 * functions convert only between a code page and UTF-16, and it uses nothing from the context.
 */
#include "configurationupgrade/UpgradeHelpers.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

#include <cstring>
#include <new>
#include <string>

namespace cu {

UpgradeContext& GetUpgradeContext()
{
    static UpgradeContext context;
    return context;
}

HRESULT ReportProgress(uint32_t code, uint32_t detail)
{
    return ReportProgress(GetUpgradeContext().progressCallback, code, detail);
}

HRESULT ConvertToUtf8(const char* text, char* out, uint32_t* outSize, uint32_t codePage)
{
    if (text == nullptr || outSize == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    // The length -1 makes the counts include the NUL: "é" in code page 1252 needs 2 wide
    // characters here and 3 bytes in UTF-8 below.
    const int wideNeeded = ::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (wideNeeded <= 0) {
        // Text that does not convert from codePage: nothing to write.
        return CU_S_OK;
    }
    std::wstring wide;
    try {
        wide.resize(static_cast<size_t>(wideNeeded));
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    ::MultiByteToWideChar(codePage, 0, text, -1, &wide[0], wideNeeded);
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return CU_S_OK;
    }
    if (out == nullptr) {
        *outSize = static_cast<uint32_t>(needed);
        return CU_S_OK;
    }
    // For that "é", an *outSize of 2 is refused and becomes 3, so the caller can try again with
    // the right size.
    if (static_cast<uint32_t>(needed) > *outSize) {
        *outSize = static_cast<uint32_t>(needed);
        return CU_E_BUFFER_TOO_SMALL;
    }
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out, static_cast<int>(*outSize),
                                              nullptr, nullptr);
    *outSize = written > 0 ? static_cast<uint32_t>(written) : 0;
    return CU_S_OK;
}

} // namespace cu
