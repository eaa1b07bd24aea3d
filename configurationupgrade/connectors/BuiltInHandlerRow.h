// One row of the table of built-in handlers that the handler registry is
// filled from: the section (connector display name) and key (library file
// name) of conn_install.cfg under which the installer records the connector's
// identifier, and the creator of the handler that serves it. The table itself
// belongs to the handlers (handlers/BuiltInHandlerTable.h); the layer that
// knows both hands it to the registry.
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

// The rows of a built-in handler table, in the order the registry reads them.
struct BuiltInHandlerRows {
    const BuiltInHandlerRow* rows;
    size_t count;
};

} // namespace cu
