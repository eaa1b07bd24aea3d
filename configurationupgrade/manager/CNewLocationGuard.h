// The new location of one upgrade. A configuration that is already there is
// moved aside before anything is built and put back when the upgrade fails;
// whether each of the two new directories existed is recorded before the empty
// configuration is built, so that a roll-back removes only what the upgrade
// created.
#pragma once

#include "configurationupgrade/support/ConfigurationLocation.h"

#include <windows.h>

#include <string>

namespace cu {

class CNewLocationGuard {
public:
    explicit CNewLocationGuard(const ConfigurationLocation& location);
    CNewLocationGuard(const CNewLocationGuard&) = delete;
    CNewLocationGuard& operator=(const CNewLocationGuard&) = delete;

    // Moves an existing {profile} and {profile}.CFG to names beside them that
    // carry the time of the upgrade (EarlierConfigurations.h) and logs where
    // they went. CU_E_SET_ASIDE_FAILED, with nothing moved, when one of them
    // cannot be moved.
    [[nodiscard]] HRESULT SetAsideEarlierConfiguration();
    // Records whether each of the two directories exists now; called just
    // before the empty configuration is built.
    void RecordExisting();
    // Removes each of the two directories that did not exist when recorded,
    // with everything in it; a link is removed as a link and never followed.
    // The location's directory goes only when it did not exist either and is
    // empty now; nothing above it is touched.
    void RemoveCreated() const;
    // Puts what was set aside back in place (after RemoveCreated). What cannot
    // be put back stays where it was set aside, and the log says where.
    void RestoreEarlierConfiguration() noexcept;
    // After a successful upgrade: logs where the earlier configuration stays.
    void KeepEarlierConfiguration() const;

private:
    struct Entry {
        std::wstring path;
        std::wstring aside;   // where it was moved; empty when it was not
        bool recorded = false;
        bool existed = false; // existed when recorded
    };

    Entry entries_[2];
    std::wstring directory_;
    bool directoryExisted_ = true;
};

} // namespace cu
