#include "configurationupgrade/legacy/CMemoryLockBytes.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace cu {

namespace {

// Has to run directly after the failed call, since another Win32 call can replace the thread's
// error code.
HRESULT LastError() { return ResultFromWin32(static_cast<long>(::GetLastError())); }

// Ten seconds in the 100-nanosecond units of a file time.
constexpr uint64_t kTimeMovedBack = 10ull * 10000000ull;

} // namespace

bool CMemoryLockBytes::FileState::operator==(const FileState& other) const
{
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow && size == other.size &&
           lastWrite.dwLowDateTime == other.lastWrite.dwLowDateTime &&
           lastWrite.dwHighDateTime == other.lastWrite.dwHighDateTime;
}

bool CMemoryLockBytes::StateOf(HANDLE file, FileState& state)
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

HRESULT CMemoryLockBytes::LoadFrom(const std::wstring& path)
{
    loaded_ = false;
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file) return LastError();
    FileState state;
    if (!StateOf(file.get(), state)) {
        return LastError();
    }
    if (state.size > std::numeric_limits<DWORD>::max()) {
        return STG_E_MEDIUMFULL;
    }
    if (!Reserve(state.size)) {
        return E_OUTOFMEMORY;
    }
    DWORD read = 0;
    if (!bytes_.empty() && (!::ReadFile(file.get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &read, nullptr) ||
                            read != bytes_.size())) {
        bytes_.clear();
        return STG_E_READFAULT;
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
    loadedState_ = state;
    loaded_ = true;
    return S_OK;
}

HRESULT CMemoryLockBytes::SaveTo(const std::wstring& path) const
{
    if (loaded_) {
        // One look at the file before it is replaced: a file put in its place
        // (another identity) or written through (size, last write) since the
        // load holds a change that the bytes here do not.
        UniqueFile current(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        FileState state;
        if (!current || !StateOf(current.get(), state) || !(state == loadedState_)) {
            return CU_E_PROFILE_FILE_CHANGED;
        }
    }
    // Written beside the file and then put in its place, so that a write that
    // fails leaves the file as it was.
    const std::wstring written = path + L".new";
    HRESULT hr = S_OK;
    {
        UniqueFile file(::CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return LastError();
        DWORD done = 0;
        if (!bytes_.empty() &&
            (!::WriteFile(file.get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &done, nullptr) ||
             done != bytes_.size())) {
            hr = STG_E_WRITEFAULT;
        }
    }
    if (Succeeded(hr) && !::MoveFileExW(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        hr = LastError();
    }
    if (Failed(hr)) ::DeleteFileW(written.c_str());
    return hr;
}

bool CMemoryLockBytes::Reserve(uint64_t size)
{
    // The size itself changes here, not just the capacity, and it never shrinks; SetSize does the
    // shrinking.
    if (size <= bytes_.size()) return true;
    if (size > std::numeric_limits<DWORD>::max()) return false;
    try {
        // The vector grows geometrically: a file written sector by sector is copied a bounded number of times.
        bytes_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

HRESULT STDMETHODCALLTYPE CMemoryLockBytes::ReadAt(ULARGE_INTEGER offset, void* data, ULONG count, ULONG* read)
{
    if (read != nullptr) *read = 0;
    if (data == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    // Reading at or past the end is a success with 0 bytes, and the test keeps the subtraction
    // below from wrapping. With 1000 bytes held, 512 asked for at offset 900 give 100.
    if (offset.QuadPart >= bytes_.size()) return S_OK;
    const uint64_t available = bytes_.size() - offset.QuadPart;
    const ULONG done = available < count ? static_cast<ULONG>(available) : count;
    if (done != 0) std::memcpy(data, bytes_.data() + offset.QuadPart, done);
    if (read != nullptr) *read = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemoryLockBytes::WriteAt(ULARGE_INTEGER offset, const void* data, ULONG count,
                                                    ULONG* written)
{
    if (written != nullptr) *written = 0;
    if (data == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    // Grows before copying, and a gap before offset is filled with zeros: 512 bytes written at
    // 1024 into an array of 512 make it 1536 long, with zeros from 512 to 1023.
    if (!Reserve(offset.QuadPart + count)) return STG_E_MEDIUMFULL;
    if (count != 0) std::memcpy(bytes_.data() + offset.QuadPart, data, count);
    if (written != nullptr) *written = count;
    return S_OK;
}

// There is nothing to pass on: the file changes only when the holder calls SaveTo.
HRESULT STDMETHODCALLTYPE CMemoryLockBytes::Flush() { return S_OK; }

HRESULT STDMETHODCALLTYPE CMemoryLockBytes::SetSize(ULARGE_INTEGER size)
{
    if (size.QuadPart < bytes_.size()) {
        bytes_.resize(static_cast<size_t>(size.QuadPart));
        return S_OK;
    }
    return Reserve(size.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT STDMETHODCALLTYPE CMemoryLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    // Leaves pwcsName null whatever the flag asks for, so the caller gets no name to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    stat->grfLocksSupported = 0;
    return S_OK;
}

} // namespace cu
