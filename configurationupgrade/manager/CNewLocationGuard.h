// The new location of one upgrade, and everything the upgrade changes there.
//
// The guard holds the location's lock for the whole upgrade and keeps its
// journal (support/UpgradeRecord.h), which announces every change before it
// is made: the directories made to hold the location, an earlier
// configuration moved aside, the two directories that the engine makes, and
// every file or directory that a handler creates or changes beside the
// configurations directory (reached through changes()). While the journal
// lies beside the configuration, that configuration is not complete. A
// successful upgrade ends the journal with its warnings and a "complete"
// entry and moves it into the configuration as its record; a failed one is
// undone from it (manager/UpgradeUndo), and so is one that was interrupted,
// by the next upgrade into the location.
//
// Only a configuration is set aside: a {profile}.CFG directory holding the
// files of one, with the {profile} directory beside it. Anything else in the
// way, and a link where the upgrade would write, is refused before anything
// is changed.
#pragma once

#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/NewLocationChanges.h"
#include "configurationupgrade/support/UpgradeLocationLock.h"
#include "configurationupgrade/support/UpgradeRecord.h"

#include <windows.h>

#include <memory>
#include <string>

namespace cu {

// What keeps an upgrade out of a new location, as the guard finds it before
// it changes anything (and a host that explains the refusal finds it again):
// the code the guard answers, the entry concerned and why it is in the way.
struct NewLocationObstacle {
    HRESULT code = S_OK;
    std::wstring path;
    std::string why;
};
// CU_E_LINK_IN_NEW_LOCATION when {profile}, {profile}.CFG or the journal, or a
// directory on their way below the location's directory, is a link.
NewLocationObstacle FindLinkInNewLocation(const ConfigurationLocation& location);
// CU_E_NOT_A_CONFIGURATION when something stands at {profile} or {profile}.CFG
// that is not a configuration: a file, a {profile}.CFG directory without
// tables.itb and cvsync.psf, a {profile} directory without {profile}.CFG.
NewLocationObstacle FindNotAConfiguration(const ConfigurationLocation& location);

class CNewLocationGuard {
public:
    CNewLocationGuard(const ConfigurationLocation& oldLocation, const ConfigurationLocation& newLocation);
    // An upgrade begun and neither completed nor rolled back is rolled back.
    ~CNewLocationGuard();
    CNewLocationGuard(const CNewLocationGuard&) = delete;
    CNewLocationGuard& operator=(const CNewLocationGuard&) = delete;

    // Before anything is built: takes the location's lock
    // (CU_E_UPGRADE_RUNNING), undoes what an interrupted upgrade left
    // (CU_E_UNDO_INCOMPLETE when it cannot), refuses a link
    // (CU_E_LINK_IN_NEW_LOCATION) or what is in the way and is not a
    // configuration (CU_E_NOT_A_CONFIGURATION), makes the directories that
    // hold the location, starts the journal (CU_E_UPGRADE_RECORD), sets an
    // earlier configuration aside (CU_E_SET_ASIDE_FAILED) and records the two
    // directories that the engine is to make. After a failure the caller
    // calls RollBack.
    [[nodiscard]] HRESULT Begin();

    // What the handlers create or change beside the configurations directory.
    INewLocationChanges& changes() { return *changes_; }

    // After every stage succeeded: a change that was refused fails the
    // upgrade; else the warnings and "complete" end the journal, which goes
    // into the configuration as its record, and the lock is let go. On
    // failure the caller calls RollBack.
    [[nodiscard]] HRESULT Complete();

    // Undoes what the journal lists (an earlier configuration comes back
    // exactly) and lets the lock go; what cannot be undone stays listed in
    // the journal, and the log says so.
    void RollBack() noexcept;

private:
    // Refuses a link at one of the location's own entries.
    [[nodiscard]] HRESULT CheckNoLinks() const;
    // Refuses what is in the way and is not a configuration.
    [[nodiscard]] HRESULT CheckOnlyAConfiguration() const;
    [[nodiscard]] HRESULT StartJournal();
    [[nodiscard]] HRESULT SetAsideEarlierConfiguration();
    [[nodiscard]] HRESULT Append(const UpgradeRecordEntry& entry);

    ConfigurationLocation old_;
    ConfigurationLocation location_;
    std::wstring profileDirectory_;
    std::wstring configurationDirectory_;
    std::wstring journalPath_;
    CUpgradeLocationLock lock_;
    CUpgradeRecordWriter journal_;
    std::unique_ptr<CNewLocationChanges> changes_;
    // The directories made to hold the location, outermost first, before the journal records them.
    std::vector<std::wstring> holders_;
    std::wstring profileAside_;
    std::wstring configurationAside_;
    bool begun_ = false;
    bool finished_ = false;
};

} // namespace cu
