// Entry point of configurationupgrade.dll: records the module handle.
#include "configurationupgrade/support/ModuleInstance.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        cu::SetModuleInstance(instance);
    }
    return TRUE;
}
