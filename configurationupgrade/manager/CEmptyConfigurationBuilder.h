// Builds the empty configuration of the new version through the product's sync
// engine library, sets its main connector and activates its Palm OS entry.
// The engine library is loaded by the constructor and freed by the destructor.
#pragma once

#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/manager/SyncEngineSession.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace cu {

class CEmptyConfigurationBuilder {
public:
    explicit CEmptyConfigurationBuilder(UpgradeContext* context);
    CEmptyConfigurationBuilder(const CEmptyConfigurationBuilder&) = delete;
    CEmptyConfigurationBuilder& operator=(const CEmptyConfigurationBuilder&) = delete;

    virtual HRESULT BuildConfiguration(const wchar_t* dir, const wchar_t* profile);
    virtual HRESULT SetMainConnector(const wchar_t* dir, const wchar_t* profile, const GUID* connectorId);
    virtual HRESULT CreateSession(SyncEngineSession** out);
    virtual HRESULT RebuildConfiguration(const wchar_t* dir, const wchar_t* profile);
    virtual HRESULT ActivateEntry(const wchar_t* dir, const wchar_t* profile, const GUID* entryId);
    virtual HRESULT FindPalmOs(const wchar_t* dir, const wchar_t* profile, bool* found, GUID* entryId);
    virtual ~CEmptyConfigurationBuilder() = default;

    // The component mask of the context's component identifiers.
    static ComponentMask BuildComponentMask(const UpgradeContext& context);

private:
    HRESULT CreateConfiguration(const wchar_t* dir, const wchar_t* profile);

    UpgradeContext* context_;
    std::wstring productDirectory_;
    UniqueModule engine_;
};

// The product directory: value "ProductPath" of HKEY_CLASSES_ROOT\CLSID\{product}.
// 0x80043C12 when the key or the value cannot be read.
HRESULT GetProductPath(const GUID* productId, wchar_t* buffer, uint32_t capacity);

} // namespace cu
