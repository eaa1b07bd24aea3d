/*
 * Turns C calls into work for a CUpgradeManager that lives for a single call; what must last
 * between calls is kept in the one process-wide UpgradeContext. UpgradeInitialize fills that
 * context for the calls that follow, a progress callback is set after it, then an old
 * configuration can be parsed or upgraded, and UpgradeUninitialize clears the context and the
 * handler registry. Pointer arguments, except the callback, are checked for null before a manager
 * sees them.
 */
#include "configurationupgrade/UpgradeExports.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/UpgradeTrace.h"
#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/support/TextConversion.h"

#include <string>

using namespace cu;

namespace {

// Removes a working directory left by an earlier UpgradeInitialize.
void RemovePreviousWorkingDirectory(UpgradeContext& context)
{
    if (!context.workingDirectory.empty()) {
        CUpgradeManager manager(&context);
        // What cannot be removed is left behind; the new initialization goes on.
        IgnoreResult(manager.Uninitialize());
        context.workingDirectory.clear();
        context.workingName.clear();
    }
}

} // namespace

// Every export runs inside GuardedResult: no exception crosses it.
extern "C" {

HRESULT __cdecl UpgradeInitialize(const GUID* productId, uint32_t componentCount, const uint32_t* componentIds,
                                  uint16_t languageId)
{
    return GuardedResult([&]() -> HRESULT {
        if (productId == nullptr || componentIds == nullptr || componentCount == 0) {
            return CU_E_INVALID_ARGUMENT;
        }
        // 256 identifiers at most, each below 256: they become bits of a 256-bit mask.
        if (componentCount > kMaxComponentIds) {
            return CU_E_INVALID_ARGUMENT;
        }
        // The whole list is checked before the context is touched, so a refused call leaves an
        // earlier initialization as it was.
        for (uint32_t i = 0; i < componentCount; ++i) {
            if (componentIds[i] >= kMaxComponentIds) {
                return CU_E_INVALID_ARGUMENT;
            }
        }
        UpgradeContext& context = GetUpgradeContext();
        // Has to run while the context still holds the earlier call's values; the assignments
        // below overwrite them.
        RemovePreviousWorkingDirectory(context);
        context.productId = *productId;
        context.languageId = languageId;
        context.componentCount = componentCount;
        // Drops a callback set before, so a host calls SetUpgradeProgress after this function.
        context.progressCallback = nullptr;
        for (uint32_t i = 0; i < componentCount; ++i) {
            context.componentIds[i] = componentIds[i];
        }
        // Clears what a longer earlier list left: after five identifiers and then two, slots 2 to
        // 4 would otherwise keep old values.
        for (uint32_t i = componentCount; i < kMaxComponentIds; ++i) {
            context.componentIds[i] = 0;
        }
        CUpgradeManager manager(&context);
        return manager.Initialize();
    });
}

HRESULT __cdecl SetUpgradeProgress(UpgradeProgressCallback* callback)
{
    return GuardedResult([&]() -> HRESULT {
        GetUpgradeContext().progressCallback = callback;
        return CU_S_OK;
    });
}

HRESULT __cdecl ParseOldConfiguration(const wchar_t* oldDirectory, const wchar_t* oldProfile, GUID* connectorId,
                                      wchar_t* userName, uint32_t* userNameLength)
{
    if (oldDirectory == nullptr || oldProfile == nullptr || connectorId == nullptr || userName == nullptr ||
        userNameLength == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    return GuardedResult([&]() -> HRESULT {
        CUpgradeManager manager(&GetUpgradeContext());
        return manager.ParseOldConfiguration(oldDirectory, oldProfile, connectorId, userName, userNameLength);
    });
}

HRESULT __cdecl UpgradeConfiguration(const wchar_t* oldDirectory, const wchar_t* oldProfile,
                                     const wchar_t* newDirectory, const wchar_t* newProfile)
{
    if (oldDirectory == nullptr || oldProfile == nullptr || newDirectory == nullptr || newProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    return GuardedResult([&]() -> HRESULT {
        CUpgradeManager manager(&GetUpgradeContext());
        // Builds strings, which can throw, so it stays inside the guard. An exception from the
        // manager bypasses TraceUpgradeEnd, and the log then has a start line without an end line.
        TraceUpgradeStart(GetUpgradeContext(), oldDirectory, oldProfile, newDirectory, newProfile);
        return TraceUpgradeEnd(manager.UpgradeConfiguration(oldDirectory, oldProfile, newDirectory, newProfile));
    });
}

HRESULT __cdecl UpgradeUninitialize()
{
    // Always succeeds: each part runs even when the one before it failed or
    // threw, and no part's result changes the answer.
    UpgradeContext& context = GetUpgradeContext();
    // Comes before the reset, which clears the working directory that the manager needs to know.
    IgnoreResult(GuardedResult([&]() -> HRESULT {
        CUpgradeManager manager(&context);
        return manager.Uninitialize();
    }));
    IgnoreResult(GuardedResult([&]() -> HRESULT {
        context.Reset();
        return CU_S_OK;
    }));
    // While the registry counts as built, BuildHandlerRegistry returns at once; releasing it lets
    // the next upgrade register handlers for its own product and connectors.
    IgnoreResult(GuardedResult([]() -> HRESULT { return CConnectorHandlerFactory::ReleaseHandlerRegistry(); }));
    return CU_S_OK;
}

} // extern "C"
