/*
 * Answers the sync engine's callback interface for one configuration build: the mask asks for
 * progress alone, the numbered notifications are turned down, and progress goes on to the host's
 * function.
 */
#include "configurationupgrade/manager/CUpgradeEngineCallback.h"

#include "configurationupgrade/ResultCodes.h"

namespace cu {

namespace {
// The only notification the builder wants: progress.
constexpr uint32_t kProgressNotifications = 0x20;
} // namespace

HRESULT CUpgradeEngineCallback::GetNotificationMask(uint32_t* mask)
{
    if (mask == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *mask = kProgressNotifications;
    return CU_S_OK;
}

HRESULT CUpgradeEngineCallback::OnNotify1(uint32_t) { return CU_E_NOTIFICATION_NOT_HANDLED; }
HRESULT CUpgradeEngineCallback::OnNotify2(uint32_t) { return CU_E_NOTIFICATION_NOT_HANDLED; }
HRESULT CUpgradeEngineCallback::OnNotify3(uint32_t, uint32_t, uint32_t) { return CU_E_NOTIFICATION_NOT_HANDLED; }
HRESULT CUpgradeEngineCallback::OnNotify4(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return CU_E_NOTIFICATION_NOT_HANDLED;
}
HRESULT CUpgradeEngineCallback::OnNotify5(uint32_t) { return CU_E_NOTIFICATION_NOT_HANDLED; }

// The host gets the first value and a fixed 0; the engine's other two values are dropped. Success
// is returned with or without a host function.
HRESULT CUpgradeEngineCallback::OnProgress(uint32_t value, uint32_t, uint32_t)
{
    if (hostCallback_ != nullptr) {
        hostCallback_(value, 0);
    }
    return CU_S_OK;
}

} // namespace cu
