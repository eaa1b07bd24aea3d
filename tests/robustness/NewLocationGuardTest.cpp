// What an upgrade changes in its new location, through the real DLL: the
// files beside the configurations directory that the SyncML connector's
// handler writes are the guard's like the configuration itself (a failed
// upgrade leaves the user's files byte for byte as they were, a successful
// one sets them aside and lists them); nothing is written through a link in
// the new location, nor read through one in the old configuration; only a
// configuration is set aside; and an old runtime settings file that does not
// read as one is not copied.
#include "configurationupgrade/EarlierConfigurations.h"
#include "tests/robustness/DevicesUpgrade.h"
#include "tests/support/FileLinks.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

const std::string kUsersSettings = "[General]\r\nHostName=my-own-server\r\nMine=kept\r\n";
const std::string kUsersModel = "[Model]\r\nDeviceID=My Own Phone\r\n";

// The first stage after the handlers: the history stage's first report.
constexpr uint32_t kHistoryReport = 2005;

// Makes the history file's copy fail (a directory stands where it goes) once
// the history stage has begun: the upgrade then fails after every handler ran.
std::function<void(uint32_t)> FailAfterTheHandlers(const std::wstring& profileDirectory)
{
    return [profileDirectory](uint32_t code) {
        if (code == kHistoryReport) {
            ::CreateDirectoryW((profileDirectory + L"\\7.ush").c_str(), nullptr);
        }
    };
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::vector<std::string> WarningsNaming(const UpgradeRecord& record, const std::wstring& path)
{
    // Paths as the library joins them: a separator may stand twice.
    auto single = [](std::string text) {
        for (size_t at; (at = text.find("\\\\")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    };
    std::vector<std::string> found;
    for (const std::string& warning : record.Warnings()) {
        if (single(warning).find(single(WideToUtf8(path))) != std::string::npos)
            found.push_back(warning);
    }
    return found;
}

class NewLocationGuardTest : public DevicesUpgradeTest {
protected:
    // The user's own files of the new SyncML connector, there before the upgrade.
    void WriteUsersConnectorFiles()
    {
        ASSERT_TRUE(CreateDirectories(NewConnector()));
        ASSERT_TRUE(WriteFileText(NewConnector() + L"\\Settings.cfg", kUsersSettings));
        ASSERT_TRUE(WriteFileText(NewConnector() + L"\\SmlClntModel.cfg", kUsersModel));
    }
};

} // namespace

TEST_F(NewLocationGuardTest, AFailedUpgradeLeavesEverythingBesideTheConfigurationsAsItWas)
{
    for (const bool usersFiles : {false, true}) {
        SCOPED_TRACE(usersFiles ? "the user's connector files there" : "nothing there");
        if (usersFiles)
            WriteUsersConnectorFiles();
        const TreeSnapshot before = SnapshotTree(newRoot_.path());
        const HRESULT hr = Upgrade(NewConfigurations(), FailAfterTheHandlers(NewConfigurations() + L"New"));
        EXPECT_EQ(ResultFromWin32(ERROR_ACCESS_DENIED), hr);
        EXPECT_EQ(before, SnapshotTree(newRoot_.path()));
    }
}

TEST_F(NewLocationGuardTest, ASuccessfulUpgradeSetsTheUsersConnectorFilesAsideAndListsThem)
{
    WriteUsersConnectorFiles();
    ASSERT_EQ(S_OK, Upgrade());

    const UpgradeRecord record = Record();
    EXPECT_TRUE(record.complete);
    size_t replaced = 0;
    for (const UpgradeRecordEntry& entry : record.entries) {
        if (entry.kind != UpgradeRecordKind::Replaced)
            continue;
        ++replaced;
        EXPECT_EQ(0u, entry.other.find(entry.path + kSetAsideMarker)) << WideToUtf8(entry.other);
        const std::string& was = entry.path == NewConnector() + L"\\Settings.cfg" ? kUsersSettings : kUsersModel;
        EXPECT_EQ(std::vector<uint8_t>(was.begin(), was.end()), ReadFileBytes(entry.other));
    }
    EXPECT_EQ(2u, replaced);
    // The upgrade's values over the user's file: the old host, the user's own key kept.
    wchar_t value[64] = {};
    ::GetPrivateProfileStringW(L"General", L"HostName", L"", value, 64, (NewConnector() + L"\\Settings.cfg").c_str());
    EXPECT_STREQ(L"sync.example", value);
    ::GetPrivateProfileStringW(L"General", L"Mine", L"", value, 64, (NewConnector() + L"\\Settings.cfg").c_str());
    EXPECT_STREQ(L"kept", value);
}

TEST_F(NewLocationGuardTest, NothingIsWrittenThroughALinkInTheNewLocation)
{
    TempDirectory elsewhere;
    ASSERT_TRUE(WriteFileText(elsewhere / L"target.cfg", "not the upgrade's"));
    ASSERT_TRUE(CreateDirectories(elsewhere / L"directory"));
    ASSERT_TRUE(WriteFileText(elsewhere / L"directory\\inside.txt", "not the upgrade's"));
    ASSERT_TRUE(CreateDirectories(NewConfigurations()));
    struct Case {
        const char* what;
        std::wstring link;
        std::wstring target;
        bool directory;
    };
    const std::vector<Case> cases = {
        {"the connector's settings", NewConnector() + L"\\Settings.cfg", elsewhere / L"target.cfg", false},
        {"the connector's model", NewConnector() + L"\\SmlClntModel.cfg", elsewhere / L"target.cfg", false},
        {"a link whose target is missing", NewConnector() + L"\\Settings.cfg", elsewhere / L"made-through.cfg", false},
        {"the connector's directory", NewConnector(), elsewhere / L"directory", true},
        {"the configuration directory", NewConfiguration(), elsewhere / L"directory", true},
        {"the profile directory", NewConfigurations() + L"New", elsewhere / L"directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.directory) {
            ASSERT_TRUE(CreateDirectories(NewConnector()));
        }
        const TreeSnapshot elsewhereBefore = SnapshotTree(elsewhere.path());
        {
            ScopedLink link(c.link, c.target, c.directory);
            if (!link.made())
                GTEST_SKIP() << "no links on this platform";
            const TreeSnapshot before = SnapshotTree(newRoot_.path());
            EXPECT_EQ(CU_E_LINK_IN_NEW_LOCATION, Upgrade());
            EXPECT_EQ(before, SnapshotTree(newRoot_.path()));
        }
        EXPECT_EQ(elsewhereBefore, SnapshotTree(elsewhere.path()));
        if (!c.directory) {
            ASSERT_TRUE(RemoveTree(NewConnector()));
        }
    }
}

TEST_F(NewLocationGuardTest, OldEntriesThatAreLinksAreNotRead)
{
    TempDirectory elsewhere;
    const std::string secret = "the bytes of a file outside the old configuration";
    ASSERT_TRUE(WriteFileText(elsewhere / L"secret", secret));
    if (!ScopedLink(elsewhere / L"probe", elsewhere / L"secret", false).made()) {
        GTEST_SKIP() << "no links on this platform";
    }
    const std::vector<std::wstring> linked = {OldConfigurations() + L"Old\\7.ish",
                                              OldConfigurations() + L"Old.CFG\\Settings.cfg",
                                              OldConfigurations() + L"Old.CFG\\ProdInfo.cfg"};
    std::vector<std::unique_ptr<ScopedLink>> links;
    for (const std::wstring& path : linked) {
        ASSERT_TRUE(::DeleteFileW(path.c_str()));
        links.emplace_back(new ScopedLink(path, elsewhere / L"secret", false));
        ASSERT_TRUE(links.back()->made());
    }
    RememberOld();

    ASSERT_EQ(S_OK, Upgrade());
    for (const auto& file : SnapshotTree(newRoot_.path())) {
        EXPECT_FALSE(Contains(file.second, secret)) << WideToUtf8(file.first);
    }
    const UpgradeRecord record = Record();
    for (const std::wstring& path : linked) {
        EXPECT_EQ(1u, WarningsNaming(record, path).size()) << WideToUtf8(path);
    }
    // The configuration keeps the runtime settings file it was built with.
    EXPECT_TRUE(FileExists(NewConfiguration() + L"\\Settings.cfg"));

    // A file that the upgrade needs and is a link is the old configuration's refusal.
    const std::wstring profiles = OldConfigurations() + L"Old.CFG\\cvsync.psf";
    ASSERT_TRUE(::MoveFileW(profiles.c_str(), (elsewhere / L"cvsync.psf").c_str()));
    {
        ScopedLink link(profiles, elsewhere / L"cvsync.psf", false);
        ASSERT_TRUE(link.made());
        RememberOld();
        TempDirectory fresh;
        EXPECT_EQ(CU_E_OLD_CONFIGURATION, Upgrade(fresh.path() + L"\\Configurations\\"));
        EXPECT_TRUE(SnapshotTree(fresh.path()).empty());
        links.clear();
    }
    ASSERT_TRUE(::MoveFileW((elsewhere / L"cvsync.psf").c_str(), profiles.c_str()));
    // The linked files are gone from the old fixture with their links.
    RememberOld();
}

TEST_F(NewLocationGuardTest, OnlyAConfigurationIsSetAside)
{
    struct Case {
        const char* what;
        std::function<void(const std::wstring&)> make; // in the new configurations directory
    };
    const std::vector<Case> cases = {
        {"a folder of the profile's name",
         [](const std::wstring& d) {
             ASSERT_TRUE(CreateDirectories(d + L"New\\Letters"));
             ASSERT_TRUE(WriteFileText(d + L"New\\Letters\\to Ann.txt", "Dear Ann"));
         }},
        {"a file where the configuration goes",
         [](const std::wstring& d) { ASSERT_TRUE(WriteFileText(d + L"New.CFG", "mine")); }},
        {"a directory without a configuration's files",
         [](const std::wstring& d) {
             ASSERT_TRUE(CreateDirectories(d + L"New.CFG"));
             ASSERT_TRUE(WriteFileText(d + L"New.CFG\\cvsync.psf", "only one of them"));
         }},
        {"a file where the profile directory goes",
         [](const std::wstring& d) {
             ASSERT_TRUE(CreateDirectories(d + L"New.CFG"));
             ASSERT_TRUE(WriteFileText(d + L"New.CFG\\cvsync.psf", "p"));
             ASSERT_TRUE(WriteFileText(d + L"New.CFG\\tables.itb", "t"));
             ASSERT_TRUE(WriteFileText(d + L"New", "mine"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory root;
        const std::wstring configurations = root.path() + L"\\Configurations\\";
        ASSERT_TRUE(CreateDirectories(configurations));
        c.make(configurations);
        const TreeSnapshot before = SnapshotTree(root.path());
        EXPECT_EQ(CU_E_NOT_A_CONFIGURATION, Upgrade(configurations));
        EXPECT_EQ(before, SnapshotTree(root.path()));
    }
}

TEST_F(NewLocationGuardTest, AnOldRuntimeSettingsFileThatDoesNotReadAsOneIsNotCopied)
{
    const std::wstring settings = OldConfigurations() + L"Old.CFG\\Settings.cfg";
    ASSERT_TRUE(WriteFileText(settings, "not a compound file"));
    RememberOld();
    ASSERT_EQ(S_OK, Upgrade());
    const std::vector<uint8_t> carried = ReadFileBytes(NewConfiguration() + L"\\Settings.cfg");
    EXPECT_NE(ReadFileBytes(settings), carried);
    EXPECT_FALSE(Contains(carried, "not a compound file"));
    const UpgradeRecord record = Record();
    EXPECT_EQ(1u, WarningsNaming(record, settings).size()) << ::testing::PrintToString(record.Warnings());
}
