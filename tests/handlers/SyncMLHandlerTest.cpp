// The SyncML device connector's handler: the connector's files beside the
// configurations directory, the device directory, the settings file under its
// new sections, the converted password and the device as the user name.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/ImplSyncMLConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/handlers/SyncMLDeviceInfoFile.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/handlers/HandlerFixture.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <string>

using namespace cutest;

namespace {

using Microsoft::WRL::ComPtr;

// Reads one key with `<missing>` as the default, so an absent key or section can be told from a
// key that exists with an empty value, which comes back as an empty string. The entry table in the
// first test depends on that difference. The buffer holds 259 characters and the terminator; a
// longer value would be cut.
std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t value[260] = {};
    ::GetPrivateProfileStringW(section, key, L"<missing>", value, 260, file.c_str());
    return value;
}

// An old and a new configurations directory ("...\Configurations\") side by
// side with the old connector's directory beside the old one.
class SyncMLHandlerTest : public ::testing::Test {
protected:
    // Builds the whole old side before each test. Directories come first because
    // WritePrivateProfileStringW creates a missing file but not a missing directory. Old.CFG and
    // New.CFG are themselves directories. Nothing is created for the new connector, so what a test
    // finds there came from the upgrade or from the test itself.
    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectories(root / L"Old\\Configurations\\Old.CFG"));
        ASSERT_TRUE(CreateDirectories(root / L"New\\Configurations\\New.CFG"));
        ASSERT_TRUE(CreateDirectories(OldConnector() + L"\\Phone 1"));
        WriteIni(OldConnector() + L"\\SmlClntModel.cfg", L"Model", L"DeviceID", L"Phone 1");
        ASSERT_TRUE(WriteFileText(OldConnector() + L"\\SyncMLKnownDevices.ini", "[Known]\r\nPhone 1=1\r\n"));
        ASSERT_TRUE(WriteFileText(OldConnector() + L"\\Phone 1\\dsconfig.cfg", "ds"));
        // The literals are split after each \x1F because a hex escape takes in all hex digits that
        // follow: without the split, the separator and a following 1, f or c would be read as one
        // character.
        const std::string body = std::string("Phone\x1F" "1\x1F" "2\x1F" "3\x1F" "4\x1F" "5\x1F" "6\x1F" "7\x1F"
                                             "8\x1F" "9\x1F" "f\x1F" "c\x1F" "_TransportID\x1F" "3\x1F" "TCP");
        // The file is a four-byte length followed by the body. The body here is 46 bytes, so the
        // file has 50 and its first byte is 46; the other three length bytes stay zero. Only the
        // low byte is set, so a body of 256 bytes or more would need the others filled in as well.
        std::vector<uint8_t> file(4 + body.size());
        file[0] = static_cast<uint8_t>(body.size());
        std::copy(body.begin(), body.end(), file.begin() + 4);
        ASSERT_TRUE(WriteFileBytes(OldConnector() + L"\\Phone 1\\SyncDevInf.ipr", file));
        const std::wstring settings = OldConnector() + L"\\Settings.cfg";
        WriteIni(settings, L"General", L"Bluetooth", L"1");
        WriteIni(settings, L"General", L"Username", L"pat");
        WriteIni(settings, L"General", L"Password", L"0123456789abcdef");
        WriteIni(settings, L"General", L"ContactsURI", L"./contacts");
        WriteIni(settings, L"General", L"EmailURI", L"./mail");
        WriteIni(settings, L"Http", L"TcpPort", L"8080");
        WriteIni(settings, L"Logger", L"LogPath", L"C:\\logs");
        WriteIni(settings, L"MaxRecordCount", L"Emails", L"500");
    }

    // A failed ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling
    // test goes on.
    static void WriteIni(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* value)
    {
        ASSERT_TRUE(::WritePrivateProfileStringW(section, key, value, file.c_str()));
    }

    // Both profile directories end in a separator, and the tests append names to them directly.
    // The connector paths below have none, so their users add one.
    std::wstring OldProfileDirectory() const { return root / L"Old\\Configurations\\"; }
    std::wstring NewProfileDirectory() const { return root / L"New\\Configurations\\"; }
    std::wstring OldConnector() const { return root / L"Old\\SyncML Connector"; }
    std::wstring NewConnector() const { return root / L"New\\SyncML Device Connector"; }

    // Without a target the new directory and name are passed as null, whatever newDirectory holds,
    // and both data types become 0xFFFFFFFF. That is the form used for reading the old user name.
    // The target identifier comes before the source identifier in the call.
    cu::IConnectorUpgradeInfo* Info(const std::wstring& oldDirectory, const std::wstring& newDirectory,
                                    bool withTarget = true) const
    {
        cu::IConnectorUpgradeInfo* info = nullptr;
        const uint32_t type = withTarget ? kAppointments : 0xFFFFFFFFu;
        EXPECT_EQ(S_OK, cu::CreateConnectorUpgradeInfo(oldDirectory.c_str(), L"Old",
                                                       withTarget ? newDirectory.c_str() : nullptr,
                                                       withTarget ? L"New" : nullptr, &targetId, &sourceId, type,
                                                       type, 1033, &info));
        return info;
    }
    cu::IConnectorUpgradeInfo* Info() const { return Info(OldProfileDirectory(), NewProfileDirectory()); }

    // Takes a new handler for each run, so a test that upgrades twice carries over only what the
    // first run left on disk.
    HRESULT Upgrade(cu::IConnectorUpgradeInfo* info) const
    {
        return RunSettingsUpgrade(NewHandler<cu::ImplSyncMLConnectorUpgradeHandler>(), info);
    }

    std::string NewUserName() const
    {
        cu::CStorageFactory factory;
        ComPtr<cu::IUserDataStorage2> storage;
        // A storage that cannot be opened stays null, answered below.
        cu::IgnoreResult(factory.CreateUserDataStorage((root / L"New\\Configurations\\New.CFG").c_str(), &targetId,
                                                       false, storage.GetAddressOf(), true));
        char* data = nullptr;
        uint32_t size = 0;
        if (!storage || FAILED(storage->GetDefaultValue("Username", &data, &size))) {
            return "<missing>";
        }
        const cu::UniqueProcessHeapMemory owner(data);
        const std::string value = data;
        return value;
    }

    TreeSnapshot OldSnapshot() const { return SnapshotTree(root / L"Old"); }

    // The fixture object is created anew for each test, so each one works in its own tree.
    TempDirectory root;
    const GUID sourceId = {0x5A5A0101, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID targetId = {0x5A5A0102, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};
};

} // namespace

