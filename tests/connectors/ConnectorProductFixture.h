// A registered product for the handler factory's tests: conn_install.cfg with
// the identifiers of some built-in connectors, the sample connector library
// installed in the product directory, the process-wide context pointing at the
// product, and the handler registry released again after each test.
#pragma once

#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"
#include "configurationupgrade/connectors/ImplConnectorVersionMap.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/BuiltInHandlerTable.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cutest {

const GUID kAcmeId = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 2, 1}};
const GUID kPalmId = {0xC0000002, 0, 0, {0, 0, 0, 0, 0, 0, 2, 2}};
const GUID kDesktopId = {0xC0000003, 0, 0, {0, 0, 0, 0, 0, 0, 2, 3}};
const GUID kOutlookId = {0xC0000004, 0, 0, {0, 0, 0, 0, 0, 0, 2, 4}};
const GUID kUnknownId = {0xC00000FF, 0, 0, {0, 0, 0, 0, 0, 0, 2, 9}};

constexpr wchar_t kSampleLibrary[] = L"sampleconnector.dll";

// The module whose code the object's first virtual table lies in.
inline HMODULE ModuleOf(const void* object)
{
    const void* table = *static_cast<const void* const*>(object);
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const wchar_t*>(table), &module);
    return module;
}

inline bool IsLoaded(const wchar_t* moduleName) { return ::GetModuleHandleW(moduleName) != nullptr; }

class ConnectorProductTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cu::CConnectorHandlerFactory::ReleaseHandlerRegistry();
        cu::GetUpgradeContext().Reset();
        cu::GetUpgradeContext().productId = product_.id();
        WriteInstalledConnectors(true);
        ASSERT_TRUE(product_.Install(kSampleLibrary, kSampleLibrary));
        ASSERT_TRUE(CreateDirectories(product_.directory() + L"\\Connectors"));
        ASSERT_TRUE(product_.Install(kSampleLibrary, std::wstring(L"Connectors\\") + kSampleLibrary));
    }

    void TearDown() override
    {
        cu::CConnectorHandlerFactory::ReleaseHandlerRegistry();
        cu::GetUpgradeContext().Reset();
        EXPECT_FALSE(IsLoaded(kSampleLibrary));
    }

    // The installed connectors; the sample connector only when asked.
    void WriteInstalledConnectors(bool withAcme)
    {
        std::string text;
        if (withAcme) {
            text += "[Acme Connector]\r\nSampleBridge.fil=" + Text(kAcmeId) + "\r\n";
        }
        text += "[Palm handheld]\r\nHandheldBridge.fil=" + Text(kPalmId) + "\r\nDesktopBridge.dll=" +
                Text(kDesktopId) + "\r\n[MS Outlook Connector]\r\nOutlookBridge.fil=" + Text(kOutlookId) + "\r\n";
        ASSERT_TRUE(WriteFileText(product_.directory() + L"\\conn_install.cfg", text));
    }

    static std::string Text(const GUID& id) { return cu::WideToUtf8(GuidToText(id)); }

    // A version map whose connectors name the given libraries.
    static cu::ImplConnectorVersionMap* Map(const std::vector<std::pair<GUID, std::string>>& connectors)
    {
        auto* map = new cu::ImplConnectorVersionMap();
        for (const auto& connector : connectors) {
            cu::ConnectorVersionInfo entry;
            entry.id = connector.first;
            entry.customHandler = connector.second;
            map->Add(entry);
        }
        return map;
    }

    static void Build(const std::vector<std::pair<GUID, std::string>>& connectors)
    {
        cu::ImplConnectorVersionMap* map = Map(connectors);
        EXPECT_EQ(S_OK, cu::CConnectorHandlerFactory::BuildHandlerRegistry(map, &cu::GetUpgradeContext().productId,
                                                                          cu::BuiltInHandlers()));
        delete map;
    }

    // The handler for id, or null with the factory's answer in *result.
    static cu::IConnectorUpgradeHandler* Handler(const GUID& id, HRESULT* result = nullptr)
    {
        cu::IConnectorUpgradeHandler* handler = nullptr;
        const HRESULT hr = cu::CConnectorHandlerFactory::GetConnectorUpgradeHandler(&id, &handler);
        if (result != nullptr) {
            *result = hr;
        }
        EXPECT_EQ(SUCCEEDED(hr), handler != nullptr);
        return handler;
    }

    // Whether the handler for id comes from the sample connector library.
    static bool ServedByLibrary(const GUID& id)
    {
        cu::IConnectorUpgradeHandler* handler = Handler(id);
        if (handler == nullptr) {
            return false;
        }
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(ModuleOf(handler), path, MAX_PATH);
        handler->Release();
        const std::wstring file(path);
        const std::wstring name(kSampleLibrary);
        return file.size() >= name.size() &&
               cu::EqualsNoCase(file.substr(file.size() - name.size()), name);
    }

    RegisteredProduct product_;
};

} // namespace cutest
