// One connector of the new version with the old connectors that it replaces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

struct ConnectorVersionInfo {
    std::string name;                              // system name as stored in a table file
    GUID id{};                                     // connector identifier
    GUID translatorId{};                           // translator identifier (old versions)
    int32_t systemId = 0;                          // system number in its table file
    std::vector<ConnectorVersionInfo> oldVersions; // old connectors replaced, in description order
    std::string customHandler;                     // connector library supplying the handler; empty: built in
};

} // namespace cu
