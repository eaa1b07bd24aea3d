// Small owners of Windows resources: each closes what it holds exactly once,
// on every path. Move-only.
#pragma once

#include "configurationupgrade/ResultCodes.h"

#include <windows.h>
#include <objbase.h>
#include <wincrypt.h>

#include <utility>

namespace cu {

// Owner of a value with a close function and an invalid value.
template <typename T, typename Traits>
class UniqueResource {
public:
    UniqueResource() noexcept : value_(Traits::Invalid()) {}
    explicit UniqueResource(T value) noexcept : value_(value) {}
    ~UniqueResource() { reset(); }

    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    T get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != Traits::Invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Address for an out argument; whatever was held is closed first.
    T* put() noexcept
    {
        reset();
        return &value_;
    }

    T release() noexcept
    {
        T value = value_;
        value_ = Traits::Invalid();
        return value;
    }

    // Closes the held value; answers the close function's success.
    bool reset(T value = Traits::Invalid()) noexcept
    {
        bool ok = true;
        if (value_ != Traits::Invalid()) {
            ok = Traits::Close(value_);
        }
        value_ = value;
        return ok;
    }

private:
    T value_;
};

struct FileHandleTraits {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) noexcept { return ::CloseHandle(h) != FALSE; }
};
struct HandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(HANDLE h) noexcept { return ::CloseHandle(h) != FALSE; }
};
struct FindHandleTraits {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) noexcept { return ::FindClose(h) != FALSE; }
};
struct RegKeyTraits {
    static HKEY Invalid() noexcept { return nullptr; }
    static bool Close(HKEY h) noexcept { return ::RegCloseKey(h) == ERROR_SUCCESS; }
};
struct ModuleTraits {
    static HMODULE Invalid() noexcept { return nullptr; }
    static bool Close(HMODULE h) noexcept { return ::FreeLibrary(h) != FALSE; }
};
struct GlobalMemoryTraits {
    static HGLOBAL Invalid() noexcept { return nullptr; }
    static bool Close(HGLOBAL h) noexcept { return ::GlobalFree(h) == nullptr; }
};
struct CoTaskMemTraits {
    static void* Invalid() noexcept { return nullptr; }
    static bool Close(void* p) noexcept
    {
        ::CoTaskMemFree(p);
        return true;
    }
};
// A block of the process heap (HeapAlloc(GetProcessHeap(), ...)): the heap
// that the runtime of Microsoft's compiler allocates from and frees to, so
// that such a block can be handed to a caller built with either runtime.
struct ProcessHeapTraits {
    static void* Invalid() noexcept { return nullptr; }
    static bool Close(void* p) noexcept { return ::HeapFree(::GetProcessHeap(), 0, p) != FALSE; }
};
struct CryptContextTraits {
    static HCRYPTPROV Invalid() noexcept { return 0; }
    static bool Close(HCRYPTPROV h) noexcept { return ::CryptReleaseContext(h, 0) != FALSE; }
};
struct CryptHashTraits {
    static HCRYPTHASH Invalid() noexcept { return 0; }
    static bool Close(HCRYPTHASH h) noexcept { return ::CryptDestroyHash(h) != FALSE; }
};
struct CryptKeyTraits {
    static HCRYPTKEY Invalid() noexcept { return 0; }
    static bool Close(HCRYPTKEY h) noexcept { return ::CryptDestroyKey(h) != FALSE; }
};

// A file handle from CreateFileW (invalid value INVALID_HANDLE_VALUE).
using UniqueFile = UniqueResource<HANDLE, FileHandleTraits>;
// A handle whose invalid value is null (mutexes, events, processes, threads).
using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
// A FindFirstFileW enumeration.
using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
// An open registry key.
using UniqueRegKey = UniqueResource<HKEY, RegKeyTraits>;
// A module loaded with LoadLibrary(Ex)W.
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
// A global memory block.
using UniqueGlobal = UniqueResource<HGLOBAL, GlobalMemoryTraits>;
// COM task memory.
using UniqueCoTaskMem = UniqueResource<void*, CoTaskMemTraits>;
// A block of the process heap (the default-section read of a settings storage).
using UniqueProcessHeapMemory = UniqueResource<void*, ProcessHeapTraits>;
// A CryptoAPI provider context, hash object and key.
using UniqueCryptContext = UniqueResource<HCRYPTPROV, CryptContextTraits>;
using UniqueCryptHash = UniqueResource<HCRYPTHASH, CryptHashTraits>;
using UniqueCryptKey = UniqueResource<HCRYPTKEY, CryptKeyTraits>;

// Ownership of a mutex acquired with WaitForSingleObject: released once.
class MutexOwnership {
public:
    MutexOwnership() noexcept = default;
    explicit MutexOwnership(HANDLE mutex) noexcept : mutex_(mutex) {}
    ~MutexOwnership()
    {
        if (mutex_ != nullptr) {
            ::ReleaseMutex(mutex_);
        }
    }
    MutexOwnership(const MutexOwnership&) = delete;
    MutexOwnership& operator=(const MutexOwnership&) = delete;

private:
    HANDLE mutex_ = nullptr;
};

// COM initialised for the calling thread for the owner's lifetime (balanced
// only when the initialisation succeeded).
class ComInitialization {
public:
    explicit ComInitialization(DWORD model = COINIT_APARTMENTTHREADED) noexcept
        : result_(::CoInitializeEx(nullptr, model))
    {
    }
    ~ComInitialization()
    {
        if (Succeeded(result_)) {
            ::CoUninitialize();
        }
    }
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;
    [[nodiscard]] HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

} // namespace cu
