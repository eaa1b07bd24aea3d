// The data upgrade stages of the manager: field maps, filters and history,
// each run by its step object, built for the one call and destroyed with it.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/steps/CFieldMapUpgrade.h"
#include "configurationupgrade/steps/CFilterUpgrade.h"
#include "configurationupgrade/steps/CHistoryUpgrade.h"
#include "configurationupgrade/support/Log.h"

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "CUpgradeManagerSteps";

// Builds the step from the four locations and the rest of the arguments,
// hands it the host's progress callback and runs it. A missing location answers CU_E_INVALID_ARGUMENT; a step
// that cannot be built for want of memory answers the out-of-memory code.
template <typename Step, typename... More>
HRESULT RunStep(long line, UpgradeProgressCallback* progress, const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                const wchar_t* newProfile, More... more)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        Step step(oldDir, oldProfile, newDir, newProfile, more...);
        step.SetProgressCallback(progress);
        return step.Upgrade();
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, line, 0, CU_E_OUT_OF_MEMORY);
    }
}

} // namespace

HRESULT CUpgradeManager::UpgradeFieldMaps(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                          const wchar_t* newProfile, IConnectorsVersionMap* map)
{
    return RunStep<CFieldMapUpgrade>(__LINE__, context_->progressCallback, oldDir, oldProfile, newDir, newProfile,
                                     static_cast<const IConnectorsVersionMap*>(map));
}

HRESULT CUpgradeManager::UpgradeFilters(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                        const wchar_t* newProfile, IConnectorsVersionMap* map, uint16_t languageId)
{
    return RunStep<CFilterUpgrade>(__LINE__, context_->progressCallback, oldDir, oldProfile, newDir, newProfile,
                                   static_cast<const IConnectorsVersionMap*>(map), languageId);
}

HRESULT CUpgradeManager::UpgradeHistory(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                        const wchar_t* newProfile, IConnectorsVersionMap* map)
{
    return RunStep<CHistoryUpgrade>(__LINE__, context_->progressCallback, oldDir, oldProfile, newDir, newProfile,
                                    static_cast<const IConnectorsVersionMap*>(map), context_->productId,
                                    context_->languageId);
}

} // namespace cu
