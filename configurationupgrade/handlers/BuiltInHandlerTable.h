// The connectors that the library's own upgrade handlers serve: one row per
// built-in handler, naming the section (connector display name) and key
// (library file name) of conn_install.cfg under which the installer records
// the connector's identifier. The handler registry reads the rows in order;
// when two rows read the same identifier the first one wins.
#pragma once

#include <windows.h>

#include <cstddef>

namespace cu {

struct IConnectorUpgradeHandler;

// Creates a built-in handler: stores a new handler (null when memory ran
// out) in *out and answers an HRESULT-style code.
typedef HRESULT (*BuiltInHandlerCreator)(IConnectorUpgradeHandler** out);

struct BuiltInHandlerRow {
    const char* connectorName;  // section of conn_install.cfg
    const char* libraryFile;    // key of conn_install.cfg
    const char* handlerClass;   // the built-in handler class, for traces
    // The creator of the row's handler. Null while that handler is not part
    // of the library; the registry then registers the connector without one.
    BuiltInHandlerCreator creator;
};

constexpr size_t kBuiltInHandlerRowCount = 10;
extern const BuiltInHandlerRow BuiltInHandlerTable[kBuiltInHandlerRowCount];

} // namespace cu
