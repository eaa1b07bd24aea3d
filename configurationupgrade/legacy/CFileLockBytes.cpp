#include "configurationupgrade/legacy/CFileLockBytes.h"

#include "configurationupgrade/ResultCodes.h"

#include <cstring>
#include <new>

namespace cu {

namespace {

// Reads and writes go in pieces of at most this many bytes.
constexpr DWORD kPieceBytes = 0x1000000u;

} // namespace

CFileLockBytes::CFileLockBytes(UniqueFile file, bool readCache) : file_(std::move(file))
{
    if (readCache) {
        try {
            slots_.resize(kCacheSlots);
        } catch (const std::bad_alloc&) {
            // Without the cache every read goes to the file.
        }
    }
}

bool CFileLockBytes::Seek(ULARGE_INTEGER offset)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset.QuadPart);
    return offset.QuadPart <= static_cast<ULONGLONG>(INT64_MAX) &&
           ::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) != FALSE;
}

CFileLockBytes::Slot* CFileLockBytes::Cached(uint64_t block, HRESULT& hr)
{
    hr = S_OK;
    Slot& slot = slots_[static_cast<size_t>(block % slots_.size())];
    if (slot.used && slot.block == block)
        return &slot;
    if (!slot.bytes) {
        slot.bytes.reset(new (std::nothrow) uint8_t[kCacheBlockBytes]);
        if (!slot.bytes) {
            hr = STG_E_INSUFFICIENTMEMORY;
            return nullptr;
        }
    }
    slot.used = false;
    ULARGE_INTEGER at{};
    at.QuadPart = block * kCacheBlockBytes;
    ULONG got = 0;
    hr = ReadFromFile(at, slot.bytes.get(), kCacheBlockBytes, &got);
    if (Failed(hr) || got == 0)
        return nullptr;
    slot.block = block;
    slot.valid = got;
    slot.used = true;
    if (got < kCacheBlockBytes) {
        // The block of the file's end: the only one that holds fewer bytes.
        if (partial_ < slots_.size() && partial_ != static_cast<size_t>(block % slots_.size())) {
            slots_[partial_].used = false;
        }
        partial_ = static_cast<size_t>(block % slots_.size());
    }
    return &slot;
}

void CFileLockBytes::Written(uint64_t offset, const void* data, ULONG count)
{
    if (count == 0)
        return;
    const uint64_t end = offset + count;
    for (uint64_t block = offset / kCacheBlockBytes; block <= (end - 1) / kCacheBlockBytes; ++block) {
        Slot& slot = slots_[static_cast<size_t>(block % slots_.size())];
        if (!slot.used || slot.block != block)
            continue;
        const uint64_t start = block * kCacheBlockBytes;
        const uint64_t validEnd = start + slot.valid;
        const uint64_t from = offset > start ? offset : start;
        const uint64_t to = end < validEnd ? end : validEnd;
        if (from < to) {
            std::memcpy(slot.bytes.get() + (from - start), static_cast<const uint8_t*>(data) + (from - offset),
                        static_cast<size_t>(to - from));
        }
    }
    // The block read to the file's end no longer ends there once the file grew past it.
    if (partial_ < slots_.size()) {
        Slot& slot = slots_[partial_];
        if (!slot.used || end > slot.block * kCacheBlockBytes + slot.valid) {
            slot.used = false;
            partial_ = kNoSlot;
        }
    }
}

HRESULT STDMETHODCALLTYPE CFileLockBytes::ReadAt(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read)
{
    if (read != nullptr)
        *read = 0;
    if (data == nullptr && count != 0)
        return STG_E_INVALIDPOINTER;
    if (slots_.empty())
        return ReadFromFile(offset, data, count, read);
    ULONG done = 0;
    while (done < count) {
        const uint64_t at = offset.QuadPart + done;
        HRESULT hr = S_OK;
        const Slot* slot = Cached(at / kCacheBlockBytes, hr);
        if (Failed(hr))
            return hr;
        const uint32_t within = static_cast<uint32_t>(at % kCacheBlockBytes);
        if (slot == nullptr || within >= slot->valid)
            break; // the end of the file
        const ULONG piece = slot->valid - within < count - done ? slot->valid - within : count - done;
        std::memcpy(static_cast<uint8_t*>(data) + done, slot->bytes.get() + within, piece);
        done += piece;
    }
    if (read != nullptr)
        *read = done;
    return S_OK;
}

HRESULT CFileLockBytes::ReadFromFile(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read)
{
    if (read != nullptr)
        *read = 0;
    if (!Seek(offset))
        return STG_E_READFAULT;
    ULONG done = 0;
    while (done < count) {
        const ULONG left = count - done;
        DWORD got = 0;
        if (!::ReadFile(file_.get(), static_cast<uint8_t*>(data) + done, left < kPieceBytes ? left : kPieceBytes, &got,
                        nullptr)) {
            return STG_E_READFAULT;
        }
        if (got == 0)
            break; // the end of the file: a short read, as the storage expects there
        done += got;
    }
    if (read != nullptr)
        *read = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* data, ULONG count, ULONG* written)
{
    if (written != nullptr)
        *written = 0;
    if (data == nullptr && count != 0)
        return STG_E_INVALIDPOINTER;
    if (!Seek(offset))
        return STG_E_WRITEFAULT;
    ULONG done = 0;
    while (done < count) {
        const ULONG left = count - done;
        DWORD put = 0;
        if (!::WriteFile(file_.get(), static_cast<const uint8_t*>(data) + done, left < kPieceBytes ? left : kPieceBytes,
                         &put, nullptr) ||
            put == 0) {
            if (written != nullptr)
                *written = done;
            return ::GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        }
        done += put;
    }
    if (!slots_.empty())
        Written(offset.QuadPart, data, done);
    if (written != nullptr)
        *written = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFileLockBytes::Flush() { return S_OK; }

HRESULT STDMETHODCALLTYPE CFileLockBytes::SetSize(ULARGE_INTEGER size)
{
    // The blocks kept go either way: the file's end moves, or may have.
    for (Slot& slot : slots_)
        slot.used = false;
    partial_ = kNoSlot;
    if (!Seek(size) || !::SetEndOfFile(file_.get())) {
        return ::GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFileLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (stat == nullptr)
        return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size))
        return STG_E_ACCESSDENIED;
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    stat->grfMode = STGM_SHARE_EXCLUSIVE;
    stat->grfLocksSupported = 0;
    return S_OK;
}

} // namespace cu
