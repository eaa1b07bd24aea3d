// What an upgrade creates or changes in its new location outside the new
// configuration's own two directories ({new}\{profile} and
// {new}\{profile}.CFG): the directories and files that some connectors keep
// beside the configurations directory ("...\SyncML Device Connector\"). Each
// change is announced before it is made, so that it is recorded in the
// upgrade's journal (UpgradeRecord.h) and a failed or interrupted upgrade
// puts everything back: what it made goes, what was there returns exactly.
//
// A handler reaches the upgrade's changes through the upgrade information it
// is handed (NewLocationChangesOf in connectors/ImplConnectorUpgradeInfo.h);
// run on its own, it uses a CNewLocationChanges without a journal, which
// checks the same but records nothing.
#pragma once

#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/UpgradeRecord.h"

#include <windows.h>

#include <string>
#include <vector>

namespace cu {

// The directories beside a configurations directory that connectors of the
// new version keep their own files in, and in which an upgrade may therefore
// create and change entries.
constexpr const wchar_t* kConnectorDirectoriesBesideConfigurations[] = {
    L"SyncML Device Connector",
    L"Windows Mobile Connector",
};

class INewLocationChanges {
public:
    // Makes the directory path unless a plain directory is there already.
    // 0 when it is there now; CU_E_LINK_IN_NEW_LOCATION when a link stands
    // at path or on its way (nothing is made); the platform's error as a
    // result otherwise (ResultFromWin32(ERROR_PATH_NOT_FOUND) when a
    // directory on its way is missing).
    [[nodiscard]] virtual HRESULT MakeDirectory(const std::wstring& path) = 0;
    // Before the first write to the file path (in a directory that exists):
    // a file that is there is set aside beside itself and a byte copy takes
    // its place, so that the write changes the copy; a file that is not there
    // is recorded as the upgrade's own. Asking again for a file of the same
    // upgrade does nothing more. 0, or CU_E_LINK_IN_NEW_LOCATION for a link
    // (nothing may then be written to path), or the platform's error.
    [[nodiscard]] virtual HRESULT PrepareFile(const std::wstring& path) = 0;

protected:
    ~INewLocationChanges() = default;
};

// The changes of one upgrade into the location whose --new directory is
// newDirectory (a configurations directory, "...\Configurations\"): allowed in
// the connector directories beside it (kConnectorDirectoriesBesideConfigurations)
// and recorded in journal (none: only checked, and nothing set aside).
class CNewLocationChanges : public INewLocationChanges {
public:
    CNewLocationChanges(const std::wstring& newDirectory, CUpgradeRecordWriter* journal);
    CNewLocationChanges(const CNewLocationChanges&) = delete;
    CNewLocationChanges& operator=(const CNewLocationChanges&) = delete;

    [[nodiscard]] HRESULT MakeDirectory(const std::wstring& path) override;
    [[nodiscard]] HRESULT PrepareFile(const std::wstring& path) override;

    // The first refusal (a link, a path outside the allowed directories, a
    // journal that cannot be written), 0 when there was none: the upgrade
    // fails with it.
    HRESULT refusal() const { return refusal_; }

private:
    // 0 with what is at path when it lies in a directory where changes are
    // allowed and is no link; else a refusal.
    [[nodiscard]] HRESULT Examine(const std::wstring& path, PathEntry& entry);
    [[nodiscard]] HRESULT Refuse(int line, const std::wstring& path, const char* why, HRESULT code);
    [[nodiscard]] HRESULT Record(UpgradeRecordKind kind, const std::wstring& path, const std::wstring& other = {});
    bool Handled(const std::wstring& path) const;

    std::wstring newDirectory_;
    std::wstring base_; // the directory that holds the configurations directory
    CUpgradeRecordWriter* journal_;
    std::vector<std::wstring> handled_; // made or prepared by this upgrade
    HRESULT refusal_ = 0;
};

// Whether path is, or lies in, one of the connector directories beside the
// configurations directory newDirectory.
bool IsConnectorPathBeside(const std::wstring& newDirectory, const std::wstring& path);

// A suffix (kSetAsideMarker and the local time, "-2", "-3", ... when taken)
// under which none of paths + suffix exists; empty when none is free.
std::wstring FreeSetAsideSuffix(const std::vector<std::wstring>& paths);

} // namespace cu
