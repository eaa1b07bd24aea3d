// Test double: holds a named mutex from another process.
//
//     mutexholder.exe <mutex name> <ready event name> <hold ms> [abandon]
//
// Creates (or opens) the mutex, waits until it owns it, signals the named
// event (created by the caller), holds the mutex for the given time and then
// releases it, or, with "abandon", ends without releasing it so that the next
// waiter finds it abandoned. Exit code 0, or 1 to 4 for the step that failed.
#include <windows.h>

#include <cwchar>
#include <shellapi.h>

int main()
{
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count < 4) {
        return 1;
    }
    const wchar_t* mutexName = arguments[1];
    const wchar_t* eventName = arguments[2];
    const DWORD holdMs = static_cast<DWORD>(std::wcstoul(arguments[3], nullptr, 10));
    const bool abandon = count > 4 && std::wcscmp(arguments[4], L"abandon") == 0;

    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName);
    if (mutex == nullptr) {
        return 2;
    }
    const DWORD wait = ::WaitForSingleObject(mutex, 30000);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        return 3;
    }
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
    if (ready == nullptr) {
        return 4;
    }
    ::SetEvent(ready);
    ::CloseHandle(ready);
    ::Sleep(holdMs);
    if (abandon) {
        // The process ends while owning the mutex.
        ::ExitProcess(0);
    }
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    ::LocalFree(arguments);
    return 0;
}
