// Builds the empty configuration of the new version through the product's sync
// engine library, sets its main connector and activates its Palm OS entry.
// The engine library is loaded by the constructor and freed by the destructor.
#pragma once

#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/manager/SyncEngineSession.h"
#include "configurationupgrade/support/ProductPath.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace cu {

class CEmptyConfigurationBuilder {
public:
    explicit CEmptyConfigurationBuilder(UpgradeContext* context);
    CEmptyConfigurationBuilder(const CEmptyConfigurationBuilder&) = delete;
    CEmptyConfigurationBuilder& operator=(const CEmptyConfigurationBuilder&) = delete;

    [[nodiscard]] virtual HRESULT BuildConfiguration(const wchar_t* dir, const wchar_t* profile);
    [[nodiscard]] virtual HRESULT SetMainConnector(const wchar_t* dir, const wchar_t* profile, const GUID* connectorId);
    [[nodiscard]] virtual HRESULT CreateSession(SyncEngineSession** out);
    [[nodiscard]] virtual HRESULT RebuildConfiguration(const wchar_t* dir, const wchar_t* profile);
    [[nodiscard]] virtual HRESULT ActivateEntry(const wchar_t* dir, const wchar_t* profile, const GUID* entryId);
    [[nodiscard]] virtual HRESULT FindPalmOs(const wchar_t* dir, const wchar_t* profile, bool* found, GUID* entryId);
    virtual ~CEmptyConfigurationBuilder() = default;

    // The component mask of the context's component identifiers.
    static ComponentMask BuildComponentMask(const UpgradeContext& context);

    // Loads the engine library of the context's product, as a builder does,
    // for as long as the answer is held (empty when the product or the
    // library is not found): a manager operation that makes several builders
    // holds it, so that each builder's load and free only count references
    // instead of mapping and starting the library again.
    static UniqueModule HoldEngineLibrary(const UpgradeContext& context);

private:
    [[nodiscard]] HRESULT CreateConfiguration(const wchar_t* dir, const wchar_t* profile);

    UpgradeContext* context_;
    std::wstring productDirectory_;
    UniqueModule engine_;
};

} // namespace cu
