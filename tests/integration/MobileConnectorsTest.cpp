// The Windows Mobile and Outlook Express connectors end to end: the real
// configurationupgrade.dll upgrades an old Windows Mobile configuration
// (calendar with Outlook, e-mail with Outlook Express) of an installation laid
// out as the product lays it out ({installation}\Configurations\ beside
// {installation}\Windows Mobile Connector), once from the connector that kept
// a settings storage and once from the older one that kept an options file.
// The new connector files, settings, profiles and user names are read back.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/ImplOEConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplWinCEConnectorUpgradeHandler.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/StageFixtures.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* kNewWinCEId = "{C0A1E001-5EED-4C0A-8001-00000000000A}";
constexpr const char* kNewOEId = "{C0A1E001-5EED-4C0A-8001-00000000000B}";
constexpr int kNewWinCESystem = 10;
constexpr int kNewOESystem = 11;
constexpr const char* kNewOEName = "Outlook Express";

// The old connectors. The Windows Mobile connector that kept a settings
// storage kept the identifier of the new one; the older one had the
// identifier under whose fixed spelling it named its options file.
constexpr const char* kOldWinCEName = "Pocket PC";
// An old Windows Mobile connector identifier that the new version does not share.
constexpr const char* kOldWinCEWithStorageId = "{01D0E001-0000-4000-8000-00000000000C}";
constexpr int16_t kOldWinCESystem = 12;
constexpr const char* kOlderWinCEId = "{2CEEF60E-8416-44CC-866E-C898A5FAF189}";
constexpr OldConnector kOldOE = {"Outlook Express 5", 13, "{01D0E001-0000-4000-8000-00000000000B}"};

constexpr const wchar_t* kConnectorDirectory = L"Windows Mobile Connector";

std::string FileText(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return FileExists(path) ? std::string(bytes.begin(), bytes.end()) : "<missing>";
}

EngineConnectorFixture EngineConnector(const char* key, const char* name, int number, const char* section,
                                       const char* libraryKey, const std::vector<int>& dataTypes)
{
    EngineConnectorFixture connector;
    connector.key = key;
    connector.name = name;
    connector.shortName = key;
    connector.systemNumber = number;
    connector.installSection = section;
    connector.installKey = libraryKey;
    connector.dataTypes = dataTypes;
    return connector;
}

// The current user's identity number of the old Outlook Express connector,
// removed before and after the test.
class IdentityNumber {
public:
    IdentityNumber() { Remove(); }
    ~IdentityNumber() { Remove(); }
    bool Set(DWORD number) const
    {
        UniqueRegKey key;
        return ::RegCreateKeyExA(HKEY_CURRENT_USER, ImplOEConnectorUpgradeHandler::kIdentityKey, 0, nullptr, 0,
                                 KEY_WRITE, nullptr, key.put(), nullptr) == ERROR_SUCCESS &&
               ::RegSetValueExA(key.get(), ImplOEConnectorUpgradeHandler::kIdentityValue, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof(number)) == ERROR_SUCCESS;
    }

private:
    static void Remove() { ::RegDeleteKeyA(HKEY_CURRENT_USER, ImplOEConnectorUpgradeHandler::kIdentityKey); }
};

