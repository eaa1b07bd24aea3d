// The inter-process lock of one new location ({directory}\{profile}): held by
// an upgrade into it from before its record is read or created until after
// the record is removed or moved into the new configuration, and by the undo
// of a recorded upgrade, so that two of them never work on one location at
// once. Two upgrades into different locations do not meet.
//
// The lock is the named file mutex of the location's journal path
// (CCVXMutex over the path in its comparable form: every spelling of one
// location, letter case, separators, "..", short names, gives one mutex). It
// is taken without waiting: a location that another process (or thread)
// holds is refused at once. A mutex left by a process that ended while
// holding it is taken over.
#pragma once

#include "configurationupgrade/support/CCVXMutex.h"

#include <windows.h>

#include <string>

namespace cu {

class CUpgradeLocationLock {
public:
    CUpgradeLocationLock() = default;
    ~CUpgradeLocationLock() { Release(); }
    CUpgradeLocationLock(const CUpgradeLocationLock&) = delete;
    CUpgradeLocationLock& operator=(const CUpgradeLocationLock&) = delete;

    // Takes the lock of {directory}\{profile}: 0, CU_E_UPGRADE_RUNNING with a
    // log line naming the location when another holds it, or the failure of
    // the mutex (logged by it).
    [[nodiscard]] HRESULT Acquire(const std::wstring& directory, const std::wstring& profile);
    // Lets the lock go (also done by the destructor).
    void Release() noexcept;
    bool held() const { return held_; }

private:
    CCVXMutex mutex_;
    bool held_ = false;
};

} // namespace cu
