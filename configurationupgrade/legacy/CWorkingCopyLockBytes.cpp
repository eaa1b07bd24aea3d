#include "configurationupgrade/legacy/CWorkingCopyLockBytes.h"

#include "configurationupgrade/ResultCodes.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace cu {

namespace {

HRESULT LastError() { return ResultFromWin32(static_cast<long>(::GetLastError())); }

HRESULT WriteFailure() { return ::GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT; }

// Ten seconds in the 100-nanosecond units of a file time.
constexpr uint64_t kTimeMovedBack = 10ull * 10000000ull;
// The file is copied in pieces of this many bytes.
constexpr DWORD kCopyPieceBytes = 1024 * 1024;
// A slot of the cache that holds no block.
constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();
// Blocks beyond this many would be past the 4 GB that a compound file can address.
constexpr uint64_t kMostBlocks = (1ull << 32) / CWorkingCopyLockBytes::kBlockBytes;

} // namespace

bool CWorkingCopyLockBytes::FileState::operator==(const FileState& other) const
{
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow && size == other.size &&
           lastWrite.dwLowDateTime == other.lastWrite.dwLowDateTime &&
           lastWrite.dwHighDateTime == other.lastWrite.dwHighDateTime;
}

bool CWorkingCopyLockBytes::StateOf(HANDLE file, FileState& state)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        return false;
    }
    state.volume = info.dwVolumeSerialNumber;
    state.indexHigh = info.nFileIndexHigh;
    state.indexLow = info.nFileIndexLow;
    state.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state.lastWrite = info.ftLastWriteTime;
    return true;
}

CWorkingCopyLockBytes::CWorkingCopyLockBytes(size_t cacheBlocks) : cacheBlocks_(cacheBlocks > 0 ? cacheBlocks : 1) {}

CWorkingCopyLockBytes::~CWorkingCopyLockBytes() { Discard(); }

std::wstring CWorkingCopyLockBytes::WorkingCopyPath(const std::wstring& path) { return path + L".new"; }

void CWorkingCopyLockBytes::Discard() noexcept
{
    copy_.reset();
    if (!copyPath_.empty()) {
        ::DeleteFileW(copyPath_.c_str());
        copyPath_.clear();
    }
    blocks_.clear();
    positionOf_.clear();
    size_ = 0;
    copySize_ = 0;
}

HRESULT CWorkingCopyLockBytes::Begin(const std::wstring& path)
{
    Discard();
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file)
        return LastError();
    FileState state;
    if (!StateOf(file.get(), state)) {
        return LastError();
    }
    // A file system keeps the last write in steps (a few milliseconds, two
    // seconds on FAT), so a write in the step of the one before it would leave
    // the time as it was. The time is moved back by more than a step, where
    // no later write can put it: then every write shows. The bytes stay.
    ULARGE_INTEGER back{};
    back.LowPart = state.lastWrite.dwLowDateTime;
    back.HighPart = state.lastWrite.dwHighDateTime;
    if (back.QuadPart > kTimeMovedBack) {
        back.QuadPart -= kTimeMovedBack;
        FILETIME moved{back.LowPart, back.HighPart};
        FileState after;
        if (::SetFileTime(file.get(), nullptr, nullptr, &moved) && StateOf(file.get(), after)) {
            state = after;
        }
    }

    const std::wstring copyPath = WorkingCopyPath(path);
    copy_.reset(::CreateFileW(copyPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy_)
        return LastError();
    copyPath_ = copyPath;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCopyPieceBytes]);
    if (!piece) {
        Discard();
        return E_OUTOFMEMORY;
    }
    uint64_t copied = 0;
    while (copied < state.size) {
        const uint64_t left = state.size - copied;
        const DWORD wanted = left < kCopyPieceBytes ? static_cast<DWORD>(left) : kCopyPieceBytes;
        DWORD got = 0;
        if (!::ReadFile(file.get(), piece.get(), wanted, &got, nullptr) || got != wanted) {
            Discard();
            return STG_E_READFAULT;
        }
        DWORD put = 0;
        if (!::WriteFile(copy_.get(), piece.get(), got, &put, nullptr) || put != got) {
            const HRESULT hr = WriteFailure();
            Discard();
            return hr;
        }
        copied += got;
    }
    path_ = path;
    begun_ = state;
    size_ = copied;
    copySize_ = copied;
    return S_OK;
}

