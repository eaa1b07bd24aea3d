// The identifier of one installed connector, read from conn_install.cfg after
// refreshing that file from a staged copy that an installation in progress
// names in the registry.
#pragma once

#include <windows.h>

namespace cu {

// HKEY_LOCAL_MACHINE key whose default value names the staged conn_install.cfg.
constexpr const wchar_t* kStagedConnectorFileKey = L"SOFTWARE\\CorvaneTemp\\CONN_INSTALL_CFG";

// Sets *out to the identifier stored under section connectorName, key
// libraryName (UTF-8) of the installed-connector file iniPath (UTF-8), or of
// the conn_install.cfg beside module when iniPath is null. The null GUID when
// the file, the key or a parsable braced identifier is missing, or when the
// staged copy could not be put in place. Answers out.
GUID* ReadInstalledConnectorId(GUID* out, const char* connectorName, const char* libraryName, const char* iniPath,
                               HMODULE module);

// Copies the staged installed-connector file named by kStagedConnectorFileKey
// over targetPath (UTF-8) where needed. Answers 1 when there is no staged file,
// when the connector that the staged file names is registered (after copying),
// or when the staged file is targetPath itself; 0 after another successful copy
// or when the staged path cannot be read; CU_HR_E_FAIL when that copy failed.
// A result >= 0 means: go on reading targetPath.
[[nodiscard]] HRESULT RefreshInstalledConnectorFile(const char* connectorName, const char* libraryName,
                                                    const char* targetPath);

} // namespace cu
