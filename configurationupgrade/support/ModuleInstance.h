// The module handle of the library, recorded once by its entry point, so
// that any layer can find the files that lie beside the library.
#pragma once

#include <windows.h>

namespace cu {

// The library's module handle, once the entry point has recorded it.
bool GetModuleInstance(HMODULE* out);
// Recorded by DllMain on process attach (and by tests that run the library's
// code inside an executable).
void SetModuleInstance(HMODULE module);

} // namespace cu
