// The real configurationupgrade.dll, loaded with LoadLibraryW from the
// directory of the test executable (or a test build of it from a path), with
// its five exports.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace cutest {

typedef void(__cdecl* ProgressCallback)(uint32_t code, uint32_t detail);

class UpgradeDll {
public:
    typedef HRESULT(__cdecl* InitializeFn)(const GUID*, uint32_t, const uint32_t*, uint16_t);
    typedef HRESULT(__cdecl* SetProgressFn)(ProgressCallback);
    typedef HRESULT(__cdecl* ParseFn)(const wchar_t*, const wchar_t*, GUID*, wchar_t*, uint32_t*);
    typedef HRESULT(__cdecl* UpgradeFn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
    typedef HRESULT(__cdecl* UninitializeFn)();

    UpgradeDll();
    explicit UpgradeDll(const std::wstring& path);
    ~UpgradeDll();
    UpgradeDll(const UpgradeDll&) = delete;
    UpgradeDll& operator=(const UpgradeDll&) = delete;

    // All five exports were found.
    bool loaded() const;
    HMODULE module() const { return module_; }

    InitializeFn UpgradeInitialize = nullptr;
    SetProgressFn SetUpgradeProgress = nullptr;
    ParseFn ParseOldConfiguration = nullptr;
    UpgradeFn UpgradeConfiguration = nullptr;
    UninitializeFn UpgradeUninitialize = nullptr;

private:
    HMODULE module_ = nullptr;
};

} // namespace cutest