// The full run with a complete old side. The snapshot taken first is compared at the end to show
// that the upgrade only reads the old installation.
TEST_F(SyncMLHandlerTest, TheConnectorsFilesSettingsAndUserNameReachTheNewVersion)
{
    const TreeSnapshot before = OldSnapshot();
    ASSERT_EQ(S_OK, Upgrade(Info()));

    EXPECT_EQ(L"Phone 1", IniValue(NewConnector() + L"\\SmlClntModel.cfg", L"Model", L"DeviceID"));
    // This section is not in the old model file, so the upgrade itself adds it after the copy.
    EXPECT_EQ(L"Dummy", IniValue(NewConnector() + L"\\SmlClntModel.cfg", L"Dummy", L"Dummy"));
    EXPECT_EQ(ReadFileBytes(OldConnector() + L"\\SyncMLKnownDevices.ini"),
              ReadFileBytes(NewConnector() + L"\\SyncMLKnownDevices.ini"));
    EXPECT_EQ(ReadFileBytes(OldConnector() + L"\\Phone 1\\dsconfig.cfg"),
              ReadFileBytes(NewConnector() + L"\\Phone 1\\dsconfig.cfg"));
    EXPECT_EQ(ReadFileBytes(OldConnector() + L"\\Phone 1\\SyncDevInf.ipr"),
              ReadFileBytes(NewConnector() + L"\\Phone 1\\SyncDevInf.ipr"));
    // The device information is converted beside its copy.
    const std::vector<uint8_t> converted = ReadFileBytes(NewConnector() + L"\\Phone 1\\SyncDevInf");
    // Guards the iterators below: they skip four bytes at each end, and a file shorter than eight
    // bytes would give a reversed range.
    ASSERT_GT(converted.size(), 8u);
    const std::string body(converted.begin() + 4, converted.end() - 4);
    // The old body held transport 3 with the text TCP; the converted one must hold 4 with HTTP.
    EXPECT_NE(std::string::npos, body.find("_TransportID\x1F" "4\x1F" "HTTP"));
    EXPECT_EQ("Phone 1", NewUserName());

    // Every entry of the mapping, in its new section; missing ones empty.
    const std::wstring settings = NewConnector() + L"\\Settings.cfg";
    struct Entry {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    // The expected password comes from the same conversion function, so the table checks that the
    // handler stores its result, not what the conversion produces.
    wchar_t password[260] = {};
    ASSERT_EQ(S_OK, cu::ConvertSyncMLPassword(L"0123456789abcdef", password));
    // An empty expected value means that the key must be present and empty, since an absent one
    // would read as `<missing>`. Sections change on the way: Bluetooth goes from General to
    // Transport_SDK, TcpPort from Http to HTTP-TCP, ContactsURI from General to Section_1.
    const Entry entries[] = {
        {L"Transport_SDK", L"Bluetooth", L"1"}, {L"Transport_SDK", L"USB", L""},
        {L"General", L"Username", L"pat"},      {L"General", L"Password", password},
        {L"General", L"HostName", L""},         {L"Section_1", L"ContactsURI", L"./contacts"},
        {L"Section_5", L"EmailURI", L"./mail"}, {L"OBEX-TCP", L"TcpEnabled", L""},
        {L"OBEX-IrDA", L"IrdaServiceName", L""}, {L"OBEX-IrDA", L"MaxReceiveSize", L""},
        {L"HTTP-TCP", L"TcpPort", L"8080"},     {L"Logger", L"LogPath", L"C:\\logs"},
        {L"MaxRecordCount", L"Emails", L"500"}, {L"MaxRecordCount", L"Contacts", L""},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(std::wstring(e.value), IniValue(settings, e.section, e.key));
    }
    // The key was in General on the old side, so this shows it was moved and not also left under
    // its former section.
    EXPECT_EQ(L"<missing>", IniValue(settings, L"General", L"ContactsURI"));
    EXPECT_EQ(before, OldSnapshot());
}

// Both places exist here: the directory inside names the device Inner, the one beside it Phone 1.
// The inner one holds just a model file, yet the run succeeds and the device directory is still
// made in the new connector.
TEST_F(SyncMLHandlerTest, AnOldConnectorInsideTheConfigurationsDirectoryIsPreferred)
{
    const std::wstring inside = OldProfileDirectory() + L"SyncML Connector";
    ASSERT_TRUE(CreateDirectories(inside));
    WriteIni(inside + L"\\SmlClntModel.cfg", L"Model", L"DeviceID", L"Inner");
    ASSERT_EQ(S_OK, Upgrade(Info()));
    EXPECT_EQ("Inner", NewUserName());
    EXPECT_TRUE(DirectoryExists(NewConnector() + L"\\Inner"));
}

TEST_F(SyncMLHandlerTest, AModelFileOfTheNewVersionIsKeptUnlessEmpty)
{
    ASSERT_TRUE(CreateDirectories(NewConnector()));
    const std::wstring model = NewConnector() + L"\\SmlClntModel.cfg";
    ASSERT_TRUE(WriteFileText(model, ""));
    ASSERT_EQ(S_OK, Upgrade(Info()));
    EXPECT_EQ(L"Phone 1", IniValue(model, L"Model", L"DeviceID"));

    // The second run meets a model file with its own device. DeviceID stays Mine although the old
    // side says Phone 1, but the Dummy entry is still added to the kept file.
    ASSERT_TRUE(WriteFileText(model, "[Model]\r\nDeviceID=Mine\r\n"));
    ASSERT_EQ(S_OK, Upgrade(Info()));
    EXPECT_EQ(L"Mine", IniValue(model, L"Model", L"DeviceID"));
    EXPECT_EQ(L"Dummy", IniValue(model, L"Dummy", L"Dummy"));
}

// Two kinds of refusal: a missing or unusable device identifier gives CU_E_MISSING_SETTING after
// some files were copied, while an unsuitable profile directory gives CU_E_CONNECTOR_DIRECTORY.
TEST_F(SyncMLHandlerTest, DevicesThatCannotBeNamedOrPlacedAreRefused)
{
    struct Case {
        const wchar_t* what;
        const wchar_t* deviceId;       // null: no DeviceID at all
        const wchar_t* oldDirectory;   // below the root; null: the old configurations directory
        const wchar_t* newDirectory;   // below the root; null: the new configurations directory
        HRESULT expected;
    };
    const Case cases[] = {
        {L"no device", nullptr, nullptr, nullptr, cu::CU_E_MISSING_SETTING},
        {L"a device that climbs", L"..\\..\\Escaped", nullptr, nullptr, cu::CU_E_MISSING_SETTING},
        {L"a rooted device", L"C:\\Escaped", nullptr, nullptr, cu::CU_E_MISSING_SETTING},
        {L"a device of dots", L"..", nullptr, nullptr, cu::CU_E_MISSING_SETTING},
        {L"a reserved device name", L"CON", nullptr, nullptr, cu::CU_E_MISSING_SETTING},
        {L"no configurations directories", L"Phone 1", L"Plain\\", L"New\\", cu::CU_E_CONNECTOR_DIRECTORY},
        {L"a new directory that only ends in the name", L"Phone 1", nullptr, L"New\\MyConfigurations\\",
         cu::CU_E_CONNECTOR_DIRECTORY},
    };
    // Profile directories of other forms, with their configurations.
    for (const wchar_t* config : {L"Plain\\Old.CFG", L"New\\New.CFG", L"New\\MyConfigurations\\New.CFG"}) {
        ASSERT_TRUE(CreateDirectories(root / config));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring model = OldConnector() + L"\\SmlClntModel.cfg";
        // A null value makes WritePrivateProfileStringW delete the key, which is how the first
        // case gets a model file without a device. The snapshot has to follow this write, because
        // it changes the old tree.
        ASSERT_TRUE(::WritePrivateProfileStringW(L"Model", L"DeviceID", c.deviceId, model.c_str()));
        const TreeSnapshot before = OldSnapshot();
        const bool configurations = c.oldDirectory == nullptr && c.newDirectory == nullptr;
        const HRESULT hr =
            Upgrade(Info(c.oldDirectory != nullptr ? root / c.oldDirectory : OldProfileDirectory(),
                         c.newDirectory != nullptr ? root / c.newDirectory : NewProfileDirectory()));
        EXPECT_EQ(c.expected, hr);
        EXPECT_EQ(before, OldSnapshot());
        // From New\SyncML Device Connector the two upward steps of the climbing identifier lead to
        // the root, so a followed path would leave Escaped there; one level less would put it
        // under New.
        EXPECT_FALSE(DirectoryExists(root / L"Escaped"));
        EXPECT_FALSE(DirectoryExists(root / L"New\\Escaped"));
        if (configurations) {
            // The model and known-devices files were copied before the refusal.
            EXPECT_TRUE(FileExists(NewConnector() + L"\\SyncMLKnownDevices.ini"));
            EXPECT_EQ("<missing>", NewUserName());
        } else {
            EXPECT_FALSE(DirectoryExists(root / L"SyncML Device Connector"));
            EXPECT_FALSE(DirectoryExists(root / L"New\\MySyncML Device Connector"));
        }
        // Clears what this case copied, so that the file check of the next case cannot pass on
        // leftovers.
        RemoveTree(NewConnector());
        ASSERT_TRUE(::WritePrivateProfileStringW(L"Model", L"DeviceID", L"Phone 1", model.c_str()));
    }
}

TEST_F(SyncMLHandlerTest, TheOldUserNameIsTheDevice)
{
    struct Case {
        std::wstring directory;
        const wchar_t* expected;
    };
    // A directory that is no configurations directory and holds no
    // connector directory has no old device.
    ASSERT_TRUE(CreateDirectories(root / L"Elsewhere"));
    const Case cases[] = {{OldProfileDirectory(), L"Phone 1"}, {root / L"Elsewhere\\", L""}};
    for (const Case& c : cases) {
        cu::IConnectorUpgradeInfo* info = Info(c.directory, L"", false);
        cu::IConnectorUpgradeHandler* handler = NewHandler<cu::ImplSyncMLConnectorUpgradeHandler>();
        ASSERT_EQ(S_OK, handler->Initialize(info));
        wchar_t* name = nullptr;
        // Starts as a non-null value so that the null check below proves the call wrote to it.
        wchar_t* second = reinterpret_cast<wchar_t*>(1);
        EXPECT_EQ(S_OK, handler->GetOldUserName(&name, &second));
        // The name is an allocated string even when there is no device; the second case expects an
        // empty string, not null, together with S_OK.
        ASSERT_NE(nullptr, name);
        EXPECT_EQ(std::wstring(c.expected), name);
        EXPECT_EQ(nullptr, second);
        EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, handler->GetOldUserName(nullptr, &second));
        EndRun(handler, info);
    }
}