bool CWorkingCopyLockBytes::Seek(uint64_t offset)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return offset <= static_cast<uint64_t>(INT64_MAX) && ::SetFilePointerEx(copy_.get(), at, nullptr, FILE_BEGIN);
}

HRESULT CWorkingCopyLockBytes::WriteBlock(Block& block)
{
    const uint64_t start = block.index * kBlockBytes;
    if (start < size_) {
        const uint64_t left = size_ - start;
        const DWORD count = left < kBlockBytes ? static_cast<DWORD>(left) : kBlockBytes;
        DWORD put = 0;
        if (!Seek(start) || !::WriteFile(copy_.get(), block.bytes.get(), count, &put, nullptr) || put != count) {
            return WriteFailure();
        }
        if (copySize_ < start + count)
            copySize_ = start + count;
    }
    block.dirty = false;
    return S_OK;
}

CWorkingCopyLockBytes::Block* CWorkingCopyLockBytes::BlockAt(uint64_t index, HRESULT& hr)
{
    hr = S_OK;
    if (index < positionOf_.size() && positionOf_[index] != 0) {
        Block& cached = blocks_[positionOf_[index] - 1];
        cached.lastUse = ++uses_;
        return &cached;
    }
    if (index >= kMostBlocks) {
        hr = STG_E_MEDIUMFULL;
        return nullptr;
    }
    try {
        if (index >= positionOf_.size()) {
            positionOf_.resize(static_cast<size_t>(index) + 1 + positionOf_.size() / 2, 0);
        }
        if (blocks_.size() < cacheBlocks_) {
            Block fresh;
            fresh.index = kNoBlock;
            fresh.bytes.reset(new uint8_t[kBlockBytes]);
            blocks_.push_back(std::move(fresh));
        }
    } catch (const std::exception&) {
        // No room: std::bad_alloc (or std::length_error from the vector).
        if (blocks_.empty()) {
            hr = STG_E_INSUFFICIENTMEMORY;
            return nullptr;
        }
        // A full cache, or no room to grow it: a block goes.
    }
    if (index >= positionOf_.size()) {
        hr = STG_E_INSUFFICIENTMEMORY;
        return nullptr;
    }
    // The least recently used slot (a free one first).
    size_t position = 0;
    for (size_t i = 1; i < blocks_.size(); ++i) {
        if (blocks_[i].lastUse < blocks_[position].lastUse)
            position = i;
    }
    Block& block = blocks_[position];
    if (block.index != kNoBlock) {
        if (block.dirty) {
            hr = WriteBlock(block);
            if (Failed(hr)) {
                // Kept, so that nothing written is lost: the write may succeed later.
                return nullptr;
            }
        }
        positionOf_[static_cast<size_t>(block.index)] = 0;
        block.index = kNoBlock;
    }
    block.lastUse = 0;
    const uint64_t start = index * kBlockBytes;
    DWORD fromCopy = 0;
    if (start < copySize_) {
        const uint64_t left = copySize_ - start;
        fromCopy = left < kBlockBytes ? static_cast<DWORD>(left) : kBlockBytes;
        DWORD got = 0;
        if (!Seek(start) || !::ReadFile(copy_.get(), block.bytes.get(), fromCopy, &got, nullptr) || got != fromCopy) {
            hr = STG_E_READFAULT;
            return nullptr;
        }
    }
    std::memset(block.bytes.get() + fromCopy, 0, kBlockBytes - fromCopy);
    block.index = index;
    block.dirty = false;
    block.lastUse = ++uses_;
    positionOf_[static_cast<size_t>(index)] = static_cast<uint32_t>(position + 1);
    return &block;
}