// An old and a new installation directory, each with its configurations
// directory; the old configuration is written by the test.
class MobileConnectorsTest : public ::testing::Test {
protected:
    void InstallWith(const char* oldWinCEId)
    {
        oldWinCEId_ = oldWinCEId;
        product.reset(new ProductInstallation([oldWinCEId](ProductLayout& layout) {
            layout.installedConnectors.push_back({"Windows Mobile Connector", "MobileBridge.dll", kNewWinCEId});
            layout.installedConnectors.push_back({"Outlook Express Connector", "MailNewsBridge.dll", kNewOEId});
            layout.upgradeDescription.push_back(
                {"Windows Mobile Connector", "MobileBridge.dll", "",
                 {{kOldWinCEName, oldWinCEId, "", std::to_string(kOldWinCESystem)}}});
            layout.upgradeDescription.push_back(
                {"Outlook Express Connector", "MailNewsBridge.dll", "",
                 {{kOldOE.name, kOldOE.id, "", std::to_string(kOldOE.systemNumber)}}});
            layout.engine.connectors.push_back(EngineConnector("WinCE", "Windows Mobile", kNewWinCESystem,
                                                               "Windows Mobile Connector", "MobileBridge.dll",
                                                               {0, 3, 4, 6, 7}));
            layout.engine.connectors.push_back(EngineConnector("OE", kNewOEName, kNewOESystem,
                                                               "Outlook Express Connector", "MailNewsBridge.dll",
                                                               {7}));
            layout.engine.mainConnector = "WinCE";
            layout.engine.profiles = {{"Calendar", "Outlook", 0}, {"Mail", "OE", 7}};
        }));
        ASSERT_TRUE(product->ok()) << product->error();
        ASSERT_TRUE(CreateDirectories(OldConfig()));
        ASSERT_TRUE(CreateDirectories(NewProfiles()));
        WriteOldConfiguration();
    }

    // tables.itb and cvsync.psf of the Windows Mobile configuration, and the
    // connector's two files beside the configurations directory.
    void WriteOldConfiguration()
    {
        const OldConnector winCE = {kOldWinCEName, kOldWinCESystem, oldWinCEId_};
        TableFileBuilder tables;
        int index = 0;
        for (const OldConnector& connector : {kOldOutlook, winCE, kOldOE}) {
            TableFileSystem system;
            system.number = connector.systemNumber;
            system.name = connector.name;
            system.firstId = connector.id;
            for (int16_t type : {0, 7}) {
                system.dataTypes.push_back({type, type, "Type " + std::to_string(type), "", "", ""});
                TableFileFieldList list;
                list.index = index++;
                list.tableId = connector.systemNumber;
                list.dataTypeId = type;
                list.name = std::string(connector.name) + " " + std::to_string(type);
                for (const char* name : {"Subject", "Body"}) {
                    TableFileField field;
                    field.name = name;
                    field.label = name;
                    list.fields.push_back(field);
                }
                tables.AddFieldList(list);
            }
            tables.AddSystem(system);
        }
        tables.SetMainSystem(kOldWinCESystem);
        ASSERT_TRUE(tables.WriteTo(OldConfig() + L"\\tables.itb"));

        ProfileFileBuilder profiles;
        ProfileConfigurationFixture& config = profiles.AddConfiguration(kOldWinCEName, kOldWinCESystem);
        config.profiles = {
            OldProfile(0, kOldOutlook, {Folder(1, "Calendar", "wce-cal", "1")},
                       {Folder(1, "Outlook Calendar", "olk-cal", "5")}),
            OldProfile(7, kOldOE, {Folder(1, "Inbox", "wce-inbox", "2"), Folder(2, "Sent", "wce-sent", "3")},
                       {Folder(1, "OE Inbox", "oe-inbox", "6"), Folder(2, "OE Sent", "oe-sent", "7")}),
        };
        ASSERT_TRUE(profiles.WriteTo(OldConfig() + L"\\cvsync.psf"));
        ASSERT_TRUE(WriteFileText(OldConfig() + L"\\ProdInfo.cfg", "[Product]\r\nVersion=4.0\r\n"));

        ASSERT_TRUE(CreateDirectories(OldConnectorDir()));
        ASSERT_TRUE(WriteFileText(OldConnectorDir() + L"\\WCEDevVersion.cfg", "device version 4.2"));
        ASSERT_TRUE(WriteFileText(OldConnectorDir() + L"\\WCESettings.ini", "[Partnership]\r\nId=77\r\n"));
    }

