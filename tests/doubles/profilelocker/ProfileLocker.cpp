// profilelocker <file> <profile id> <text A> <hold ms> <ready event>
//
// Takes the lock of the directory of the profile storage file <file>, signals
// the named event <ready event>, loads profile <profile id>, sets its text A,
// saves it (all under the held lock) and holds the lock <hold ms> longer. The
// exit code is the save's result (0 on success), or 2 for bad arguments.
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/DirectoryLock.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

int main()
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 6) return 2;
    const std::string path = cu::WideToUtf8(argv[1]);
    const int32_t id = static_cast<int32_t>(std::wcstol(argv[2], nullptr, 10));
    const std::string textA = cu::WideToUtf8(argv[3]);
    const DWORD hold = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5]);
    ::LocalFree(argv);

    long result = 0;
    {
        cu::DirectoryLock lock;
        result = lock.Acquire(path, cu::kProfileLockTimeoutMs);
        if (ready != nullptr) {
            ::SetEvent(ready);
            ::CloseHandle(ready);
        }
        if (result == 0) {
            cu::CCVXProfile profile;
            profile.SetFilePath(path);
            result = profile.LoadProfile(id);
            profile.profile.textA = textA;
            if (result == 0) result = profile.SaveProfile(id);
            ::Sleep(hold);
        }
    }
    return static_cast<int>(result);
}
