// The handler factory: which handler serves a connector identifier. Owns the
// process-wide handler registry. Never instantiated.
#pragma once

#include "configurationupgrade/connectors/BuiltInHandlerRow.h"

#include <windows.h>

namespace cu {

struct IConnectorsVersionMap;
struct IConnectorUpgradeHandler;

class CConnectorHandlerFactory {
public:
    CConnectorHandlerFactory() = delete;
    virtual ~CConnectorHandlerFactory() = default;

    // Builds the registry once per initialisation; map may be null. The
    // connector libraries are looked for in the product directory of
    // productId (null: none), the built-in rows come from builtIns. Answers 0.
    [[nodiscard]] static HRESULT BuildHandlerRegistry(IConnectorsVersionMap* map, const GUID* productId,
                                                      BuiltInHandlerRows builtIns);
    // *out must be null on entry; on success the caller releases the handler.
    [[nodiscard]] static HRESULT GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out);
    // Frees every connector library and empties the registry. Answers 0.
    static HRESULT ReleaseHandlerRegistry();
};

} // namespace cu
