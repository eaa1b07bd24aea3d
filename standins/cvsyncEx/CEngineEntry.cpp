/*
 * Answers for one entry of a configuration from the name and identifier that it was constructed
 * with. Both getters check their pointers first and report failures as result codes, and the
 * unused interface positions return a fixed code. The caller that received the object ends its
 * life with Release, after which the pointer must not be used.
 */
#include "standins/cvsyncEx/CEngineEntry.h"

#include "standins/cvsyncEx/EngineCodes.h"
#include "standins/cvsyncEx/EngineText.h"

#include <new>

namespace cu {

// The positions that the upgrade does not use answer "not implemented".
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot0() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot1() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot2() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot3() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot4() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot5() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot8() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot9() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot10() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot11() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot12() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot13() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineEntry::Slot14() { return kEngineNotImplemented; }

// nameLength is passed on to CopyNameOut together with the buffer. Running out of memory there is
// turned into a result, so that this exception does not cross the interface.
HRESULT STDMETHODCALLTYPE CEngineEntry::GetName(wchar_t* name, uint32_t* nameLength)
{
    if (name == nullptr || nameLength == nullptr) {
        return kEngineNullPointer;
    }
    try {
        CopyNameOut(name_, name, nameLength);
    } catch (const std::bad_alloc&) {
        return kEngineOutOfMemory;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEngineEntry::GetId(GUID* id)
{
    if (id == nullptr) {
        return kEngineNullPointer;
    }
    *id = id_;
    return S_OK;
}

// There is no reference count: the first call destroys the object, so it must have been created
// with new, as CEngineSession::GetEntry does.
HRESULT STDMETHODCALLTYPE CEngineEntry::Release()
{
    delete this;
    return S_OK;
}

} // namespace cu
