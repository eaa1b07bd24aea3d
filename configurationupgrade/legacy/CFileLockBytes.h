// The bytes of a compound file as the structured storage reads and writes
// them (ILockBytes), straight from an open file handle (legacy/CompoundFileOpen.h):
// reads and writes at an offset are a seek and a plain read or write.
// Regions are not locked (LockBytesBase): the handle's share mode keeps other
// writers out.
//
// With a read cache, the blocks read are kept (legacy/BlockReadCache: kCacheSlots
// of kCacheBlockBytes) and writes go to the file and into the blocks kept, so
// that every read answers what the file holds. The storage finds an element by walking the file's directory, a
// sector at a time: under Wine that tree is not kept balanced, so each lookup
// in a file of many elements reads many sectors, and without the cache each
// is a system call.
#pragma once

#include "configurationupgrade/legacy/BlockReadCache.h"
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
    static constexpr uint32_t kCacheBlockBytes = BlockReadCache::kBlockBytes;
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
    ~CFileLockBytes() override = default;
    bool Seek(ULARGE_INTEGER offset);
    [[nodiscard]] HRESULT ReadFromFile(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read);
    // The cache's reader of missing blocks (context: this); the failure is kept in readResult_.
    static bool ReadBlock(void* context, uint64_t offset, void* data, size_t count, size_t* got);

    UniqueFile file_;
    BlockReadCache cache_;
    HRESULT readResult_ = S_OK;
};

} // namespace cu
