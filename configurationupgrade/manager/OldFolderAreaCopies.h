// Working copies of the folder area files of an old configuration.
//
// A folder storage map creates the folder area files that it is asked for and
// do not exist yet, carries files of the older directory layout over into the
// connector's directory, and opens its files for writing. Pointed at the old
// configuration it would change it, which must stay exactly as it was. This
// object therefore copies, the first time a connector is asked for, that
// connector's folder area files, and those of the older connectors whose
// directories the map consults, into a temporary directory laid out like the
// configuration directory, and opens the connector's map there. Folder areas
// that a map creates during the stage stay in the copy and are seen by later
// maps of the same stage, as they would be in place. The temporary directory
// goes with the object.
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"

#include <set>
#include <string>

namespace cu {

class OldConnectorIdentityTable;

class OldFolderAreaCopies {
public:
    // oldConfigDir: {oldDir}\{oldProfile}.CFG. The older layout is found
    // through the process-wide identity table, or through identities (which
    // must outlive the object).
    explicit OldFolderAreaCopies(std::wstring oldConfigDir);
    OldFolderAreaCopies(std::wstring oldConfigDir, const OldConnectorIdentityTable& identities);
    ~OldFolderAreaCopies();
    OldFolderAreaCopies(const OldFolderAreaCopies&) = delete;
    OldFolderAreaCopies& operator=(const OldFolderAreaCopies&) = delete;

    // The folder storage map of connectorId over the working copy, with one
    // reference for the caller. Fails (with a log line) when the copy cannot
    // be made; the old configuration is then not used at all.
    [[nodiscard]] HRESULT OpenFolderStorageMap(const GUID* connectorId, IFolderDataStorageMap** out);

    // The temporary directory (empty until the first map was asked for).
    const std::wstring& WorkingDirectory() const { return root_; }

private:
    [[nodiscard]] HRESULT EnsureWorkingDirectory();
    // Copies the folder area files of {oldConfigDir}\{name} into {root}\{name}, once.
    [[nodiscard]] HRESULT CopyConnectorDirectory(const std::string& name);

    std::wstring oldConfigDir_;
    const OldConnectorIdentityTable& identities_;
    std::wstring root_;
    std::set<std::string> copied_;
};

} // namespace cu
