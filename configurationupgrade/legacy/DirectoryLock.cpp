/*
 * Guards a file through a mutex for its directory: Acquire cuts the directory from the path,
 * creates the mutex and waits for it, and the destructor undoes this.
 */
#include "configurationupgrade/legacy/DirectoryLock.h"

#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SilentFaults.h"

namespace cu {

DirectoryLock::~DirectoryLock()
{
    // The storage goes while the mutex is still held, so that the next holder does not find the
    // file open.
    root.Reset();
    if (held_) {
        mutex_.Unlock();
    }
    mutex_.Close();
}

std::string DirectoryLock::DirectoryOf(const std::string& filePath)
{
    const size_t separator = filePath.find_last_of("\\/");
    if (separator != std::string::npos) {
        return filePath.substr(0, separator);
    }
    // A bare drive ("C:name") keeps its drive; a bare name has no directory.
    const size_t colon = filePath.find(':');
    return colon != std::string::npos ? filePath.substr(0, colon + 1) : std::string();
}

long DirectoryLock::Acquire(const std::string& filePath, unsigned long timeoutMs)
{
    if (held_) {
        return 0;
    }
    long result = mutex_.CreateForPath(DirectoryOf(filePath).c_str());
    if (result == 0) {
        result = mutex_.Lock(timeoutMs);
    }
    if (result != 0) {
        // held_ stays false on this path, so the destructor closes the mutex without unlocking it.
        mutex_.Close();
        NoteLockNotObtained(result);
        return TkSSLog_Error_S("ccvxprofile", __LINE__, filePath.c_str(), result);
    }
    held_ = true;
    return 0;
}

} // namespace cu
