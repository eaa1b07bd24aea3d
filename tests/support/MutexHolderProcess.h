// mutexholder.exe (tests/doubles/mutexholder) holding a named mutex in
// another process.
#pragma once

#include <windows.h>

#include <string>

namespace cutest {

class MutexHolderProcess {
public:
    MutexHolderProcess() = default;
    ~MutexHolderProcess();
    MutexHolderProcess(const MutexHolderProcess&) = delete;
    MutexHolderProcess& operator=(const MutexHolderProcess&) = delete;

    // Starts the holder and waits until it owns the mutex; false when it did
    // not get there within 30 s.
    bool Start(const std::wstring& mutexName, DWORD holdMs, bool abandon = false);
    // Starts the holder, which takes the mutex as soon as it is free (within
    // 30 s) and holds it from then on; false when it could not be started.
    bool Launch(const std::wstring& mutexName, DWORD holdMs, bool abandon = false);
    // Waits until the holder owns the mutex; false when it did not within timeoutMs.
    bool WaitUntilOwned(DWORD timeoutMs);
    // Waits for the holder to end; its exit code (or a value above 255).
    DWORD Wait(DWORD timeoutMs = 60000);

private:
    HANDLE ready_ = nullptr;  // signalled by the holder once it owns the mutex
    HANDLE process_ = nullptr;
};

} // namespace cutest
