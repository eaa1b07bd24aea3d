// The second object that GetEntry hands out with an entry. The upgrade only
// releases it; it carries nothing.
#pragma once

#include "configurationupgrade/manager/SyncEngineSession.h"

namespace cu {

class CEngineEntryExtra final : public SyncEngineObject {
public:
    CEngineEntryExtra() = default;
    CEngineEntryExtra(const CEngineEntryExtra&) = delete;
    CEngineEntryExtra& operator=(const CEngineEntryExtra&) = delete;

    HRESULT STDMETHODCALLTYPE Slot0() override;
    HRESULT STDMETHODCALLTYPE Slot1() override;
    HRESULT STDMETHODCALLTYPE Slot2() override;
    HRESULT STDMETHODCALLTYPE Slot3() override;
    HRESULT STDMETHODCALLTYPE Slot4() override;
    HRESULT STDMETHODCALLTYPE Slot5() override;
    HRESULT STDMETHODCALLTYPE Slot6() override;
    HRESULT STDMETHODCALLTYPE Slot7() override;
    HRESULT STDMETHODCALLTYPE Slot8() override;
    HRESULT STDMETHODCALLTYPE Slot9() override;
    HRESULT STDMETHODCALLTYPE Release() override;

    ~CEngineEntryExtra() = default;
};

} // namespace cu
