// Test double of the product's logger library: it exports only
// TkSSLog_Error_S and appends one line per call,
//     TkSSLog_Error_S|<source>|<line>|<text>|<code>\r\n
// to the file named by the environment variable CU_PARTIAL_LOGGER_RECORD, or
// to "partiallogger.calls" beside this library when the variable is not set.
#include "configurationupgrade/support/CLogerPFNContainer.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

HMODULE g_self = nullptr;

std::wstring RecordFile()
{
    wchar_t named[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"CU_PARTIAL_LOGGER_RECORD", named, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return named;
    }
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(g_self, self, MAX_PATH);
    std::wstring path(self);
    const size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"partiallogger.calls";
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
    }
    return TRUE;
}

long WINAPI TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code)
{
    char record[1024];
    const int length = std::snprintf(record, sizeof(record), "TkSSLog_Error_S|%s|%ld|%s|%ld\r\n",
                                     sourceFile != nullptr ? sourceFile : "", line, text != nullptr ? text : "", code);
    HANDLE file = ::CreateFileW(RecordFile().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        const size_t size = length < 0 ? 0 : (static_cast<size_t>(length) < sizeof(record) ? length : sizeof(record) - 1);
        ::WriteFile(file, record, static_cast<DWORD>(size), &written, nullptr);
        ::CloseHandle(file);
    }
    return code;
}

} // extern "C"

static_assert(std::is_same<decltype(&TkSSLog_Error_S), cu::PFN_TkSSLog_Error_S>::value,
              "TkSSLog_Error_S has the type the binding calls");
