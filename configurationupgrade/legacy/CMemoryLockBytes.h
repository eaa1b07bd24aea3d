// The bytes of a compound file held in memory, as the structured storage
// reads and writes them (ILockBytes): a profile storage file held for a stage
// that writes much of it is worked on here and written back whole once,
// instead of sector by sector through the file.
#pragma once

#include "configurationupgrade/legacy/LockBytesBase.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

class CMemoryLockBytes final : public LockBytesBase {
public:
    CMemoryLockBytes() = default;
    CMemoryLockBytes(const CMemoryLockBytes&) = delete;
    CMemoryLockBytes& operator=(const CMemoryLockBytes&) = delete;

    // Reads the whole file at path, and notes which file it was and how it
    // stood (its identity, size and last write, which is moved back a few
    // seconds so that any later write changes it); S_OK or the converted
    // Win32 error.
    [[nodiscard]] HRESULT LoadFrom(const std::wstring& path);
    // Replaces the whole file at path with the bytes (the file stays as it was
    // when that fails); S_OK or the error. A file that is no longer the one
    // read by LoadFrom, or was written since, is left alone:
    // CU_E_PROFILE_FILE_CHANGED, so that another writer's change is not lost.
    [[nodiscard]] HRESULT SaveTo(const std::wstring& path) const;

    [[nodiscard]] HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* data, ULONG count,
                                                   ULONG* read) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* data, ULONG count,
                                                    ULONG* written) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Flush() override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override;

private:
    // What tells one state of a file from another without reading it again.
    struct FileState {
        DWORD volume = 0;
        DWORD indexHigh = 0;
        DWORD indexLow = 0;
        uint64_t size = 0;
        FILETIME lastWrite{};
        bool operator==(const FileState& other) const;
    };
    [[nodiscard]] static bool StateOf(HANDLE file, FileState& state);

    ~CMemoryLockBytes() override = default;
    // Grows the bytes (zero-filled) to hold size; false when that cannot be.
    bool Reserve(uint64_t size);

    std::vector<uint8_t> bytes_;
    // The file as LoadFrom found it (SaveTo without a load checks nothing).
    bool loaded_ = false;
    FileState loadedState_;
};

} // namespace cu
