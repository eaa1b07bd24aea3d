#include "configurationupgrade/legacy/CompoundFileOpen.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CFileLockBytes.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <new>

namespace cu {

namespace {

using Microsoft::WRL::ComPtr;

// The platform's open refuses a file shorter than this before it reads it.
constexpr LONGLONG kSmallestCompoundFile = 0x100;

// What the platform's open answers when the file itself does not open.
HRESULT OpenFailure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND:
        return STG_E_PATHNOTFOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return STG_E_ACCESSDENIED;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return STG_E_SHAREVIOLATION;
    default:
        return E_FAIL;
    }
}

// The storage over the handle; the lock bytes own the handle from here on.
HRESULT OverHandle(UniqueFile file, bool create, DWORD mode, bool readCache, ComPtr<IStorage>& root)
{
    ComPtr<CFileLockBytes> bytes(new (std::nothrow) CFileLockBytes(std::move(file), readCache));
    if (!bytes)
        return E_OUTOFMEMORY;
    const HRESULT hr = create
                           ? ::StgCreateDocfileOnILockBytes(bytes.Get(), mode, 0, root.GetAddressOf())
                           : ::StgOpenStorageOnILockBytes(bytes.Get(), nullptr, mode, nullptr, 0, root.GetAddressOf());
    // A file that is not a compound file is answered as the platform's open answers it.
    return hr == STG_E_INVALIDHEADER ? STG_E_FILEALREADYEXISTS : hr;
}

// The exclusive open, with the structural check over its handle when checked.
HRESULT OpenExclusive(const std::wstring& path, bool readOnly, ComPtr<IStorage>& root, bool readCache, bool checked)
{
    root.Reset();
    const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Readers may share the file; writers, and so every other exclusive open for writing, may not.
    UniqueFile file(
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return OpenFailure(::GetLastError());
    CompoundFileCheck check;
    if (checked && !check.CheckOpenFileAndLog(file.get(), path, CU_STG_E_DOCFILECORRUPT) && check.Damaged())
        return CU_STG_E_DOCFILECORRUPT;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        return OpenFailure(::GetLastError());
    if (size.QuadPart < kSmallestCompoundFile)
        return STG_E_FILEALREADYEXISTS;
    const DWORD mode = STGM_SHARE_EXCLUSIVE | (readOnly ? STGM_READ : STGM_READWRITE);
    return OverHandle(std::move(file), false, mode, readCache, root);
}

} // namespace

HRESULT OpenCompoundFileExclusive(const std::wstring& path, bool readOnly, ComPtr<IStorage>& root, bool readCache)
{
    return OpenExclusive(path, readOnly, root, readCache, false);
}

HRESULT OpenCheckedCompoundFileExclusive(const std::wstring& path, bool readOnly, ComPtr<IStorage>& root)
{
    return OpenExclusive(path, readOnly, root, false, true);
}

HRESULT CreateCompoundFileExclusive(const std::wstring& path, ComPtr<IStorage>& root, bool readCache)
{
    root.Reset();
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return OpenFailure(::GetLastError());
    return OverHandle(std::move(file), true, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, readCache, root);
}

} // namespace cu
