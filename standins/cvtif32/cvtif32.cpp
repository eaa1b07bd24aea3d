// Stand-in of the product's history library: creates history translators
// (CHistoryTranslator) over the history file format of HistoryFileFormat.h.
#include "standins/cvtif32/CHistoryTranslator.h"

#include <windows.h>

#include <new>

extern "C" HRESULT __cdecl CVTIFCreateHistoryUpgradeHandler(cu::IHistoryTranslator** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = new (std::nothrow) cu::CHistoryTranslator();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
