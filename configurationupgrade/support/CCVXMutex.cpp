/*
 * Turns a path or an object name into a named Windows mutex and manages it from creation to
 * closing. CreateForPath reduces the path to a short hash and passes it to Create, which stores
 * the full name and the handle that Lock, Unlock and Close then use. A Create call must succeed
 * before Lock, and Unlock belongs before Close, because closing a handle does not give up
 * ownership of the mutex.
 */
#include "configurationupgrade/support/CCVXMutex.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"

#include <cstdint>
#include <cstring>

namespace cu {

namespace {

constexpr char kSourceUnit[] = "ccvxmutex";
constexpr char kNamePrefix[] = "$_CVMTX_$";
// Bound of a mutex name and of a path (characters including the terminator).
constexpr size_t kNameCapacity = 1560;

// A long has 32 bits on Windows, so a 64-bit build keeps the low half of the handle, which suits
// the %lx of the traces.
unsigned long HandleValue(HANDLE handle) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)); }

// Upper case with the platform's character upper-casing.
std::string UpperCase(std::string text)
{
    if (!text.empty()) {
        ::CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    }
    return text;
}

} // namespace

CCVXMutex::~CCVXMutex() = default;

std::string CCVXMutex::HashText(const std::string& text)
{
    uint32_t hash = 0;
    for (const char c : text) {
        // Going through signed char fixes the value of bytes from 0x80 up, whatever the compiler's
        // default for char. Processes that hashed one path differently would lock different
        // mutexes. The unsigned arithmetic wraps modulo 2^32.
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Digits are inserted from the lowest up: "AB" gives 65 * 31 + 66 = 2081, which becomes "821".
    // The body runs at least once, so a hash of zero yields "0" and not an empty text.
    do {
        hex.insert(hex.begin(), kDigits[hash & 0xFu]);
        hash >>= 4;
    } while (hash != 0);
    return hex;
}

long CCVXMutex::CreateForPath(const char* path)
{
    if (path == nullptr || std::strlen(path) >= kNameCapacity) {
        return TkSSLog_Error_S(kSourceUnit, __LINE__, path, CU_LEGACY_MUTEX_FAILURE);
    }
    // Spellings that differ only in case, such as C:\Data and c:\data, must lead to the same
    // mutex.
    const std::string upperPath = UpperCase(path);
    const std::string hash = HashText(upperPath);
    LogTracefAt(kTraceDetailMutex, "CCVXMutex: Hash name %s created for file %s", hash.c_str(), upperPath.c_str());
    return Create(hash.c_str());
}

long CCVXMutex::Create(const char* objectName)
{
    // The prefix has 9 characters, so an objectName of 1550 still fits with its terminator and one
    // of 1551 is refused.
    if (objectName == nullptr || std::strlen(objectName) + std::strlen(kNamePrefix) >= kNameCapacity) {
        return TkSSLog_Error_S(kSourceUnit, __LINE__, objectName, CU_LEGACY_MUTEX_FAILURE);
    }
    const std::string fullName = UpperCase(std::string(kNamePrefix) + objectName);
    if (handle_) {
        if (name_ == fullName) {
            LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex %s already created, assigned for object %s, handle= %lx",
                        name_.c_str(), objectName, HandleValue(handle_.get()));
            return 0;
        }
        // One object holds one mutex at a time, so a different name closes the old handle first.
        const long closed = Close();
        if (closed != 0) {
            return TkSSLog_Error_S(kSourceUnit, __LINE__, "CCVXMutex::Create", closed);
        }
    }
    name_ = fullName;
    // FALSE leaves the new mutex unowned until Lock. If the name already exists, Windows opens
    // that mutex and still returns a valid handle, which is how separate processes come to share
    // it.
    handle_.reset(::CreateMutexA(nullptr, FALSE, name_.c_str()));
    if (!handle_) {
        const long error = static_cast<long>(::GetLastError());
        return TkSSLog_Error_SL(kSourceUnit, __LINE__, name_.c_str(), error, CU_LEGACY_MUTEX_FAILURE);
    }
    LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex %s created for object %s, handle= %lx", name_.c_str(), objectName,
                HandleValue(handle_.get()));
    return 0;
}

long CCVXMutex::Lock(DWORD timeout)
{
    LogTracefAt(kTraceDetailMutex, "CCVXMutex: Trying to lock mutex %s, handle= %lx", name_.c_str(),
                  HandleValue(handle_.get()));
    if (!handle_) {
        return TkSSLog_Error_S(kSourceUnit, __LINE__, name_.c_str(), CU_LEGACY_MUTEX_FAILURE);
    }
    const DWORD wait = ::WaitForSingleObject(handle_.get(), timeout);
    switch (wait) {
    case WAIT_TIMEOUT:
        LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex %s timeout", name_.c_str());
        return CU_LEGACY_MUTEX_TIMEOUT;
    case WAIT_OBJECT_0:
        LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex %s obtained (signaled)", name_.c_str());
        return 0;
    case WAIT_ABANDONED:
        // The previous owner's thread ended without releasing. The wait still grants ownership, so
        // Unlock is due here as well.
        LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex %s obtained (abandoned)", name_.c_str());
        return 0;
    case WAIT_FAILED: {
        const long error = static_cast<long>(::GetLastError());
        return TkSSLog_Error_SL(kSourceUnit, __LINE__, name_.c_str(), error, CU_LEGACY_MUTEX_FAILURE);
    }
    default:
        LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex %s obtained (%#x)", name_.c_str(),
                    static_cast<unsigned>(wait));
        return 0;
    }
}

long CCVXMutex::Unlock()
{
    LogTracefAt(kTraceDetailMutex, "CCVXMutex: Releasing mutex %s, handle= %lx", name_.c_str(),
                  HandleValue(handle_.get()));
    if (!handle_) {
        return TkSSLog_Error_S(kSourceUnit, __LINE__, name_.c_str(), CU_LEGACY_MUTEX_FAILURE);
    }
    // Windows lets only the owning thread release, and a thread that locked several times must
    // release as often.
    if (!::ReleaseMutex(handle_.get())) {
        const long error = static_cast<long>(::GetLastError());
        LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex release failed");
        return TkSSLog_Error_SL(kSourceUnit, __LINE__, name_.c_str(), error, CU_LEGACY_MUTEX_FAILURE);
    }
    LogTracefAt(kTraceDetailMutex, "CCVXMutex: Mutex release OK");
    return 0;
}

long CCVXMutex::Close()
{
    LogTracefAt(kTraceDetailMutex, "CCVXMutex: Closing mutex %s, handle= %lx", name_.c_str(),
                  HandleValue(handle_.get()));
    if (!handle_) {
        return 0;
    }
    const HANDLE handle = handle_.get();
    long result = 0;
    if (!handle_.reset()) {
        // The error code is read before the logging calls below, which could overwrite it.
        const long error = static_cast<long>(::GetLastError());
        TkSSLog_Error_SL(kSourceUnit, __LINE__, name_.c_str(), static_cast<long>(HandleValue(handle)),
                         CU_LEGACY_MUTEX_FAILURE);
        result = TkSSLog_Error_SL(kSourceUnit, __LINE__, name_.c_str(), error, CU_LEGACY_MUTEX_FAILURE);
    }
    name_.clear();
    return result;
}

} // namespace cu
