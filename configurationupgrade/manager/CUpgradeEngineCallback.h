// Relays the sync engine's progress to the host's callback.
#pragma once

#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/manager/SyncEngineSession.h"

namespace cu {

// Holds nothing but the host's function, so it can live on the stack for one operation. The
// builder attaches it before the configuration is created and detaches it before it goes out of
// scope.
class CUpgradeEngineCallback : public ISyncCallback {
public:
    explicit CUpgradeEngineCallback(UpgradeProgressCallback* hostCallback) : hostCallback_(hostCallback) {}

    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetNotificationMask(uint32_t* mask) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE OnNotify1(uint32_t) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE OnNotify2(uint32_t) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE OnNotify3(uint32_t, uint32_t, uint32_t) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE OnNotify4(uint32_t, uint32_t, uint32_t, uint32_t) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE OnNotify5(uint32_t) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE OnProgress(uint32_t value, uint32_t, uint32_t) override;
    virtual ~CUpgradeEngineCallback() = default;

private:
    // Not owned. It may be null, in which case progress is accepted and dropped.
    UpgradeProgressCallback* hostCallback_;
};

} // namespace cu
