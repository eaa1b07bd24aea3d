/*
 * Implements a placeholder object whose numbered methods all return kEngineNotImplemented and
 * whose Release destroys it.
 */
#include "standins/cvsyncEx/CEngineEntryExtra.h"

#include "standins/cvsyncEx/EngineCodes.h"

namespace cu {

HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot0() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot1() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot2() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot3() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot4() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot5() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot6() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot7() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot8() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Slot9() { return kEngineNotImplemented; }

// Deletes the object at once, without a reference count. The object is separate from the entry
// handed out with it, so a caller must release both, and releasing one leaves the other valid.
HRESULT STDMETHODCALLTYPE CEngineEntryExtra::Release()
{
    delete this;
    return S_OK;
}

} // namespace cu