    static ProfileFixture OldProfile(int16_t dataType, const OldConnector& partner,
                                     const std::vector<FileMapEntry>& own, const std::vector<FileMapEntry>& other)
    {
        ProfileFixture profile;
        profile.record = DefaultProfileFields(TodayDayNumber());
        profile.record.dataType = dataType;
        profile.record.textA = partner.name;
        profile.record.partnerSystemId = partner.systemNumber;
        profile.record.option10 = 4;
        profile.listB = own;
        profile.fileMap = other;
        profile.twoListFlag = 1;
        return profile;
    }

    void SetOld(const char* id, const char* section, const char* key, const char* value)
    {
        ComPtr<IUserDataStorage2> storage = OpenUserArea(OldConfig(), id, false);
        ASSERT_TRUE(storage);
        ASSERT_EQ(S_OK, storage->SetValue(section, key, value, 0));
    }

    // ParseOldConfiguration, then UpgradeConfiguration, through the DLL.
    void ParseAndUpgrade()
    {
        UpgradeDll dll;
        ASSERT_TRUE(dll.loaded());
        const uint32_t components[1] = {0};
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product->id(), 1, components, 1033));
        GUID connector{};
        wchar_t user[1024] = {};
        uint32_t length = 1024;
        parseResult = dll.ParseOldConfiguration(OldProfiles().c_str(), L"Old", &connector, user, &length);
        parsedConnector = connector;
        parsedUser = user;
        upgradeResult =
            dll.UpgradeConfiguration(OldProfiles().c_str(), L"Old", NewProfiles().c_str(), L"New");
        EXPECT_EQ(S_OK, dll.UpgradeUninitialize());
    }

    std::wstring OldProfiles() const { return oldRoot / L"Configurations\\"; }
    std::wstring NewProfiles() const { return newRoot / L"Configurations\\"; }
    std::wstring OldConfig() const { return OldProfiles() + L"Old.CFG"; }
    std::wstring NewConfig() const { return NewProfiles() + L"New.CFG"; }
    std::wstring OldConnectorDir() const { return oldRoot / kConnectorDirectory; }
    std::wstring NewConnectorDir() const { return newRoot / kConnectorDirectory; }
    std::wstring NewProfileFile() const { return NewConfig() + L"\\cvsync.psf"; }

    void ExpectConnectorFilesCopied() const
    {
        EXPECT_EQ("device version 4.2", FileText(NewConnectorDir() + L"\\WCEDevVersion.cfg"));
        EXPECT_EQ("[Partnership]\r\nId=77\r\n", FileText(NewConnectorDir() + L"\\WCESettings.ini"));
    }

    void ExpectCalendarPairKept() const
    {
        const StoredProfile calendar = LoadStoredProfile(NewProfileFile(), 0);
        ASSERT_EQ(0, calendar.result);
        EXPECT_EQ(0, calendar.record.dataType);
        EXPECT_EQ(kOldOutlook.name, calendar.record.textA);
        EXPECT_EQ(4, calendar.record.option10);
        ExpectEntries({Folder(1, "Calendar", "wce-cal", "1")}, calendar.listA);
        ExpectEntries({Folder(1, "Outlook Calendar", "olk-cal", "5")}, calendar.listB);
    }

    std::unique_ptr<ProductInstallation> product;
    TempDirectory oldRoot;
    TempDirectory newRoot;
    HRESULT parseResult = E_FAIL;
    GUID parsedConnector{};
    std::wstring parsedUser;
    HRESULT upgradeResult = E_FAIL;

private:
    const char* oldWinCEId_ = "";
};

