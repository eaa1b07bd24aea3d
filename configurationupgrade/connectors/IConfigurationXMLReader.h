// Reader of the upgrade description "configurationupgrade.xml".
#pragma once

#include <windows.h>

namespace cu {

struct IConnectorsVersionMap;

struct IConfigurationXMLReader {
    // Stores the four paths and opens the new and the old tables.itb.
    [[nodiscard]] virtual HRESULT Open(const wchar_t* productDirectory, const wchar_t* descriptionPath,
                                       const wchar_t* oldConfigDirectory, const wchar_t* newConfigDirectory) = 0;
    // Loads the description and builds a new map that the caller owns.
    [[nodiscard]] virtual HRESULT ReadConnectorVersionMap(IConnectorsVersionMap** out) = 0;
    // Closes the old, then the new table file; answers the new one's result.
    [[nodiscard]] virtual HRESULT Close() = 0;
    virtual ~IConfigurationXMLReader() = default;
};

} // namespace cu

namespace cu {

// Creates the library's reader over MSXML; CU_E_OUT_OF_MEMORY when memory runs out.
[[nodiscard]] HRESULT CreateConfigurationXMLReader(IConfigurationXMLReader** out);

} // namespace cu
