// configurationupgrade.dll loaded from a path, with its five exports and the
// version of its version resource.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace cu {
namespace tools {

typedef void(__cdecl* UpgradeProgressFn)(uint32_t code, uint32_t detail);

class CUpgradeLibrary {
public:
    typedef HRESULT(__cdecl* InitializeFn)(const GUID*, uint32_t, const uint32_t*, uint16_t);
    typedef HRESULT(__cdecl* SetProgressFn)(UpgradeProgressFn);
    typedef HRESULT(__cdecl* ParseFn)(const wchar_t*, const wchar_t*, GUID*, wchar_t*, uint32_t*);
    typedef HRESULT(__cdecl* UpgradeFn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
    typedef HRESULT(__cdecl* UninitializeFn)();

    CUpgradeLibrary() = default;
    CUpgradeLibrary(const CUpgradeLibrary&) = delete;
    CUpgradeLibrary& operator=(const CUpgradeLibrary&) = delete;

    // Loads the library; 0, or the platform's error. ERROR_PROC_NOT_FOUND
    // when it lacks one of the five exports.
    DWORD Load(const std::wstring& path);

    InitializeFn initialize = nullptr;
    SetProgressFn setProgress = nullptr;
    ParseFn parse = nullptr;
    UpgradeFn upgrade = nullptr;
    UninitializeFn uninitialize = nullptr;

    HMODULE module() const { return module_.get(); }

private:
    UniqueModule module_;
};

// The file version of a module's version resource ("1.0.0.0"), empty when it
// has none or cannot be read.
std::string FileVersionOf(const std::wstring& path);

} // namespace tools
} // namespace cu