TEST_F(MobileConnectorsTest, ConfigurationWithSettingsStorage)
{
    // The old connector's identifier is not the new one: its settings storage
    // is found under the old identifier in the settings and in the folder stage.
    InstallWith(kOldWinCEWithStorageId);
    SetOld(kOldWinCEWithStorageId, "General", "DataSourceName", "Ann's Pocket PC");
    SetOld(kOldWinCEWithStorageId, "CalendarOptions", "FanExceptionFlag", "1");
    SetOld(kOldWinCEWithStorageId, "CalendarOptions", "OptionsChanged", "1");
    SetOld(kOldWinCEWithStorageId, "EmailOptions", "AttachmentSizeLimit", "100");
    SetOld(kOldWinCEWithStorageId, "EmailOptions", "BodySizeLimit", "5");
    SetOld(kOldWinCEWithStorageId, "EmailOptions", "HardDelete", "1");
    SetOld(kOldWinCEWithStorageId, "EmailOptions", "OptionsChanged", "2");
    SetOld(kOldWinCEWithStorageId, "EmailOptions", "AttachmentTypes", "*.pdf");
    SetOld(kOldOE.id, "", "OE_USER", "Ann Express");
    SetOld(kOldOE.id, "", "OE_EMAIL", "ann@example.org");
    IdentityNumber identity;
    ASSERT_TRUE(identity.Set(4));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());

    ParseAndUpgrade();

    EXPECT_EQ(S_OK, parseResult);
    EXPECT_EQ(kNewWinCEId, WideToUtf8(GuidToText(parsedConnector)));
    EXPECT_EQ(L"Ann's Pocket PC", parsedUser);
    ASSERT_EQ(S_OK, upgradeResult);

    ExpectConnectorFilesCopied();
    // The Windows Mobile settings of both pairs' data types.
    EXPECT_EQ("Ann's Pocket PC", UserAreaValue(NewConfig(), kNewWinCEId, "General", "DataSourceName"));
    EXPECT_EQ("1", UserAreaValue(NewConfig(), kNewWinCEId, "CalendarOptions", "FanExceptionFlag"));
    EXPECT_EQ("1", UserAreaValue(NewConfig(), kNewWinCEId, "CalendarOptions", "OptionsChanged"));
    EXPECT_EQ("100", UserAreaValue(NewConfig(), kNewWinCEId, "EmailOptions", "AttachmentSizeLimit"));
    EXPECT_EQ("5", UserAreaValue(NewConfig(), kNewWinCEId, "EmailOptions", "BodySizeLimit"));
    EXPECT_EQ("1", UserAreaValue(NewConfig(), kNewWinCEId, "EmailOptions", "HardDelete"));
    EXPECT_EQ("2", UserAreaValue(NewConfig(), kNewWinCEId, "EmailOptions", "OptionsChanged"));
    EXPECT_EQ("*.pdf", UserAreaValue(NewConfig(), kNewWinCEId, "EmailOptions", "AttachmentTypes"));
    // Outlook Express, the e-mail partner: identity number and e-mail settings.
    EXPECT_EQ("4", UserAreaValue(NewConfig(), kNewOEId, "", "Profile"));
    EXPECT_EQ("Ann Express", UserAreaValue(NewConfig(), kNewOEId, "", "OE_USER"));
    EXPECT_EQ("ann@example.org", UserAreaValue(NewConfig(), kNewOEId, "", "OE_EMAIL"));

    // Both pairs keep their partners and folders.
    ExpectCalendarPairKept();
    const StoredProfile mail = LoadStoredProfile(NewProfileFile(), 1);
    ASSERT_EQ(0, mail.result);
    EXPECT_EQ(7, mail.record.dataType);
    EXPECT_EQ(kNewOEName, mail.record.textA);
    EXPECT_EQ(kNewOESystem, mail.record.partnerSystemId);
    ExpectEntries({Folder(1, "Inbox", "wce-inbox", "2"), Folder(2, "Sent", "wce-sent", "3")}, mail.listA);
    ExpectEntries({Folder(1, "OE Inbox", "oe-inbox", "6"), Folder(2, "OE Sent", "oe-sent", "7")}, mail.listB);

    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}

