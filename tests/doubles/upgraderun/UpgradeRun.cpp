// upgraderun.exe: one upgrade through configurationupgrade.dll, in a process
// of its own.
//
//     upgraderun --dll PATH --product GUID --old DIR --old-profile NAME
//                --new DIR --new-profile NAME [--kill-at N] [--pause-at N --signal PATH]
//
// --kill-at N ends the process at once (as a kill would, exit code 9) at the
// N-th progress report of the upgrade; --pause-at N writes PATH.paused at the
// N-th report and waits (at most a minute) until PATH.go exists. At the end it
// prints "reports N" and "result 0xXXXXXXXX" and exits 0 when the upgrade
// succeeded, 1 when it failed, 2 for a usage error, 3 when the DLL did not load.
#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

typedef void(__cdecl* ProgressCallback)(uint32_t, uint32_t);
typedef HRESULT(__cdecl* InitializeFn)(const GUID*, uint32_t, const uint32_t*, uint16_t);
typedef HRESULT(__cdecl* SetProgressFn)(ProgressCallback);
typedef HRESULT(__cdecl* UpgradeFn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
typedef HRESULT(__cdecl* UninitializeFn)();

unsigned g_reports = 0;
unsigned g_killAt = 0;
unsigned g_pauseAt = 0;
std::wstring g_signal;

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void __cdecl OnProgress(uint32_t /*code*/, uint32_t /*detail*/)
{
    ++g_reports;
    if (g_reports == g_killAt) {
        ::TerminateProcess(::GetCurrentProcess(), 9);
    }
    if (g_reports == g_pauseAt && !g_signal.empty()) {
        HANDLE paused =
            ::CreateFileW((g_signal + L".paused").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (paused != INVALID_HANDLE_VALUE) {
            ::CloseHandle(paused);
        }
        for (int waited = 0; waited < 1200 && !Exists(g_signal + L".go"); ++waited) {
            ::Sleep(50);
        }
    }
}

template <typename T>
T Export(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring dll, product, oldDir, oldProfile, newDir, newProfile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        const wchar_t* value = argv[i + 1];
        if (name == L"--dll")
            dll = value;
        else if (name == L"--product")
            product = value;
        else if (name == L"--old")
            oldDir = value;
        else if (name == L"--old-profile")
            oldProfile = value;
        else if (name == L"--new")
            newDir = value;
        else if (name == L"--new-profile")
            newProfile = value;
        else if (name == L"--kill-at")
            g_killAt = static_cast<unsigned>(std::wcstoul(value, nullptr, 10));
        else if (name == L"--pause-at")
            g_pauseAt = static_cast<unsigned>(std::wcstoul(value, nullptr, 10));
        else if (name == L"--signal")
            g_signal = value;
        else
            return 2;
    }
    GUID productId{};
    if (dll.empty() || oldDir.empty() || newDir.empty() || FAILED(::CLSIDFromString(product.c_str(), &productId))) {
        std::fprintf(stderr, "usage: upgraderun --dll PATH --product GUID --old DIR --old-profile NAME --new DIR "
                             "--new-profile NAME [--kill-at N] [--pause-at N --signal PATH]\n");
        return 2;
    }
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE module = ::LoadLibraryW(dll.c_str());
    const auto initialize = Export<InitializeFn>(module, "UpgradeInitialize");
    const auto setProgress = Export<SetProgressFn>(module, "SetUpgradeProgress");
    const auto upgrade = Export<UpgradeFn>(module, "UpgradeConfiguration");
    const auto uninitialize = Export<UninitializeFn>(module, "UpgradeUninitialize");
    if (module == nullptr || initialize == nullptr || setProgress == nullptr || upgrade == nullptr ||
        uninitialize == nullptr) {
        std::fprintf(stderr, "configurationupgrade.dll not loaded\n");
        return 3;
    }
    const uint32_t components[] = {0};
    HRESULT hr = initialize(&productId, 1, components, 1033);
    if (SUCCEEDED(hr)) {
        setProgress(&OnProgress);
        hr = upgrade(oldDir.c_str(), oldProfile.c_str(), newDir.c_str(), newProfile.c_str());
    }
    uninitialize();
    std::printf("reports %u\nresult 0x%08lX\n", g_reports, static_cast<unsigned long>(hr));
    std::fflush(stdout);
    ::FreeLibrary(module);
    ::CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
