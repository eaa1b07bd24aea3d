// What one run of a connector upgrade handler is told: where the old (source)
// and new (target) configurations lie, the connector identifiers of each side,
// the data type of the pair side and the language. Handed across the boundary
// to connector libraries: a plain abstract class (not a COM interface), whose
// operations use the compiler's default member calling convention; no destructor in the
// interface (Release destroys the object).
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

struct IUserDataStorage2;

struct IConnectorUpgradeInfo {
    [[nodiscard]] virtual HRESULT GetSourceProfile(wchar_t* directory, uint32_t* directoryLength, wchar_t* profile,
                                                   uint32_t* profileLength, IUserDataStorage2** storage) = 0;
    [[nodiscard]] virtual HRESULT GetTargetProfile(wchar_t* directory, uint32_t* directoryLength, wchar_t* profile,
                                                   uint32_t* profileLength, IUserDataStorage2** storage) = 0;
    [[nodiscard]] virtual HRESULT GetLanguage(uint16_t* languageId) = 0;
    [[nodiscard]] virtual HRESULT GetDataType(uint32_t* dataType, uint32_t* subType) = 0;
    [[nodiscard]] virtual HRESULT GetConnectorIds(GUID* targetId, GUID* sourceId) = 0;
    virtual HRESULT Release() = 0;
};

// Creates the information for one handler run (Part of the connector framework).
[[nodiscard]] HRESULT CreateConnectorUpgradeInfo(const wchar_t* sourceDir, const wchar_t* sourceProfile,
                                                 const wchar_t* targetDir, const wchar_t* targetProfile,
                                                 const GUID* targetId, const GUID* sourceId, uint32_t dataType,
                                                 uint32_t subType, uint16_t languageId, IConnectorUpgradeInfo** out);

} // namespace cu
