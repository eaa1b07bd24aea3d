// The connector version map: the connectors of the new version, in the order of
// the upgrade description, each with the old connectors it replaces.
#pragma once

#include "configurationupgrade/connectors/ConnectorVersionInfo.h"

#include <windows.h>

#include <cstdint>

namespace cu {

struct IConnectorsVersionMap {
    virtual uint32_t GetCount() const = 0;
    // A copy of record index; an index at or past the count answers
    // E_INVALIDARG and leaves out untouched.
    [[nodiscard]] virtual HRESULT GetAt(uint32_t index, ConnectorVersionInfo* out) const = 0;
    [[nodiscard]] virtual bool FindByGuid(GUID id, ConnectorVersionInfo* out) const = 0;
    virtual void Clear() = 0;
    virtual void Add(const ConnectorVersionInfo& entry) = 0;
    // First record with an old version whose name equals name without regard to
    // case and whose systemId equals; the record (not the old version) is copied.
    [[nodiscard]] virtual bool FindByOldVersionName(const char* name, int32_t systemId,
                                                    ConnectorVersionInfo* out) const = 0;
    // First record whose own name equals name exactly and whose systemId equals.
    [[nodiscard]] virtual bool FindByName(const char* name, int32_t systemId, ConnectorVersionInfo* out) const = 0;
    virtual ~IConnectorsVersionMap() = default;
};

} // namespace cu
