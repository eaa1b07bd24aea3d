// The bytes of a compound file as the structured storage reads and writes
// them (ILockBytes), worked on in a copy beside the file and put in its place
// once at the end: for a stage that rewrites much of a profile storage file.
//
// The storage reads and writes a file a sector (512 bytes) at a time; through
// the file itself that is a system call a sector. Here the copy is read and
// written in blocks through a cache of bounded size (kCacheBlocks blocks of
// kBlockBytes), so that memory stays small however large the file grows, and
// the file is replaced only by a complete copy: until then it stays as it was,
// and a failure leaves it so. The file is not kept open meanwhile; what Begin
// noted of it (identity, size, last write) tells at Commit whether anyone else
// wrote it, and such a change is not overwritten.
#pragma once

#include "configurationupgrade/legacy/LockBytesBase.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cu {

class CWorkingCopyLockBytes final : public LockBytesBase {
public:
    static constexpr uint32_t kBlockBytes = 64 * 1024;
    static constexpr size_t kCacheBlocks = 256;

    // cacheBlocks: the most blocks held at once (at least 1).
    explicit CWorkingCopyLockBytes(size_t cacheBlocks = kCacheBlocks);
    CWorkingCopyLockBytes(const CWorkingCopyLockBytes&) = delete;
    CWorkingCopyLockBytes& operator=(const CWorkingCopyLockBytes&) = delete;

    // The working copy of path: path + ".new".
    static std::wstring WorkingCopyPath(const std::wstring& path);

    // Notes which file path is and how it stands (its last write is moved
    // back a few seconds, so that any later write changes it) and copies it to
    // the working copy, on which the bytes are worked from then on. S_OK or
    // the error (the working copy then goes).
    [[nodiscard]] HRESULT Begin(const std::wstring& path);
    // Writes what the cache holds to the working copy and puts the copy in
    // the place of the file. A file that is no longer the one Begin copied, or
    // was written since, is left alone: CU_E_PROFILE_FILE_CHANGED, so that
    // another writer's change is not lost. On any failure the working copy
    // goes and the file stays as it was. Once only: the bytes are let go.
    [[nodiscard]] HRESULT Commit();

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

    struct Block {
        uint64_t index = 0;
        bool dirty = false;
        uint64_t lastUse = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    // Without Commit the working copy goes: the file stays as it was.
    ~CWorkingCopyLockBytes() override;
    // The cached block that holds block index, read in (zero beyond the
    // copy's end) when it is not cached; null with the failure in hr.
    Block* BlockAt(uint64_t index, HRESULT& hr);
    // Writes the block's bytes below the size to the copy.
    [[nodiscard]] HRESULT WriteBlock(Block& block);
    [[nodiscard]] HRESULT WriteDirtyBlocks();
    [[nodiscard]] HRESULT SetCopyEnd(uint64_t size);
    [[nodiscard]] bool Seek(uint64_t offset);
    void Discard() noexcept;

    size_t cacheBlocks_;
    std::wstring path_;
    std::wstring copyPath_;
    UniqueFile copy_;
    FileState begun_;
    // The bytes' size, and how many of them the copy on disk holds (never more).
    uint64_t size_ = 0;
    uint64_t copySize_ = 0;
    std::vector<Block> blocks_;
    // Position + 1 in blocks_ of each block of the bytes that is cached, 0 for the others.
    std::vector<uint32_t> positionOf_;
    uint64_t uses_ = 0;
};

} // namespace cu
