#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/ConnectorLibraryPath.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ProductPath.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "CConnectorHandlerFactory";
constexpr char kHandlerExport[] = "GetConnectorUpgradeHandler";
constexpr wchar_t kInstalledConnectorsFileName[] = L"conn_install.cfg";
constexpr uint32_t kPathCapacity = MAX_PATH;

// One connector identifier and what serves it: a connector library of its
// own (libraryName, library) or a built-in creator.
struct HandlerRegistration {
    std::wstring libraryName;
    GUID connectorId{};
    BuiltInHandlerCreator creator = nullptr;
    UniqueModule library;
};

// The process-wide registry, in insertion order: lookups take the first
// registration of an identifier.
struct HandlerRegistry {
    std::vector<HandlerRegistration> registrations;
    bool built = false;

    HandlerRegistry() = default;
    HandlerRegistry(const HandlerRegistry&) = delete;
    HandlerRegistry& operator=(const HandlerRegistry&) = delete;
    // Destroyed at unload, under the loader lock, where freeing other
    // libraries is not allowed: libraries still registered then (the host
    // skipped UpgradeUninitialize) stay with the process.
    ~HandlerRegistry()
    {
        for (HandlerRegistration& registration : registrations) {
            registration.library.release();
        }
    }

    const HandlerRegistration* Find(const GUID& id) const
    {
        for (const HandlerRegistration& registration : registrations) {
            if (IsEqualGUID(registration.connectorId, id)) {
                return &registration;
            }
        }
        return nullptr;
    }
};

HandlerRegistry g_registry;

// Loads the connector library of a description connector, when its name stays
// inside the product directory; otherwise, or when it does not load, the
// registration gets no library (its connector then has no handler).
UniqueModule LoadConnectorLibrary(const std::wstring& productDirectory, const std::wstring& libraryName)
{
    const std::string name = WideToUtf8(libraryName);
    std::wstring path;
    if (!ResolveConnectorLibraryPath(productDirectory, libraryName, path)) {
        TkSSLog_Error_S(kUnit, __LINE__, name.c_str(), CU_HR_E_INVALIDARG);
        return UniqueModule();
    }
    UniqueModule library(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) {
        TkSSLog_Error_S(kUnit, __LINE__, name.c_str(), ResultFromWin32(static_cast<long>(::GetLastError())));
    }
    return library;
}

void AddCustomRegistrations(IConnectorsVersionMap* map, const std::wstring& productDirectory)
{
    const uint32_t count = map->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        ConnectorVersionInfo entry;
        if (Failed(map->GetAt(i, &entry)) || entry.customHandler.empty()) {
            continue;
        }
        HandlerRegistration registration;
        registration.libraryName = Utf8ToWide(entry.customHandler);
        registration.connectorId = entry.id;
        registration.library = LoadConnectorLibrary(productDirectory, registration.libraryName);
        g_registry.registrations.push_back(std::move(registration));
    }
}

// The built-in rows, each under the identifier that conn_install.cfg gives it,
// unless that identifier is registered already.
void AddBuiltInRegistrations(const std::wstring& productDirectory, BuiltInHandlerRows builtIns)
{
    std::string installedConnectors;
    if (!productDirectory.empty()) {
        installedConnectors = WideToUtf8(productDirectory + L"\\" + kInstalledConnectorsFileName);
    }
    for (size_t i = 0; i < builtIns.count; ++i) {
        const BuiltInHandlerRow& row = builtIns.rows[i];
        GUID id{};
        ReadGuidFromIni(&id, row.connectorName, row.libraryFile,
                        installedConnectors.empty() ? nullptr : installedConnectors.c_str());
        if (g_registry.Find(id) != nullptr) {
            continue;
        }
        HandlerRegistration registration;
        registration.connectorId = id;
        registration.creator = row.creator;
        g_registry.registrations.push_back(std::move(registration));
    }
}

} // namespace

HRESULT CConnectorHandlerFactory::BuildHandlerRegistry(IConnectorsVersionMap* map, const GUID* productId,
                                                       BuiltInHandlerRows builtIns)
{
    if (g_registry.built) {
        return CU_S_OK;
    }
    wchar_t productPath[kPathCapacity] = {};
    const HRESULT productResult = GetProductPath(productId, productPath, kPathCapacity);
    try {
        const std::wstring productDirectory = Succeeded(productResult) ? productPath : L"";
        // Custom handlers first, so that a connector's own library takes
        // precedence over the built-in handler of the same identifier.
        if (map != nullptr) {
            AddCustomRegistrations(map, productDirectory);
        }
        AddBuiltInRegistrations(productDirectory, builtIns);
    } catch (const std::bad_alloc&) {
        g_registry.registrations.clear();
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    g_registry.built = true;
    return CU_S_OK;
}

HRESULT CConnectorHandlerFactory::GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    *out = nullptr;
    const HandlerRegistration* registration = g_registry.Find(*connectorId);
    if (registration == nullptr) {
        return CU_HR_E_FAIL;
    }
    HRESULT result = CU_S_OK;
    if (registration->library) {
        auto create = reinterpret_cast<GetConnectorUpgradeHandlerFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(registration->library.get(), kHandlerExport)));
        if (create != nullptr) {
            result = create(connectorId, out);
        } else {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(registration->libraryName).c_str(), CU_HR_E_FAIL);
        }
    }
    if (*out == nullptr && registration->creator != nullptr) {
        registration->creator(out);
        result = *out != nullptr ? CU_S_OK : CU_HR_E_FAIL;
    }
    if (*out == nullptr && Succeeded(result)) {
        result = CU_HR_E_FAIL;
    }
    if (Failed(result) && *out != nullptr) {
        // A failed creation hands out nothing: a handler the library left
        // there all the same is released here, as nobody else will.
        (*out)->Release();
        *out = nullptr;
    }
    return result;
}

HRESULT CConnectorHandlerFactory::ReleaseHandlerRegistry()
{
    if (!g_registry.built) {
        return CU_S_OK;
    }
    // Every handler a library supplied has been released by now: the
    // libraries go with their registrations.
    g_registry.registrations.clear();
    g_registry.built = false;
    return CU_S_OK;
}

} // namespace cu
