// Paths of the connectors that keep files of their own beside the
// configurations directory (Windows Mobile, SyncML). Profile directories name
// a configurations directory with its closing separator ("...\Configurations\");
// the connector directories lie beside it ("...\Windows Mobile Connector").
#pragma once

#include "configurationupgrade/support/NewLocationChanges.h"

#include <windows.h>

#include <memory>
#include <string>

namespace cu {

struct IConnectorUpgradeInfo;

// directory + name, with a separator between them unless directory is empty
// or already ends in one.
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name);

// The directory called name beside the configurations directory that
// profileDirectory names. False for a profile directory of another form
// (also "...\MyConfigurations\"), which has no such directory beside it, and
// for a result of 260 characters or more.
[[nodiscard]] bool DirectoryBesideConfigurations(const std::wstring& profileDirectory, const wchar_t* name,
                                                 std::wstring& out);

// The upgrade's changes beside the configurations directory, as the
// information of a handler run carries them; a run outside an upgrade gets
// checks of the same kind that record nothing. targetDirectory is the new
// profile directory (the configurations directory).
class ConnectorChanges {
public:
    ConnectorChanges(IConnectorUpgradeInfo* info, const std::wstring& targetDirectory);
    INewLocationChanges& get() { return *changes_; }

private:
    std::unique_ptr<CNewLocationChanges> own_;
    INewLocationChanges* changes_;
};

// Makes a connector's directory as both handlers of such connectors do:
// CU_S_OK when it is there now; CU_E_CONNECTOR_DIRECTORY when a directory on
// its way is missing; the refusal of a link; S_FALSE when it cannot be made
// for another reason (logged by unit and noted as a warning of the upgrade):
// the handler then carries what does not need the directory.
[[nodiscard]] HRESULT MakeConnectorDirectory(INewLocationChanges& changes, const std::wstring& path, const char* unit);

} // namespace cu
