// The reference counting and QueryInterface answers shared by the storage,
// folder map and folder objects: a count that starts at 0, and an object that
// deletes itself when its count returns to 0.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace cu {

inline ULONG AddReference(LONG& count) { return static_cast<ULONG>(::InterlockedIncrement(&count)); }

// Deletes object (through its virtual destructor) when the count reaches 0.
template <typename Object>
ULONG ReleaseReference(LONG& count, Object* object)
{
    const LONG remaining = ::InterlockedDecrement(&count);
    if (remaining == 0) {
        delete object;
    }
    return static_cast<ULONG>(remaining);
}

// Hands out face with a reference.
[[nodiscard]] inline HRESULT AnswerInterface(IUnknown* face, void** out)
{
    *out = face;
    face->AddRef();
    return S_OK;
}

[[nodiscard]] inline HRESULT RefuseInterface(void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

} // namespace cu
