/*
 * Runs mutexholder.exe as a child process and follows it through two handles: an event that the
 * child signals and the process itself. Launch creates both, WaitUntilOwned waits on both, and
 * Wait fetches the exit code.
 */
#include "tests/support/MutexHolderProcess.h"

#include "tests/support/TestFiles.h"

namespace cutest {

MutexHolderProcess::~MutexHolderProcess()
{
    if (ready_ != nullptr) {
        ::CloseHandle(ready_);
    }
    if (process_ != nullptr) {
        // A holder still running after 30 s is ended by force, so destruction can block that long.
        if (::WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_, 255);
        }
        ::CloseHandle(process_);
    }
}

bool MutexHolderProcess::Start(const std::wstring& mutexName, DWORD holdMs, bool abandon)
{
    return Launch(mutexName, holdMs, abandon) && WaitUntilOwned(30000);
}

bool MutexHolderProcess::Launch(const std::wstring& mutexName, DWORD holdMs, bool abandon)
{
    // Process id and counter keep event names apart between test processes and between launches in
    // one process: the first launch in process 4120 uses cutest_mutexholder_ready_4120_1.
    static LONG counter = 0;
    const std::wstring eventName = L"cutest_mutexholder_ready_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                   std::to_wstring(::InterlockedIncrement(&counter));
    // Manual reset: once signalled it stays so, and WaitUntilOwned can be called again.
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (ready_ == nullptr) {
        return false;
    }
    const std::wstring program = BuiltBinary(L"mutexholder.exe");
    // CreateProcessW may write into the command line, hence a string that is not const.
    std::wstring commandLine = L"\"" + program + L"\" \"" + mutexName + L"\" " + eventName + L" " +
                               std::to_wstring(holdMs) + (abandon ? L" abandon" : L"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

bool MutexHolderProcess::WaitUntilOwned(DWORD timeoutMs)
{
    if (ready_ == nullptr || process_ == nullptr) {
        return false;
    }
    // The lowest signalled index is reported, so a holder that signalled and has already ended
    // still counts as success. One that ends without signalling gives index 1, thus false at once
    // instead of after the timeout.
    HANDLE waitFor[2] = {ready_, process_};
    return ::WaitForMultipleObjects(2, waitFor, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

DWORD MutexHolderProcess::Wait(DWORD timeoutMs)
{
    if (process_ == nullptr || ::WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
        return 1000;
    }
    DWORD code = 1000;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

} // namespace cutest
