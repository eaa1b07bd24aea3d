// The Windows Mobile handler: the connector's two files beside the
// configurations directory, the settings of each data type, the old user name
// from the settings storage or the old options file, and the e-mail pairs of
// configurations without a settings storage.
#include "configurationupgrade/handlers/ImplWinCEConnectorUpgradeHandler.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"
#include "tests/handlers/HandlerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

// Stands for a data type that has neither calendar nor e-mail options, so just the files and the
// general setting are expected to move.
constexpr uint32_t kContacts = 3;
constexpr const wchar_t* kConnectorDirectory = L"Windows Mobile Connector";

// An old and a new installation, each with a configurations directory and the
// connector directory beside it: {root}\Old\Configurations\Old.CFG and
// {root}\Old\Windows Mobile Connector, the same under {root}\New.
class WinCESides {
public:
    // Makes the old connector directory but not the new one, so a new one found after a run was
    // made by the handler unless the test created it first.
    WinCESides()
    {
        CreateDirectories(OldConfig());
        CreateDirectories(NewConfig());
        CreateDirectories(OldConnector());
    }

    std::wstring OldProfiles() const { return root_ / L"Old\\Configurations\\"; }
    std::wstring NewProfiles() const { return root_ / L"New\\Configurations\\"; }
    std::wstring OldConfig() const { return OldProfiles() + L"Old.CFG"; }
    std::wstring NewConfig() const { return NewProfiles() + L"New.CFG"; }
    std::wstring OldConnector() const { return root_ / (L"Old\\" + std::wstring(kConnectorDirectory)); }
    std::wstring NewConnector() const { return root_ / (L"New\\" + std::wstring(kConnectorDirectory)); }
    const std::wstring& root() const { return root_.path(); }

    // Writes through the storage of the old configuration under the current sourceId. Whether a
    // test calls this decides if the old side has a settings storage at all: without a call, a
    // mail run ends in CU_E_NO_SETTINGS_STORAGE.
    void SetOld(const char* section, const char* key, const char* value)
    {
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage = Open(OldConfig(), sourceId, false);
        ASSERT_TRUE(storage);
        ASSERT_EQ(S_OK, storage->SetValue(section, key, value, 0));
    }

    // A storage that does not open gives `<no storage>`, so a test expecting `<missing>` also
    // shows that the new storage could be opened and merely lacks the value.
    std::string NewValue(const char* section, const char* key) const
    {
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage = Open(NewConfig(), targetId, true);
        return storage ? StorageValue(storage.Get(), section, key) : "<no storage>";
    }

    // The two connector files of the old installation.
    void WriteOldConnectorFiles()
    {
        ASSERT_TRUE(WriteFileText(OldConnector() + L"\\WCEDevVersion.cfg", "version 3"));
        ASSERT_TRUE(WriteFileText(OldConnector() + L"\\WCESettings.ini", "[Sync]\r\nMode=2\r\n"));
    }

    // A settings run, or an old-user-name run (no new side, data type -1), for
    // the profile directories given (the standard ones when empty).
    cu::IConnectorUpgradeInfo* Info(uint32_t dataType, bool withTarget = true, std::wstring oldProfiles = L"",
                                    std::wstring newProfiles = L"") const
    {
        // Empty means the standard directory, so a test cannot use this helper to pass an empty
        // path.
        if (oldProfiles.empty()) oldProfiles = OldProfiles();
        if (newProfiles.empty()) newProfiles = NewProfiles();
        cu::IConnectorUpgradeInfo* info = nullptr;
        const uint32_t type = withTarget ? dataType : 0xFFFFFFFFu;
        EXPECT_EQ(S_OK, cu::CreateConnectorUpgradeInfo(oldProfiles.c_str(), L"Old",
                                                       withTarget ? newProfiles.c_str() : nullptr,
                                                       withTarget ? L"New" : nullptr, &targetId, &sourceId, type,
                                                       type, 1033, &info));
        return info;
    }

