// One run of a connector upgrade handler in the calling orders of the handler
// contract. The run owns the handler and the upgrade information it is told
// about; it calls Initialize once, and at its end Uninitialize (after a
// successful Initialize, and after a failed one where the run's caller asks
// for that), then releases the handler before the information it used.
//
//     CHandlerRun run;
//     HRESULT hr = registry.GetConnectorUpgradeHandler(&id, run.put());
//     if (Succeeded(hr)) hr = run.Describe(oldDir, oldProfile, newDir, newProfile, &id, &id, type, sub, lang);
//     if (Succeeded(hr)) hr = run.Initialize();
//     if (Succeeded(hr)) hr = run.handler()->UpgradeSettings();
//     // the destructor ends the run
#pragma once

#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/support/UniqueReleasable.h"

#include <windows.h>

#include <cstdint>

namespace cu {

class CHandlerRun {
public:
    // What the end of a run does after a failed Initialize: release the
    // handler at once (the settings order), or Uninitialize it first (the
    // folder and history orders, whose callers end every started run alike;
    // every handler survives an Uninitialize after a failed Initialize).
    enum class AfterFailedInitialize { Release, Uninitialize };

    explicit CHandlerRun(AfterFailedInitialize afterFailure = AfterFailedInitialize::Release)
        : afterFailure_(afterFailure)
    {
    }
    ~CHandlerRun() { End(); }
    CHandlerRun(const CHandlerRun&) = delete;
    CHandlerRun& operator=(const CHandlerRun&) = delete;

    // The slot that a factory fills with the run's handler (an earlier run
    // is ended first), and a handler handed over by a caller.
    IConnectorUpgradeHandler** put();
    void Adopt(IConnectorUpgradeHandler* handler);

    // Creates the information of the run (the arguments of
    // CreateConnectorUpgradeInfo); its failure code, or 0.
    [[nodiscard]] HRESULT Describe(const wchar_t* sourceDir, const wchar_t* sourceProfile, const wchar_t* targetDir,
                     const wchar_t* targetProfile, const GUID* targetId, const GUID* sourceId, uint32_t dataType,
                     uint32_t subType, uint16_t languageId);

    // Initializes the handler with the information: CU_E_INVALID_ARGUMENT without a
    // handler or information, else the handler's answer.
    [[nodiscard]] HRESULT Initialize();

    IConnectorUpgradeHandler* handler() const { return handler_.get(); }
    IConnectorUpgradeInfo* info() const { return info_.get(); }
    bool initialized() const { return state_ == State::Initialized; }

    // Uninitializes the handler now where End would (after a successful
    // Initialize, and after a failed one where the run asks for it); End then
    // only releases it. For a caller whose order puts other handlers' ends
    // between the two.
    void Uninitialize();

    // Ends the run now (the destructor does it otherwise); a second call does nothing.
    void End();

private:
    enum class State { Created, Initialized, InitializeFailed };

    const AfterFailedInitialize afterFailure_;
    UniqueReleasable<IConnectorUpgradeHandler> handler_;
    UniqueReleasable<IConnectorUpgradeInfo> info_;
    State state_ = State::Created;
};

} // namespace cu
