// The bytes of a compound file as the structured storage reads and writes
// them (ILockBytes), straight from an open file handle (legacy/CompoundFileOpen.h):
// reads and writes at an offset are a seek and a plain read or write.
// Regions are not locked (LockBytesBase): the handle's share mode keeps other
// writers out.
//
// With a read cache, the blocks read are kept (kCacheSlots of kCacheBlockBytes,
// each block in the slot of its number modulo the count) and writes go to the
// file and into the blocks kept, so that every read answers what the file
// holds. The storage finds an element by walking the file's directory, a
// sector at a time: under Wine that tree is not kept balanced, so each lookup
// in a file of many elements reads many sectors, and without the cache each
// is a system call.
#pragma once

#include "configurationupgrade/legacy/LockBytesBase.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cu {

class CFileLockBytes final : public LockBytesBase {
public:
    static constexpr uint32_t kCacheBlockBytes = 4096;
    static constexpr size_t kCacheSlots = 1024;

    // Takes the handle (closed when the last reference goes); readCache: keep
    // the blocks read.
    explicit CFileLockBytes(UniqueFile file, bool readCache = false);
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
    // A block of the file as read (valid bytes from its start: fewer at the
    // file's end).
    struct Slot {
        uint64_t block = 0;
        uint32_t valid = 0;
        bool used = false;
        std::unique_ptr<uint8_t[]> bytes;
    };

    ~CFileLockBytes() override = default;
    bool Seek(ULARGE_INTEGER offset);
    [[nodiscard]] HRESULT ReadFromFile(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read);
    // The slot that holds block, read in when it does not; null when it
    // cannot be (hr then holds why, S_OK at the file's end).
    Slot* Cached(uint64_t block, HRESULT& hr);
    // What a write of count bytes at offset changed in the blocks kept.
    void Written(uint64_t offset, const void* data, ULONG count);

    static constexpr size_t kNoSlot = static_cast<size_t>(-1);

    UniqueFile file_;
    std::vector<Slot> slots_;
    // The slot of the block that holds the file's end, when one is kept.
    size_t partial_ = kNoSlot;
};

} // namespace cu
