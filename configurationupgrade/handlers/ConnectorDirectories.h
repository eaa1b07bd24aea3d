// Paths of the connectors that keep files of their own beside the
// configurations directory (Windows Mobile, SyncML). Profile directories name
// a configurations directory with its closing separator ("...\Configurations\");
// the connector directories lie beside it ("...\Windows Mobile Connector").
#pragma once

#include <string>

namespace cu {

// directory + name, with a separator between them unless directory is empty
// or already ends in one.
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name);

// The directory called name beside the configurations directory that
// profileDirectory names. False for a profile directory of another form
// (also "...\MyConfigurations\"), which has no such directory beside it, and
// for a result of 260 characters or more.
[[nodiscard]] bool DirectoryBesideConfigurations(const std::wstring& profileDirectory, const wchar_t* name,
                                                 std::wstring& out);

} // namespace cu
