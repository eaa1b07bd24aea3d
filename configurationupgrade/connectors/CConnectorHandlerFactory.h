// The handler factory: which handler serves a connector identifier. Owns the
// process-wide handler registry. Never instantiated.
#pragma once

#include <windows.h>

namespace cu {

struct IConnectorsVersionMap;
struct IConnectorUpgradeHandler;

class CConnectorHandlerFactory {
public:
    CConnectorHandlerFactory() = delete;
    virtual ~CConnectorHandlerFactory() = default;

    // Builds the registry once per initialisation; map may be null. Answers 0.
    static HRESULT BuildHandlerRegistry(IConnectorsVersionMap* map);
    // *out must be null on entry; on success the caller releases the handler.
    static HRESULT GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out);
    // Frees every connector library and empties the registry. Answers 0.
    static HRESULT ReleaseHandlerRegistry();
};

} // namespace cu
