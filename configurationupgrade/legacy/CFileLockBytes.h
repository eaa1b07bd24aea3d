// The bytes of a compound file as the structured storage reads and writes
// them (ILockBytes), straight from an open file handle (legacy/CompoundFileOpen.h):
// reads and writes at an offset are a seek and a plain read or write.
// Regions are not locked (LockBytesBase): the handle's share mode keeps other
// writers out.
#pragma once

#include "configurationupgrade/legacy/LockBytesBase.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>
#include <objbase.h>

namespace cu {

class CFileLockBytes final : public LockBytesBase {
public:
    // Takes the handle (closed when the last reference goes).
    explicit CFileLockBytes(UniqueFile file) : file_(std::move(file)) {}
    CFileLockBytes(const CFileLockBytes&) = delete;
    CFileLockBytes& operator=(const CFileLockBytes&) = delete;

    [[nodiscard]] HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* data, ULONG count,
                                                   ULONG* read) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* data, ULONG count,
                                                    ULONG* written) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Flush() override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override;

private:
    ~CFileLockBytes() override = default;
    bool Seek(ULARGE_INTEGER offset);

    UniqueFile file_;
};

} // namespace cu