    // Not const, because the options file test replaces it. SetOld and Info read it when they are
    // called, so a change must come before either of them.
    GUID sourceId = {0x5A5A0011, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID targetId = {0x5A5A0012, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

private:
    // The creation result is dropped and failure shows as a null pointer, which both callers check
    // before use.
    static Microsoft::WRL::ComPtr<cu::IUserDataStorage2> Open(const std::wstring& config, const GUID& id,
                                                               bool readOnly)
    {
        cu::CStorageFactory factory;
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage;
        cu::IgnoreResult(factory.CreateUserDataStorage(config.c_str(), &id, false, storage.GetAddressOf(), readOnly));
        return storage;
    }

    // Each object has its own tree, so a test can hold two installations, or make one per loop
    // pass, without one affecting the other.
    TempDirectory root_;
};

cu::IConnectorUpgradeHandler* NewWinCE() { return NewHandler<cu::ImplWinCEConnectorUpgradeHandler>(); }

// Separates an absent file, `<missing>`, from an empty one, which gives an empty string.
std::string FileText(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return FileExists(path) ? std::string(bytes.begin(), bytes.end()) : "<missing>";
}

} // namespace

// Runs the same old settings through three data types. The files and DataSourceName must arrive
// each time; CalendarOptions only for appointments and EmailOptions only for mail.
TEST(WinCEHandlerTest, FilesAndSettingsByDataType)
{
    struct Case {
        uint32_t dataType;
        bool calendar;
        bool mail;
    };
    const Case cases[] = {{kAppointments, true, false}, {kMail, false, true}, {kContacts, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        WinCESides sides;
        sides.WriteOldConnectorFiles();
        sides.SetOld("General", "DataSourceName", "Ann's Phone");
        sides.SetOld("CalendarOptions", "FanExceptionFlag", "1");
        sides.SetOld("CalendarOptions", "OptionsChanged", "2");
        sides.SetOld("EmailOptions", "AttachmentSizeLimit", "512");
        // Minus one here and zero below must arrive as written, so neither may be treated as an
        // unset value.
        sides.SetOld("EmailOptions", "BodySizeLimit", "-1");
        sides.SetOld("EmailOptions", "HardDelete", "0");
        sides.SetOld("EmailOptions", "OptionsChanged", "3");
        sides.SetOld("EmailOptions", "AttachmentTypes", "*.doc;*.txt");
        // The new installation's connector directory holds an older copy of
        // one file already: it is replaced.
        ASSERT_TRUE(CreateDirectories(sides.NewConnector()));
        ASSERT_TRUE(WriteFileText(sides.NewConnector() + L"\\WCESettings.ini", "stale"));
        // Taken after the last SetOld, since those calls change the old tree themselves.
        const TreeSnapshot before = SnapshotTree(sides.root() + L"\\Old");

        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewWinCE(), sides.Info(c.dataType)));

        EXPECT_EQ("version 3", FileText(sides.NewConnector() + L"\\WCEDevVersion.cfg"));
        EXPECT_EQ("[Sync]\r\nMode=2\r\n", FileText(sides.NewConnector() + L"\\WCESettings.ini"));
        EXPECT_EQ("Ann's Phone", sides.NewValue("General", "DataSourceName"));
        const std::string missing = "<missing>";
        // For mail and contacts the old value exists but must not be copied: with appointments
        // this reads 1, with the other two `<missing>`.
        EXPECT_EQ(c.calendar ? "1" : missing, sides.NewValue("CalendarOptions", "FanExceptionFlag"));
        EXPECT_EQ(c.calendar ? "2" : missing, sides.NewValue("CalendarOptions", "OptionsChanged"));
        EXPECT_EQ(c.mail ? "512" : missing, sides.NewValue("EmailOptions", "AttachmentSizeLimit"));
        EXPECT_EQ(c.mail ? "-1" : missing, sides.NewValue("EmailOptions", "BodySizeLimit"));
        EXPECT_EQ(c.mail ? "0" : missing, sides.NewValue("EmailOptions", "HardDelete"));
        EXPECT_EQ(c.mail ? "3" : missing, sides.NewValue("EmailOptions", "OptionsChanged"));
        EXPECT_EQ(c.mail ? "*.doc;*.txt" : missing, sides.NewValue("EmailOptions", "AttachmentTypes"));
        EXPECT_EQ(before, SnapshotTree(sides.root() + L"\\Old"));
    }
}

// No SetOld call is made, so there is no old settings storage. The run reports that as a failure,
// but the two connector files have been copied by then and stay in place.
TEST(WinCEHandlerTest, WithoutOldSettingsTheFilesStillMove)
{
    WinCESides sides;
    sides.WriteOldConnectorFiles();
    const TreeSnapshot before = SnapshotTree(sides.root() + L"\\Old");
    EXPECT_EQ(cu::CU_E_NO_SETTINGS_STORAGE, RunSettingsUpgrade(NewWinCE(), sides.Info(kMail)));
    EXPECT_EQ("version 3", FileText(sides.NewConnector() + L"\\WCEDevVersion.cfg"));
    EXPECT_EQ("[Sync]\r\nMode=2\r\n", FileText(sides.NewConnector() + L"\\WCESettings.ini"));
    EXPECT_EQ("<missing>", sides.NewValue("General", "DataSourceName"));
    EXPECT_EQ(before, SnapshotTree(sides.root() + L"\\Old"));
}

