#include "configurationupgrade/legacy/CMemoryLockBytes.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace cu {

namespace {

HRESULT LastError() { return ResultFromWin32(static_cast<long>(::GetLastError())); }

} // namespace

HRESULT CMemoryLockBytes::LoadFrom(const std::wstring& path)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return LastError();
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<DWORD>::max()) {
        return STG_E_MEDIUMFULL;
    }
    if (!Reserve(static_cast<uint64_t>(size.QuadPart))) return E_OUTOFMEMORY;
    DWORD read = 0;
    if (!bytes_.empty() && (!::ReadFile(file.get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &read, nullptr) ||
                            read != bytes_.size())) {
        bytes_.clear();
        return STG_E_READFAULT;
    }
    return S_OK;
}

HRESULT CMemoryLockBytes::SaveTo(const std::wstring& path) const
{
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
    if (!Reserve(offset.QuadPart + count)) return STG_E_MEDIUMFULL;
    if (count != 0) std::memcpy(bytes_.data() + offset.QuadPart, data, count);
    if (written != nullptr) *written = count;
    return S_OK;
}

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
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    stat->grfLocksSupported = 0;
    return S_OK;
}

} // namespace cu
