// TEMPORARY: minimal stand-ins for the support services so that the tree links
// while they are being written. Replaced by the real implementation.
#include "configurationupgrade/support/CCVXMutex.h"
#include "configurationupgrade/support/CVOpen.h"
#include "configurationupgrade/support/FileUtilities.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/MemoryBlock.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstdarg>

namespace cu {

// Nothing is written, but the code comes back unchanged, so callers that return the result of an
// error call still report their own code.
long TkSSLog_Error(const char*, long, long, long code) { return code; }
long TkSSLog_Error_S(const char*, long, const char*, long code) { return code; }
// Of the two codes, the second is the one returned.
long TkSSLog_Error_SL(const char*, long, const char*, long, long code2) { return code2; }
long TkSSLog_Trace0(const char*) { return 0; }
long TkSSLog_Trace00(const char*) { return 0; }
long TkSSLog_Trace1(const char*, long, const char*) { return 0; }
long TkSSLog_MusicalBackups(const char*, long) { return 0; }
const char* TkSSLog_GetLogFilePath() { return ""; }
const char* TkSSLog_GetConfigFile() { return ""; }
// Each option takes the default its caller passes, so a switch asked for with default 0 stays off.
long TkSSLog_GetConfigInt(const char*, const char*, long d) { return d; }
long TkSSLog_SetConfigInt(const char*, const char*, long) { return 0; }
long TkSSLog_SetConfigString(const char*, const char*, const char*) { return 0; }
bool IsTraceEnabled() { return false; }
void LogTracef(const char*, ...) {}

// Answers 0 with an open handle, or -1 with INVALID_HANDLE_VALUE in *handleOut. An unknown mode
// leaves errorInfo untouched.
int CV_OPEN(const wchar_t* path, int mode, CvErrorInfo* errorInfo, HANDLE* handleOut, const char*, int)
{
    DWORD access = 0, disposition = 0;
    // Mode 2 empties an existing file, mode 3 keeps its content, and modes 1 and 4 fail when the
    // file does not exist.
    switch (mode) {
    case 1: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case 2: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case 3: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case 4: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    default: *handleOut = INVALID_HANDLE_VALUE; return -1;
    }
    HANDLE h = ::CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The first open refuses a file that someone else has open for writing. Only reading is tried
    // again, this time tolerating that writer.
    if (h == INVALID_HANDLE_VALUE && mode == 1 && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        h = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    *handleOut = h;
    if (h == INVALID_HANDLE_VALUE) {
        // The system error is cut to 16 bits to fit the field.
        if (errorInfo) errorInfo->platformError = static_cast<uint16_t>(::GetLastError());
        return -1;
    }
    // Mode 3 appends: the position moves to the end of whatever the file already holds.
    if (mode == 3) ::SetFilePointer(h, 0, nullptr, FILE_END);
    return 0;
}

long DeleteTree(const char*) { return 0; }
// Answers 7000 and leaves *attributes alone when the attributes cannot be read.
long GetFileAttributesUtf8(const char* path, DWORD* attributes)
{
    DWORD a = ::GetFileAttributesW(Utf8ToWide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return 7000;
    *attributes = a;
    return 0;
}

void* AllocBlock(SIZE_T size, HGLOBAL* handle)
{
    *handle = nullptr;
    if (size == 0) return nullptr;
    *handle = ::GlobalAlloc(GMEM_MOVEABLE, size);
    return *handle ? ::GlobalLock(*handle) : nullptr;
}
HGLOBAL FreeBlock(HGLOBAL handle, void*)
{
    // GlobalUnlock answers nonzero while locks remain, so the loop ends once the count reaches
    // zero.
    while (::GlobalUnlock(handle)) {}
    return ::GlobalFree(handle);
}
void* ReallocBlock(SIZE_T size, HGLOBAL* handle, void*)
{
    while (::GlobalUnlock(*handle)) {}
    HGLOBAL h = ::GlobalReAlloc(*handle, size, GMEM_MOVEABLE);
    // A failed reallocation leaves the old block allocated; it is freed here so that the caller is
    // left holding nothing.
    if (!h) { ::GlobalFree(*handle); *handle = nullptr; return nullptr; }
    *handle = h;
    return ::GlobalLock(h);
}

CCVXMutex::~CCVXMutex() { if (handle_) ::CloseHandle(handle_); }
// The mutex name comes from the text of the path, so two users of a file share a mutex only when
// they spell its path identically.
long CCVXMutex::CreateForPath(const char* path) { return Create(HashText(path).c_str()); }
long CCVXMutex::Create(const char* objectName)
{
    std::string full = std::string("$_CVMTX_$") + objectName;
    // Mutex names are case-sensitive, so letters are raised to one form: the path "ab" hashes to
    // c21 and gives "$_CVMTX_$C21".
    for (char& c : full) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Asking again for the name already open keeps the handle, and with it any lock held.
    if (handle_ && full == name_) return 0;
    Close();
    // Close clears name_, so the new name can be stored only after it.
    name_ = full;
    handle_ = ::CreateMutexA(nullptr, FALSE, name_.c_str());
    return handle_ ? 0 : 15129;
}
long CCVXMutex::Lock(DWORD timeout)
{
    if (!handle_) return 15129;
    DWORD r = ::WaitForSingleObject(handle_, timeout);
    // An abandoned mutex, whose owner ended without releasing it, counts as obtained and gives 0.
    return r == WAIT_TIMEOUT ? 15041 : (r == WAIT_FAILED ? 15129 : 0);
}
// ReleaseMutex succeeds only on the thread that owns the mutex.
long CCVXMutex::Unlock() { return handle_ && ::ReleaseMutex(handle_) ? 0 : 15129; }
long CCVXMutex::Close()
{
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
    name_.clear();
    return 0;
}
std::string CCVXMutex::HashText(const std::string& text)
{
    unsigned long h = 0;
    // Bytes from 0x80 up count as negative: 0xE9 adds -23, wrapping modulo 2^32. Changing the
    // signedness would change the mutex names of such paths.
    for (char c : text) h = h * 31 + static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(c)));
    char buf[16];
    wsprintfA(buf, "%lx", h);
    return buf;
}

} // namespace cu
