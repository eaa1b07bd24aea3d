// cvsyncEx.dll, the stand-in of the product's sync engine: its one export
// opens a session (CEngineSession) that builds configurations from the
// description file in the engine's own directory, the product directory.
#include "standins/cvsyncEx/CEngineSession.h"
#include "standins/cvsyncEx/EngineCodes.h"

#include <windows.h>

#include <new>
#include <string>

namespace {

HMODULE g_module = nullptr;

// The directory of this library, without a closing separator.
bool ModuleDirectory(std::wstring& out)
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(g_module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    const std::wstring text(path, length);
    const size_t slash = text.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return false;
    }
    out = text.substr(0, slash);
    return true;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT __cdecl CreateSyncEngineSession(cu::SyncEngineSession** out)
{
    if (out == nullptr) {
        return cu::kEngineNullPointer;
    }
    *out = nullptr;
    try {
        std::wstring productDirectory;
        if (!ModuleDirectory(productDirectory)) {
            return cu::kEngineBadLocation;
        }
        *out = new cu::CEngineSession(productDirectory);
    } catch (const std::bad_alloc&) {
        return cu::kEngineOutOfMemory;
    }
    return S_OK;
}