HRESULT STDMETHODCALLTYPE CWorkingCopyLockBytes::ReadAt(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read)
{
    if (read != nullptr)
        *read = 0;
    if (data == nullptr && count != 0)
        return STG_E_INVALIDPOINTER;
    if (!copy_)
        return STG_E_REVERTED;
    if (offset.QuadPart >= size_)
        return S_OK;
    const uint64_t available = size_ - offset.QuadPart;
    const ULONG wanted = available < count ? static_cast<ULONG>(available) : count;
    ULONG done = 0;
    while (done < wanted) {
        const uint64_t at = offset.QuadPart + done;
        HRESULT hr = S_OK;
        const Block* block = BlockAt(at / kBlockBytes, hr);
        if (block == nullptr) {
            if (read != nullptr)
                *read = done;
            return hr;
        }
        const uint32_t within = static_cast<uint32_t>(at % kBlockBytes);
        const ULONG piece = kBlockBytes - within < wanted - done ? kBlockBytes - within : wanted - done;
        std::memcpy(static_cast<uint8_t*>(data) + done, block->bytes.get() + within, piece);
        done += piece;
    }
    if (read != nullptr)
        *read = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWorkingCopyLockBytes::WriteAt(ULARGE_INTEGER offset, const void* data, ULONG count,
                                                         ULONG* written)
{
    if (written != nullptr)
        *written = 0;
    if (data == nullptr && count != 0)
        return STG_E_INVALIDPOINTER;
    if (!copy_)
        return STG_E_REVERTED;
    if (offset.QuadPart > static_cast<uint64_t>(INT64_MAX) - count)
        return STG_E_MEDIUMFULL;
    ULONG done = 0;
    while (done < count) {
        const uint64_t at = offset.QuadPart + done;
        HRESULT hr = S_OK;
        Block* block = BlockAt(at / kBlockBytes, hr);
        if (block == nullptr) {
            if (written != nullptr)
                *written = done;
            return hr;
        }
        const uint32_t within = static_cast<uint32_t>(at % kBlockBytes);
        const ULONG piece = kBlockBytes - within < count - done ? kBlockBytes - within : count - done;
        std::memcpy(block->bytes.get() + within, static_cast<const uint8_t*>(data) + done, piece);
        block->dirty = true;
        done += piece;
        if (size_ < at + piece)
            size_ = at + piece;
    }
    if (written != nullptr)
        *written = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWorkingCopyLockBytes::Flush()
{
    // Nothing is kept before Commit puts the whole copy in the file's place.
    return copy_ ? S_OK : STG_E_REVERTED;
}

HRESULT CWorkingCopyLockBytes::SetCopyEnd(uint64_t size)
{
    if (!Seek(size) || !::SetEndOfFile(copy_.get())) {
        return WriteFailure();
    }
    copySize_ = size;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWorkingCopyLockBytes::SetSize(ULARGE_INTEGER size)
{
    if (!copy_)
        return STG_E_REVERTED;
    const uint64_t next = size.QuadPart;
    if (next < size_) {
        // What lies beyond the new end goes, and reads as zero if the bytes grow again.
        for (Block& block : blocks_) {
            if (block.index == kNoBlock)
                continue;
            const uint64_t start = block.index * kBlockBytes;
            if (start >= next) {
                positionOf_[static_cast<size_t>(block.index)] = 0;
                block.index = kNoBlock;
                block.dirty = false;
                block.lastUse = 0;
            } else if (next - start < kBlockBytes) {
                const uint32_t kept = static_cast<uint32_t>(next - start);
                std::memset(block.bytes.get() + kept, 0, kBlockBytes - kept);
            }
        }
        if (copySize_ > next) {
            const HRESULT hr = SetCopyEnd(next);
            if (Failed(hr))
                return hr;
        }
    }
    size_ = next;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWorkingCopyLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (stat == nullptr)
        return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = size_;
    stat->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    stat->grfLocksSupported = 0;
    return S_OK;
}

HRESULT CWorkingCopyLockBytes::WriteDirtyBlocks()
{
    for (Block& block : blocks_) {
        if (block.index != kNoBlock && block.dirty) {
            const HRESULT hr = WriteBlock(block);
            if (Failed(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CWorkingCopyLockBytes::Commit()
{
    if (!copy_)
        return STG_E_REVERTED;
    HRESULT hr = WriteDirtyBlocks();
    if (Succeeded(hr) && copySize_ != size_) {
        hr = SetCopyEnd(size_);
    }
    copy_.reset();
    if (Succeeded(hr)) {
        // One look at the file before it is replaced: a file put in its place
        // (another identity) or written through (size, last write) since
        // Begin holds a change that the copy does not.
        UniqueFile current(::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        FileState state;
        if (!current || !StateOf(current.get(), state) || !(state == begun_)) {
            hr = CU_E_PROFILE_FILE_CHANGED;
        }
    }
    if (Succeeded(hr)) {
        if (::MoveFileExW(copyPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            copyPath_.clear();
        } else {
            hr = LastError();
        }
    }
    Discard();
    return hr;
}

} // namespace cu
