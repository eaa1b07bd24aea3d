// Stand-in of the product's history library: creates history translators
// (CHistoryTranslator) over the history file format of HistoryFileFormat.h.
#include "standins/cvtif32/CHistoryTranslator.h"

#include <windows.h>

#include <new>

// The library's own entry point: it needs no notice of threads. (It links no
// Crypto++: that library's entry point ran a power-up self-test that read this
// whole module file and hashed it at every load, about 20 ms under Wine.)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT __cdecl CVTIFCreateHistoryUpgradeHandler(cu::IHistoryTranslator** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = new (std::nothrow) cu::CHistoryTranslator();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
