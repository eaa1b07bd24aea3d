// What the library's ILockBytes implementations (CWorkingCopyLockBytes,
// CFileLockBytes) share: their references, the interface query, and no region
// locks (the bytes belong to one holder, who keeps others out otherwise).
// Created without a reference, as the library's other COM objects: the first
// owner's AddRef (a ComPtr's constructor) takes it.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace cu {

class LockBytesBase : public ILockBytes {
public:
    LockBytesBase() = default;
    LockBytesBase(const LockBytesBase&) = delete;
    LockBytesBase& operator=(const LockBytesBase&) = delete;

    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ILockBytes)) {
            *out = static_cast<ILockBytes*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refCount_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = ::InterlockedDecrement(&refCount_);
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    [[nodiscard]] HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    [[nodiscard]] HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

protected:
    virtual ~LockBytesBase() = default;

private:
    LONG refCount_ = 0;
};

} // namespace cu
