// Reader of the upgrade description "configurationupgrade.xml".
#pragma once

#include <windows.h>

namespace cu {

struct IConnectorsVersionMap;

struct IConfigurationXMLReader {
    // Stores the four paths and opens the new and the old tables.itb.
    virtual HRESULT Open(const wchar_t* productDirectory, const wchar_t* descriptionPath,
                         const wchar_t* oldConfigDirectory, const wchar_t* newConfigDirectory) = 0;
    // Loads the description and builds a new map that the caller owns.
    virtual HRESULT ReadConnectorVersionMap(IConnectorsVersionMap** out) = 0;
    // Closes the old, then the new table file; answers the new one's result.
    virtual HRESULT Close() = 0;
    virtual ~IConfigurationXMLReader() = default;
};

} // namespace cu

namespace cu {

// Creates the library's reader over MSXML; 0x80043AA0 when memory runs out.
HRESULT CreateConfigurationXMLReader(IConfigurationXMLReader** out);

} // namespace cu
