// A SyncML device upgraded end to end through the real DLL: an old Palm
// handheld configuration whose contacts synchronise with a phone; the SyncML
// connector's files beside the old configurations directory reach the new
// connector's directory beside the new one.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/StageFixtures.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <string>

using namespace cutest;

namespace {

// Returns "<missing>" when the file, section or key is absent, so a check can tell a missing key
// from one that is present with an empty value. The path must be a full one, since Windows looks
// for a bare file name in its own directory.
std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t value[260] = {};
    ::GetPrivateProfileStringW(section, key, L"<missing>", value, 260, file.c_str());
    return value;
}

// Both connectors are listed with data type 3, the type the contacts profile below uses. The Palm
// handheld is made the main system, so SyncML is only a partner in this configuration.
bool WriteOldTables(const std::wstring& path)
{
    TableFileBuilder builder;
    for (const OldConnector& connector : {kOldPalmHandheld, kOldSyncML}) {
        TableFileSystem system;
        system.number = connector.systemNumber;
        system.name = connector.name;
        system.firstId = connector.id;
        system.dataTypes.push_back({3, 3, "Contacts", "", "", ""});
        builder.AddSystem(system);
    }
    builder.SetMainSystem(kOldPalmHandheld.systemNumber);
    return builder.WriteTo(path);
}

} // namespace

TEST(SyncMLUpgradeTest, ThePhonesConnectorFilesAndSettingsReachTheNewVersion)
{
    ProductInstallation product([](ProductLayout& layout) {
        AddSyncMLConnector(layout);
        layout.engine.profiles = {{"Contacts", "SyncML", 3}};
    });
    ASSERT_TRUE(product.ok()) << product.error();

    // The host names configurations directories with their separator.
    TempDirectory oldRoot, newRoot;
    const std::wstring oldDirectory = oldRoot / L"Configurations\\";
    const std::wstring newDirectory = newRoot / L"Configurations\\";
    ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, oldDirectory, L"Old"));
    const std::wstring oldConfig = oldDirectory + L"Old.CFG";
    ASSERT_TRUE(WriteOldTables(oldConfig + L"\\tables.itb"));
    ProfileFileBuilder builder;
    ProfileConfigurationFixture& config = builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
    ProfileFixture contacts;
    contacts.record = StageProfile(3, kOldSyncML.name, kOldSyncML.systemNumber);
    config.profiles = {contacts};
    ASSERT_TRUE(builder.WriteTo(oldConfig + L"\\cvsync.psf"));

    const std::wstring oldConnector = oldRoot / L"SyncML Connector";
    ASSERT_TRUE(CreateDirectories(oldConnector + L"\\Nokia 6310"));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Model", L"DeviceID", L"Nokia 6310",
                                             (oldConnector + L"\\SmlClntModel.cfg").c_str()));
    ASSERT_TRUE(WriteFileText(oldConnector + L"\\SyncMLKnownDevices.ini", "[Devices]\r\nNokia 6310=1\r\n"));
    ASSERT_TRUE(WriteFileText(oldConnector + L"\\Nokia 6310\\dsconfig.cfg", "[ds]\r\n"));
    const std::string body = "Nokia\x1F" "1\x1F" "2\x1F" "3\x1F" "4\x1F" "5\x1F" "6\x1F" "7\x1F" "8\x1F" "9\x1F"
                             "10\x1F" "c\x1F" "_TransportID\x1F" "4\x1F" "IrDA";
    std::vector<uint8_t> deviceInfo(4 + body.size());
    deviceInfo[0] = static_cast<uint8_t>(body.size());
    std::copy(body.begin(), body.end(), deviceInfo.begin() + 4);
    ASSERT_TRUE(WriteFileBytes(oldConnector + L"\\Nokia 6310\\SyncDevInf.ipr", deviceInfo));
    const std::wstring oldSettings = oldConnector + L"\\Settings.cfg";
    ASSERT_TRUE(::WritePrivateProfileStringW(L"General", L"HostName", L"sync.example", oldSettings.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"General", L"Password", L"00112233445566778899aabbccddeeff",
                                             oldSettings.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Obex", L"IrdaServiceName", L"OBEX", oldSettings.c_str()));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());

    {
        UpgradeDll dll;
        ASSERT_TRUE(dll.loaded());
        const uint32_t components[1] = {0};
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        EXPECT_EQ(S_OK, dll.UpgradeConfiguration(oldDirectory.c_str(), L"Old", newDirectory.c_str(), L"New"));
        EXPECT_EQ(S_OK, dll.UpgradeUninitialize());
    }

    const std::wstring newConnector = newRoot / L"SyncML Device Connector";
    EXPECT_EQ(L"Nokia 6310", IniValue(newConnector + L"\\SmlClntModel.cfg", L"Model", L"DeviceID"));
    EXPECT_EQ(L"Dummy", IniValue(newConnector + L"\\SmlClntModel.cfg", L"Dummy", L"Dummy"));
    EXPECT_TRUE(FileExists(newConnector + L"\\SyncMLKnownDevices.ini"));
    EXPECT_TRUE(FileExists(newConnector + L"\\Nokia 6310\\dsconfig.cfg"));
    const std::vector<uint8_t> converted = ReadFileBytes(newConnector + L"\\Nokia 6310\\SyncDevInf");
    ASSERT_GT(converted.size(), 8u);
    EXPECT_EQ(std::string("Nokia\x1F" "1\x1F" "2\x1F" "3\x1F" "4\x1F" "5\x1F" "6\x1F" "-\x1F" "7\x1F" "8\x1F"
                          "25\x1F" "11\x1F" "_OtherTransportID\x1F" "4\x1F" "IrDA\x1F" "c\x1F" "_TransportID\x1F"
                          "4\x1F" "OBEX"),
              std::string(converted.begin() + 4, converted.end() - 4));

    const std::wstring newSettings = newConnector + L"\\Settings.cfg";
    wchar_t password[260] = {};
    ASSERT_EQ(S_OK, cu::ConvertSyncMLPassword(L"00112233445566778899aabbccddeeff", password));
    EXPECT_EQ(std::wstring(password), IniValue(newSettings, L"General", L"Password"));
    EXPECT_EQ(L"sync.example", IniValue(newSettings, L"General", L"HostName"));
    EXPECT_EQ(L"OBEX", IniValue(newSettings, L"OBEX-IrDA", L"IrdaServiceName"));
    EXPECT_EQ(L"", IniValue(newSettings, L"OBEX-TCP", L"TcpEnabled"));

    // The device is the connector's user name in the new configuration.
    const GUID newId = GuidOf(kNewSyncMLId);
    cu::CStorageFactory factory;
    Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage;
    // A storage that cannot be opened stays null, which the next line asserts.
    cu::IgnoreResult(factory.CreateUserDataStorage((newDirectory + L"New.CFG").c_str(), &newId, false,
                                                   storage.GetAddressOf(), true));
    ASSERT_TRUE(storage);
    char* name = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(S_OK, storage->GetDefaultValue("Username", &name, &size));
    const cu::UniqueProcessHeapMemory owner(name);
    EXPECT_STREQ("Nokia 6310", name);
    storage.Reset();

    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}
