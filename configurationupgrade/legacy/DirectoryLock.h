// The scoped lock of a profile storage file: the named mutex of the file's
// directory, held for one operation, and the root storage opened under it.
// Re-entrant for the thread that holds it (each Acquire is matched by one
// release when the object goes).
#pragma once

#include "configurationupgrade/support/CCVXMutex.h"

#include <objbase.h>
#include <wrl/client.h>

#include <string>

namespace cu {

class DirectoryLock {
public:
    DirectoryLock() = default;
    // Releases the root storage, then the mutex.
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Creates the mutex of the directory of filePath (UTF-8) and waits for it
    // at most timeoutMs. 0, or the mutex's code after an error line naming the path.
    long Acquire(const std::string& filePath, unsigned long timeoutMs);
    bool held() const { return held_; }

    // The drive and directory of a path, without the trailing backslash.
    static std::string DirectoryOf(const std::string& filePath);

    // The root storage of the file, opened while the lock is held.
    Microsoft::WRL::ComPtr<IStorage> root;

private:
    CCVXMutex mutex_;
    bool held_ = false;
};

} // namespace cu
