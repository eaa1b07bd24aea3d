#include "configurationupgrade/UpgradeHelpers.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

#include <cstring>
#include <new>
#include <string>

namespace cu {

namespace {
HMODULE g_moduleInstance = nullptr;
constexpr DWORD kGuidTextCapacity = 260;
} // namespace

UpgradeContext& GetUpgradeContext()
{
    static UpgradeContext context;
    return context;
}

HRESULT ReportProgress(uint32_t code, uint32_t detail)
{
    UpgradeProgressCallback* callback = GetUpgradeContext().progressCallback;
    if (callback != nullptr) {
        callback(code, detail);
    }
    return CU_S_OK;
}

HRESULT ConvertToUtf8(const char* text, char* out, uint32_t* outSize, uint32_t codePage)
{
    if (text == nullptr || outSize == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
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
    if (static_cast<uint32_t>(needed) > *outSize) {
        *outSize = static_cast<uint32_t>(needed);
        return CU_E_BUFFER_TOO_SMALL;
    }
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out, static_cast<int>(*outSize),
                                              nullptr, nullptr);
    *outSize = written > 0 ? static_cast<uint32_t>(written) : 0;
    return CU_S_OK;
}

void ReadGuidFromIni(GUID* out, const char* section, const char* key, const char* iniFile)
{
    if (out == nullptr) {
        return;
    }
    *out = GUID{};
    if (iniFile == nullptr || section == nullptr || key == nullptr) {
        return;
    }
    const std::wstring wideSection = Utf8ToWide(section);
    const std::wstring wideKey = Utf8ToWide(key);
    const std::wstring wideFile = Utf8ToWide(iniFile);
    wchar_t value[kGuidTextCapacity] = {};
    ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), L"", value, kGuidTextCapacity,
                               wideFile.c_str());
    if (value[0] != L'{') {
        return;
    }
    CLSID parsed{};
    if (SUCCEEDED(::CLSIDFromString(value, &parsed))) {
        *out = parsed;
    }
}

bool GetModuleInstance(HMODULE* out)
{
    if (out != nullptr) {
        *out = g_moduleInstance;
    }
    return g_moduleInstance != nullptr;
}

void SetModuleInstance(HMODULE module) { g_moduleInstance = module; }

} // namespace cu
