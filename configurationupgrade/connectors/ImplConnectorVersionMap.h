// The library's connector version map: the records in insertion order.
#pragma once

#include "configurationupgrade/connectors/IConnectorsVersionMap.h"

#include <vector>

namespace cu {

class ImplConnectorVersionMap : public IConnectorsVersionMap {
public:
    ImplConnectorVersionMap() = default;
    ImplConnectorVersionMap(const ImplConnectorVersionMap&) = delete;
    ImplConnectorVersionMap& operator=(const ImplConnectorVersionMap&) = delete;

    uint32_t GetCount() const override;
    // CU_HR_E_INVALIDARG for an index at or past the count or a null out;
    // CU_E_OUT_OF_MEMORY when the copy cannot be made.
    [[nodiscard]] HRESULT GetAt(uint32_t index, ConnectorVersionInfo* out) const override;
    [[nodiscard]] bool FindByGuid(GUID id, ConnectorVersionInfo* out) const override;
    void Clear() override;
    // When memory runs out the record is not added (GetCount shows it) and the
    // failure is logged.
    void Add(const ConnectorVersionInfo& entry) override;
    [[nodiscard]] bool FindByOldVersionName(const char* name, int32_t systemId,
                                            ConnectorVersionInfo* out) const override;
    [[nodiscard]] bool FindByName(const char* name, int32_t systemId, ConnectorVersionInfo* out) const override;
    ~ImplConnectorVersionMap() override = default;

private:
    std::vector<ConnectorVersionInfo> entries_;
};

} // namespace cu
