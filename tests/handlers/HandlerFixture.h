// Two configurations for one connector handler run: an old one whose
// connector settings storage the test fills, and a new one whose storage the
// handler writes. Used by the handler tests and by the tests of connector
// libraries that supply their own handler.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cstdint>
#include <string>

namespace cutest {

// Data type codes of a pair side.
constexpr uint32_t kAppointments = 0;
constexpr uint32_t kMail = 7;

class HandlerSides {
public:
    HandlerSides()
    {
        CreateDirectories(oldRoot_ / L"Old.CFG");
        CreateDirectories(newRoot_ / L"New.CFG");
    }

    const std::wstring& oldDirectory() const { return oldRoot_.path(); }
    const std::wstring& newDirectory() const { return newRoot_.path(); }
    std::wstring oldConfig() const { return oldRoot_ / L"Old.CFG"; }
    std::wstring newConfig() const { return newRoot_ / L"New.CFG"; }

    // Writes values into the connector's old settings storage (created on
    // first use); the storage is closed again at once, as the handler opens
    // it exclusively.
    void SetOld(const char* section, const char* key, const char* value)
    {
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage = Open(oldConfig(), sourceId, false);
        ASSERT_TRUE(storage);
        ASSERT_EQ(S_OK, storage->SetValue(section, key, value, 0));
    }
    void SetOldInt(const char* section, const char* key, int32_t value)
    {
        SetOld(section, key, std::to_string(value).c_str());
    }

    // A value of the new settings storage (of targetId, or of the identifier
    // given), or "<missing>".
    std::string NewValue(const char* section, const char* key, const GUID* id = nullptr) const
    {
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage =
            Open(newConfig(), id != nullptr ? *id : targetId, true);
        return storage ? StorageValue(storage.Get(), section, key) : "<no storage>";
    }

    // The information of a settings run (withTarget) or of an old-user-name
    // run (no new side, data type -1). The caller releases it.
    cu::IConnectorUpgradeInfo* Info(uint32_t dataType, bool withTarget = true) const
    {
        cu::IConnectorUpgradeInfo* info = nullptr;
        const uint32_t type = withTarget ? dataType : 0xFFFFFFFFu;
        EXPECT_EQ(S_OK, cu::CreateConnectorUpgradeInfo(oldDirectory().c_str(), L"Old",
                                                       withTarget ? newDirectory().c_str() : nullptr,
                                                       withTarget ? L"New" : nullptr, &targetId, &sourceId, type,
                                                       type, 1033, &info));
        return info;
    }

    TreeSnapshot OldSnapshot() const { return SnapshotTree(oldRoot_.path()); }

    const GUID sourceId = {0x5A5A0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID targetId = {0x5A5A0002, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

private:
    static Microsoft::WRL::ComPtr<cu::IUserDataStorage2> Open(const std::wstring& config, const GUID& id,
                                                               bool readOnly)
    {
        cu::CStorageFactory factory;
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage;
        cu::IgnoreResult(factory.CreateUserDataStorage(config.c_str(), &id, false, storage.GetAddressOf(), readOnly));
        return storage;
    }

    TempDirectory oldRoot_;
    TempDirectory newRoot_;
};

// A new built-in handler of class Handler.
template <typename Handler>
cu::IConnectorUpgradeHandler* NewHandler()
{
    cu::IConnectorUpgradeHandler* handler = nullptr;
    EXPECT_EQ(S_OK, Handler::Create(&handler));
    return handler;
}

// Ends a run whose Initialize succeeded: Uninitialize and Release the
// handler, then release the information.
inline void EndRun(cu::IConnectorUpgradeHandler* handler, cu::IConnectorUpgradeInfo* info)
{
    EXPECT_EQ(S_OK, handler->Uninitialize());
    EXPECT_EQ(S_OK, handler->Release());
    info->Release();
}

// Runs the settings order of the contract: Initialize, UpgradeSettings,
// Uninitialize, Release. Answers UpgradeSettings' result (or Initialize's failure).
inline HRESULT RunSettingsUpgrade(cu::IConnectorUpgradeHandler* handler, cu::IConnectorUpgradeInfo* info)
{
    HRESULT hr = handler->Initialize(info);
    if (SUCCEEDED(hr)) {
        hr = handler->UpgradeSettings();
        EXPECT_EQ(S_OK, handler->Uninitialize());
    }
    EXPECT_EQ(S_OK, handler->Release());
    info->Release();
    return hr;
}

} // namespace cutest