TEST(WinCEHandlerTest, AConnectorDirectoryThatCannotBeMadeLeavesOutOnlyTheFiles)
{
    WinCESides sides;
    sides.WriteOldConnectorFiles();
    sides.SetOld("General", "DataSourceName", "phone");
    sides.SetOld("CalendarOptions", "FanExceptionFlag", "1");
    // A file where the connector's directory would be: not a missing path.
    ASSERT_TRUE(WriteFileText(sides.NewConnector(), "mine"));
    cu::ClearUpgradeWarnings();
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewWinCE(), sides.Info(kAppointments)));
    EXPECT_EQ("mine", FileText(sides.NewConnector()));
    EXPECT_EQ("phone", sides.NewValue("General", "DataSourceName"));
    EXPECT_EQ("1", sides.NewValue("CalendarOptions", "FanExceptionFlag"));
    const std::vector<std::string> warnings = cu::TakeUpgradeWarnings();
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find(cu::WideToUtf8(sides.NewConnector()))) << warnings[0];
}

// The connector directory is found from a profile directory ending in a Configurations component
// with a separator after it and a parent before it. Each case breaks one part of that on one side,
// and the run must stop before it creates anything.
TEST(WinCEHandlerTest, ProfileDirectoriesWithoutAConnectorDirectoryBesideThem)
{
    struct Case {
        const char* name;
        std::wstring oldRelative;
        std::wstring newRelative;
    };
    const Case cases[] = {
        {"old without separator", L"Old\\Configurations", L"New\\Configurations\\"},
        {"new of another name", L"Old\\Configurations\\", L"New\\Profiles\\"},
        {"new only ends in the name", L"Old\\Configurations\\", L"New\\MyConfigurations\\"},
        {"old too short", L"Configurations\\", L"New\\Configurations\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinCESides sides;
        sides.WriteOldConnectorFiles();
        // Gives the old side a settings storage, so CU_E_NO_SETTINGS_STORAGE is ruled out as the
        // reason for a failure.
        sides.SetOld("General", "DataSourceName", "phone");
        // The odd new directories get a configuration of their own, so that their names are what
        // sets them apart from the standard one.
        CreateDirectories(sides.root() + L"\\New\\Profiles\\New.CFG");
        CreateDirectories(sides.root() + L"\\New\\MyConfigurations\\New.CFG");
        const std::wstring oldProfiles =
            c.oldRelative == L"Configurations\\" ? c.oldRelative : sides.root() + L"\\" + c.oldRelative;
        const TreeSnapshot before = SnapshotTree(sides.root() + L"\\Old");
        EXPECT_EQ(cu::CU_E_CONNECTOR_DIRECTORY,
                  RunSettingsUpgrade(NewWinCE(),
                                     sides.Info(kMail, true, oldProfiles, sides.root() + L"\\" + c.newRelative)));
        // Nothing was copied and no connector directory was made.
        for (const auto& entry : SnapshotTree(sides.root() + L"\\New")) {
            // Searches for part of the name anywhere in the path, so it also catches a connector
            // directory made under a wrong parent or with extra letters before it.
            EXPECT_EQ(std::wstring::npos, entry.first.find(L"Windows Mobile")) << cu::WideToUtf8(entry.first);
        }
        EXPECT_EQ(before, SnapshotTree(sides.root() + L"\\Old"));
    }
}

// With a settings storage, both outputs carry the DataSourceName. The stored byte E9 must come
// back as the wide character U+00E9.
TEST(WinCEHandlerTest, OldUserNameFromTheSettingsStorage)
{
    WinCESides sides;
    // Stored in the ANSI code page (1252 here): "José".
    sides.SetOld("General", "DataSourceName", "Jos\xE9");
    cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
    cu::IConnectorUpgradeHandler* handler = NewWinCE();
    ASSERT_EQ(S_OK, handler->Initialize(info));
    wchar_t* name = nullptr;
    wchar_t* second = nullptr;
    EXPECT_EQ(S_OK, handler->GetOldUserName(&name, &second));
    ASSERT_NE(nullptr, name);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(std::wstring(L"Jos\u00E9"), name);
    EXPECT_EQ(std::wstring(L"Jos\u00E9"), second);
    // Compares the pointers, not the text: the two outputs must be separate buffers even though
    // they hold the same name.
    EXPECT_NE(name, second);
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, handler->GetOldUserName(nullptr, &second));
    EndRun(handler, info);

    // A storage without the name: the read's failure, empty outputs.
    WinCESides without;
    // Another key is written so that the storage exists but lacks the name. The call must then
    // fail and not turn to the options file, which serves the case without a storage.
    without.SetOld("General", "Other", "x");
    info = without.Info(0, false);
    handler = NewWinCE();
    ASSERT_EQ(S_OK, handler->Initialize(info));
    EXPECT_TRUE(FAILED(handler->GetOldUserName(&name, &second)));
    // Both pointers still hold the results of the first run, so these checks pass only if the
    // failing call replaces them with empty strings.
    EXPECT_EQ(std::wstring(), name);
    EXPECT_EQ(std::wstring(), second);
    EndRun(handler, info);
}

