// An entry of a configuration as the stand-in sync engine hands it out
// (GetEntry): its name and identifier. Release destroys it.
#pragma once

#include "configurationupgrade/manager/SyncEngineSession.h"

#include <string>

namespace cu {

// GetName and GetId stand between Slot5 and Slot8, so they take positions 6 and 7 of the
// interface.
class CEngineEntry final : public SyncEngineEntry {
public:
    // Name and id are copied, because the list that CEngineSession::GetEntry takes them from is
    // gone when that call returns.
    CEngineEntry(const std::string& name, const GUID& id) : name_(name), id_(id) {}
    // Not copyable: calling Release on a copy held in a local variable would delete an object that
    // was not created with new.
    CEngineEntry(const CEngineEntry&) = delete;
    CEngineEntry& operator=(const CEngineEntry&) = delete;

    HRESULT STDMETHODCALLTYPE Slot0() override;
    HRESULT STDMETHODCALLTYPE Slot1() override;
    HRESULT STDMETHODCALLTYPE Slot2() override;
    HRESULT STDMETHODCALLTYPE Slot3() override;
    HRESULT STDMETHODCALLTYPE Slot4() override;
    HRESULT STDMETHODCALLTYPE Slot5() override;
    HRESULT STDMETHODCALLTYPE GetName(wchar_t* name, uint32_t* nameLength) override;
    HRESULT STDMETHODCALLTYPE GetId(GUID* id) override;
    HRESULT STDMETHODCALLTYPE Slot8() override;
    HRESULT STDMETHODCALLTYPE Slot9() override;
    HRESULT STDMETHODCALLTYPE Slot10() override;
    HRESULT STDMETHODCALLTYPE Slot11() override;
    HRESULT STDMETHODCALLTYPE Slot12() override;
    HRESULT STDMETHODCALLTYPE Slot13() override;
    HRESULT STDMETHODCALLTYPE Slot14() override;
    HRESULT STDMETHODCALLTYPE Release() override;

    // Since the class is final, the delete in Release knows the exact type and frees the name
    // without needing a virtual destructor.
    ~CEngineEntry() = default;

private:

    std::string name_;
    GUID id_;
};

} // namespace cu
