/*
 * Keeps one module handle for the whole process; GetModuleInstance copies it out, null included,
 * and answers whether it has been set.
 */
#include "configurationupgrade/support/ModuleInstance.h"

namespace cu {

namespace {
HMODULE g_moduleInstance = nullptr;
} // namespace

bool GetModuleInstance(HMODULE* out)
{
    if (out != nullptr) {
        *out = g_moduleInstance;
    }
    return g_moduleInstance != nullptr;
}

void SetModuleInstance(HMODULE module) { g_moduleInstance = module; }

} // namespace cu
