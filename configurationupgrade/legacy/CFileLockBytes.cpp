/*
 * Serves a compound file's bytes from a Win32 file handle, optionally through a block cache. A
 * cached read goes through the cache, which calls back for blocks it lacks; an uncached one goes
 * straight to the file. Every transfer first positions the handle's single file pointer, and a
 * failed block read passes its result through a member, so calls on one object must not overlap.
 * Writes reach the file first and the cache afterwards.
 */
#include "configurationupgrade/legacy/CFileLockBytes.h"

#include "configurationupgrade/ResultCodes.h"

#include <cstring>
#include <new>

namespace cu {

namespace {

// Reads and writes go in pieces of at most this many bytes.
constexpr DWORD kPieceBytes = 0x1000000u;

} // namespace

CFileLockBytes::CFileLockBytes(UniqueFile file, bool readCache)
    : file_(std::move(file)), cache_(readCache ? kCacheSlots : 0)
{
}

bool CFileLockBytes::Seek(ULARGE_INTEGER offset)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset.QuadPart);
    // File positions are signed 64-bit, so a larger offset would turn negative in the cast; it is
    // refused before the pointer is moved.
    return offset.QuadPart <= static_cast<ULONGLONG>(INT64_MAX) &&
           ::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) != FALSE;
}

bool CFileLockBytes::ReadBlock(void* context, uint64_t offset, void* data, size_t count, size_t* got)
{
    auto* self = static_cast<CFileLockBytes*>(context);
    ULARGE_INTEGER at{};
    at.QuadPart = offset;
    ULONG read = 0;
    // The cache's callback can report only true or false, so the HRESULT is parked in the member
    // for ReadAt to return.
    self->readResult_ = self->ReadFromFile(at, data, static_cast<ULONG>(count), &read);
    *got = read;
    return Succeeded(self->readResult_);
}

HRESULT STDMETHODCALLTYPE CFileLockBytes::ReadAt(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read)
{
    if (read != nullptr)
        *read = 0;
    if (data == nullptr && count != 0)
        return STG_E_INVALIDPOINTER;
    // Both paths report a read past the end of the file as S_OK with a smaller count.
    if (!cache_.enabled())
        return ReadFromFile(offset, data, count, read);
    size_t done = 0;
    if (!cache_.Read(offset.QuadPart, data, count, &done, &CFileLockBytes::ReadBlock, this)) {
        return readResult_; // the failed read's
    }
    if (read != nullptr)
        *read = static_cast<ULONG>(done);
    return S_OK;
}

HRESULT CFileLockBytes::ReadFromFile(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read)
{
    if (read != nullptr)
        *read = 0;
    if (!Seek(offset))
        return STG_E_READFAULT;
    ULONG done = 0;
    // ReadFile may return less than asked, so the loop runs until count is reached or the file
    // ends. A request of 0x2800000 bytes goes as two pieces of 0x1000000 and one of 0x800000.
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
        // A write that succeeds but moves no bytes counts as a failure, since otherwise the loop
        // would never end.
        if (!::WriteFile(file_.get(), static_cast<const uint8_t*>(data) + done, left < kPieceBytes ? left : kPieceBytes,
                         &put, nullptr) ||
            put == 0) {
            if (written != nullptr)
                *written = done;
            return ::GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        }
        done += put;
    }
    // Brings kept blocks up to date once the file holds all the bytes; without this a later cached
    // read would return the old content.
    cache_.Written(offset.QuadPart, data, done);
    if (written != nullptr)
        *written = done;
    return S_OK;
}

// Nothing is held back in this class: WriteAt has already handed its bytes to the system.
HRESULT STDMETHODCALLTYPE CFileLockBytes::Flush() { return S_OK; }

HRESULT STDMETHODCALLTYPE CFileLockBytes::SetSize(ULARGE_INTEGER size)
{
    // The blocks kept go either way: the file's end moves, or may have.
    cache_.Clear();
    // SetEndOfFile cuts or extends the file at the current pointer, hence the seek first. The
    // moved pointer does no harm, as each transfer seeks again.
    if (!Seek(size) || !::SetEndOfFile(file_.get())) {
        return ::GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFileLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (stat == nullptr)
        return STG_E_INVALIDPOINTER;
    // Zeroing also leaves the name null, so the caller has no string to free, whichever flag it
    // passed.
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