TEST_F(MobileConnectorsTest, ConfigurationWithoutSettingsStorage)
{
    InstallWith(kOlderWinCEId);
    // The older connector's options file, named by the hash of the fixed
    // spelling of its identifier.
    const std::wstring optionsFile =
        OldConfig() + L"\\" + Utf8ToWide(ConnectorFileHashText(CLSID_WinCEConnectorOld)) + L".CFG";
    ASSERT_TRUE(WriteFileText(optionsFile, "[General]\r\nDeviceName=Ann's Device\r\n"));
    // The new installation has an older copy of the connector's settings file.
    ASSERT_TRUE(CreateDirectories(NewConnectorDir()));
    ASSERT_TRUE(WriteFileText(NewConnectorDir() + L"\\WCESettings.ini", "stale"));
    SetOld(kOldOE.id, "", "OE_USER", "Ann Express");
    IdentityNumber identity;
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());

    ParseAndUpgrade();

    EXPECT_EQ(S_OK, parseResult);
    EXPECT_EQ(kNewWinCEId, WideToUtf8(GuidToText(parsedConnector)));
    EXPECT_EQ(L"Ann's Device", parsedUser);
    ASSERT_EQ(S_OK, upgradeResult);

    ExpectConnectorFilesCopied();
    EXPECT_EQ("<missing>", UserAreaValue(NewConfig(), kNewWinCEId, "General", "DataSourceName"));
    // Without the registry's identity number Outlook Express takes the first.
    EXPECT_EQ("1", UserAreaValue(NewConfig(), kNewOEId, "", "Profile"));
    EXPECT_EQ("Ann Express", UserAreaValue(NewConfig(), kNewOEId, "", "OE_USER"));
    EXPECT_EQ("<missing>", UserAreaValue(NewConfig(), kNewOEId, "", "OE_EMAIL"));

    // The calendar pair is kept; the e-mail pair loses its partner and folders.
    ExpectCalendarPairKept();
    const StoredProfile mail = LoadStoredProfile(NewProfileFile(), 1);
    ASSERT_EQ(0, mail.result);
    EXPECT_EQ(7, mail.record.dataType);
    EXPECT_EQ("", mail.record.textA);
    EXPECT_EQ(0, mail.record.partnerSystemId);
    EXPECT_EQ(0, mail.record.option10);
    EXPECT_TRUE(mail.listA.empty());
    EXPECT_TRUE(mail.listB.empty());

    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}

} // namespace

TEST_F(MobileConnectorsTest, TheUsersConnectorFilesAreSetAsideAndListedInTheRecord)
{
    InstallWith(kOldWinCEWithStorageId);
    ASSERT_TRUE(CreateDirectories(NewConnectorDir()));
    ASSERT_TRUE(WriteFileText(NewConnectorDir() + L"\\WCESettings.ini", "[Partnership]\r\nId=mine\r\n"));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());
    ParseAndUpgrade();
    ASSERT_EQ(S_OK, upgradeResult);
    ExpectConnectorFilesCopied();

    UpgradeRecord record;
    ASSERT_EQ(S_OK, ReadUpgradeRecord(UpgradeRecordPath(NewProfiles(), L"New"), record));
    std::vector<std::wstring> replaced, created;
    for (const UpgradeRecordEntry& entry : record.entries) {
        if (entry.kind == UpgradeRecordKind::Replaced) {
            replaced.push_back(entry.path);
            EXPECT_EQ("[Partnership]\r\nId=mine\r\n", FileText(entry.other));
        } else if (entry.kind == UpgradeRecordKind::Created) {
            created.push_back(entry.path);
        }
    }
    EXPECT_EQ(std::vector<std::wstring>{NewConnectorDir() + L"\\WCESettings.ini"}, replaced);
    EXPECT_NE(created.end(), std::find(created.begin(), created.end(), NewConnectorDir() + L"\\WCEDevVersion.cfg"));
    EXPECT_EQ(oldBefore, SnapshotTree(oldRoot.path()));
}