// None of these cases has a settings storage, so the name comes from DeviceName in the options
// file. Without that file the call still succeeds, with an empty name.
TEST(WinCEHandlerTest, OldUserNameFromTheOptionsFile)
{
    GUID fixedId{};
    const std::wstring fixedText = cu::Utf8ToWide(cu::CLSID_WinCEConnectorOld);
    ASSERT_EQ(S_OK, ::CLSIDFromString(const_cast<wchar_t*>(fixedText.c_str()), &fixedId));
    struct Case {
        const char* name;
        bool fixedIdentifier;
        bool writeFile;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"registry form", false, true, L"Pocket Ann"},
        {"fixed spelling", true, true, L"Pocket Ann"},
        {"no options file", false, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinCESides sides;
        if (c.fixedIdentifier) {
            sides.sourceId = fixedId;
        }
        // The file name is a hash of the identifier's text, so the spelling matters, not just the
        // value. One fixed identifier uses the spelling of its constant; the others use what
        // IdentifierText gives.
        const std::string hashed = c.fixedIdentifier ? std::string(cu::CLSID_WinCEConnectorOld)
                                                     : cu::IdentifierText(sides.sourceId);
        EXPECT_EQ(hashed, cu::ImplWinCEConnectorUpgradeHandler::OptionsFileIdentifierText(sides.sourceId));
        if (c.writeFile) {
            // The options file lies inside the Old.CFG directory, named by the hash with .CFG
            // appended.
            const std::wstring file =
                sides.OldConfig() + L"\\" + cu::Utf8ToWide(cu::ConnectorFileHashText(hashed)) + L".CFG";
            ASSERT_TRUE(WriteFileText(file, "[General]\r\nDeviceName=Pocket Ann\r\n"));
        }
        const TreeSnapshot before = SnapshotTree(sides.root() + L"\\Old");
        cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
        cu::IConnectorUpgradeHandler* handler = NewWinCE();
        ASSERT_EQ(S_OK, handler->Initialize(info));
        wchar_t* name = nullptr;
        wchar_t* second = nullptr;
        EXPECT_EQ(S_OK, handler->GetOldUserName(&name, &second));
        ASSERT_NE(nullptr, name);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(std::wstring(c.expected), name);
        // Unlike the storage case, the second output stays empty here, though it is still a valid
        // string.
        EXPECT_EQ(std::wstring(), second);
        EndRun(handler, info);
        // Compared after EndRun, so a change made while the run is being closed would show as
        // well.
        EXPECT_EQ(before, SnapshotTree(sides.root() + L"\\Old"));
    }
}

// A mail pair is dropped only when the old side has no settings storage. The same situation with
// appointments gives S_OK, and so does mail once a storage exists.
TEST(WinCEHandlerTest, EmailPairsWithoutOldSettingsAreDropped)
{
    struct Case {
        bool oldSettings;
        uint32_t dataType;
        HRESULT expected;
    };
    const Case cases[] = {
        {false, kMail, cu::CU_E_DROP_SYNC_PAIR},
        {false, kAppointments, S_OK},
        {true, kMail, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataType) + (c.oldSettings ? " with" : " without") + " old settings");
        WinCESides sides;
        if (c.oldSettings) {
            // One value is enough, because what counts here is that the storage exists.
            sides.SetOld("General", "DataSourceName", "phone");
        }
        cu::IConnectorUpgradeInfo* info = sides.Info(c.dataType);
        cu::IConnectorUpgradeHandler* handler = NewWinCE();
        ASSERT_EQ(S_OK, handler->Initialize(info));
        // Every folder of the side gets the same answer.
        for (const char* key : {"inbox", "sent"}) {
            // Only Initialize has run before this, so the answer may not depend on an earlier
            // settings upgrade. The remaining arguments are null, so it must be reached without
            // using them.
            EXPECT_EQ(c.expected, handler->UpgradeFolder(nullptr, key, nullptr, nullptr, nullptr));
        }
        EndRun(handler, info);
    }
}
