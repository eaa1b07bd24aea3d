#include "configurationupgrade/connectors/CHandlerRun.h"

#include "configurationupgrade/ResultCodes.h"

namespace cu {

IConnectorUpgradeHandler** CHandlerRun::put()
{
    End();
    return handler_.put();
}

void CHandlerRun::Adopt(IConnectorUpgradeHandler* handler)
{
    End();
    handler_.reset(handler);
}

HRESULT CHandlerRun::Describe(const wchar_t* sourceDir, const wchar_t* sourceProfile, const wchar_t* targetDir,
                              const wchar_t* targetProfile, const GUID* targetId, const GUID* sourceId,
                              uint32_t dataType, uint32_t subType, uint16_t languageId)
{
    return CreateConnectorUpgradeInfo(sourceDir, sourceProfile, targetDir, targetProfile, targetId, sourceId,
                                      dataType, subType, languageId, info_.put());
}

HRESULT CHandlerRun::Initialize()
{
    // A second call is refused even after a failed first one, until End sets the state back to
    // Created.
    if (!handler_ || !info_ || state_ != State::Created) {
        return CU_E_INVALID_ARGUMENT;
    }
    const HRESULT hr = handler_.get()->Initialize(info_.get());
    state_ = Succeeded(hr) ? State::Initialized : State::InitializeFailed;
    return hr;
}

void CHandlerRun::Uninitialize()
{
    if (handler_ && (state_ == State::Initialized ||
                     (state_ == State::InitializeFailed && afterFailure_ == AfterFailedInitialize::Uninitialize))) {
        // The run ends either way; the operation's result is the run's answer.
        IgnoreResult(handler_.get()->Uninitialize());
    }
    state_ = State::Created;
}

void CHandlerRun::End()
{
    Uninitialize();
    // The handler uses the information until it is released.
    handler_.reset();
    info_.reset();
}

} // namespace cu
