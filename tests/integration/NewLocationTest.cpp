// The new location of an upgrade, through the real DLL: a location that is
// the old one under another spelling, or a profile name that is not one plain
// file name, is refused before anything is created or deleted; a
// configuration that was already at the new location is put back exactly when
// the upgrade fails and set aside, intact and reported, when it succeeds.
#include "configurationupgrade/EarlierConfigurations.h"
#include "tests/integration/StandInProductTest.h"
#include "tests/support/ChildProcess.h"

#include <cwctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return text;
}

std::wstring ShortPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? path : std::wstring(buffer, length);
}

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring LastName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

class NewLocation : public StandInProductTest {
protected:
    void SetUp() override
    {
        Install();
        // The sentinels lie beside the locations, where a roll-back that
        // climbs out of them would reach.
        ASSERT_TRUE(WriteFileText(old_ / L"sentinel.txt", "the user's"));
        ASSERT_TRUE(WriteFileText(target_ / L"sentinel.txt", "the user's"));
        WriteOld(OldConfigurationKind::PalmHandheld);
        ASSERT_EQ(CU_S_OK, Initialize());
    }

    HRESULT UpgradeTo(const std::wstring& newDir, const std::wstring& newProfile)
    {
        return dll_.UpgradeConfiguration(old_.path().c_str(), kOldProfile, newDir.c_str(), newProfile.c_str());
    }

    std::wstring Config(const wchar_t* profile) const { return target_ / (std::wstring(profile) + L".CFG"); }

    ProgramRun Cvupgrade(const std::wstring& newDir, const std::wstring& newProfile)
    {
        return RunProgram(L"cvupgrade.exe", {L"upgrade", L"--product", GuidToText(product_->id()), L"--old",
                                             old_.path(), L"--old-profile", kOldProfile, L"--new", newDir,
                                             L"--new-profile", newProfile});
    }
};

struct Refusal {
    std::string what;
    std::wstring newDir;
    std::wstring newProfile;
    HRESULT result;
};

// Each refusal leaves both locations exactly as they were (the old
// configuration is checked again by the fixture).
void ExpectRefusedWithoutEffect(const std::vector<Refusal>& cases, const TempDirectory& old,
                                const TempDirectory& target,
                                const std::function<HRESULT(const std::wstring&, const std::wstring&)>& upgrade)
{
    const TreeSnapshot oldBefore = SnapshotTree(old.path());
    const TreeSnapshot targetBefore = SnapshotTree(target.path());
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, upgrade(c.newDir, c.newProfile));
        EXPECT_EQ(oldBefore, SnapshotTree(old.path()));
        EXPECT_EQ(targetBefore, SnapshotTree(target.path()));
    }
}

} // namespace

TEST_F(NewLocation, TheOldLocationUnderAnySpellingIsRefused)
{
    const std::wstring old = old_.path();
    std::wstring slashes = old;
    for (wchar_t& c : slashes) {
        if (c == L'\\') c = L'/';
    }
    std::vector<Refusal> cases = {
        {"identical", old, kOldProfile, CU_E_NEW_LOCATION_IS_OLD},
        {"another case", Upper(old), L"oLD", CU_E_NEW_LOCATION_IS_OLD},
        {"trailing separator", old + L"\\", kOldProfile, CU_E_NEW_LOCATION_IS_OLD},
        {"through ..", old + L"\\x\\..\\.", kOldProfile, CU_E_NEW_LOCATION_IS_OLD},
        {"forward slashes", slashes, kOldProfile, CU_E_NEW_LOCATION_IS_OLD},
        {"inside the old configuration", old + L"\\Old.CFG", L"New", CU_E_NEW_LOCATION_IS_OLD},
        {"inside the old profile directory", old + L"\\Old\\deeper", L"New", CU_E_NEW_LOCATION_IS_OLD},
        // {new}\{profile} is the old location's directory, holding Old.CFG.
        {"containing the old configuration", Parent(old), LastName(old), CU_E_NEW_LOCATION_IS_OLD},
    };
    if (ShortPath(old) != old) {
        cases.push_back({"short name", ShortPath(old), kOldProfile, CU_E_NEW_LOCATION_IS_OLD});
    }
    ExpectRefusedWithoutEffect(cases, old_, target_,
                               [this](const std::wstring& dir, const std::wstring& profile) {
                                   return UpgradeTo(dir, profile);
                               });
    EXPECT_FALSE(DirectoryExists(Parent(old_.path()) + L"\\" + LastName(old_.path()) + L".CFG"));
}

TEST_F(NewLocation, AProfileNameThatIsNotOnePlainFileNameIsRefused)
{
    // One level below target_, so that ".." would reach the sentinel.
    const std::wstring dir = target_ / L"sub";
    ASSERT_TRUE(CreateDirectories(dir));
    std::vector<Refusal> cases;
    for (const wchar_t* name : {L"..", L".", L"a\\b", L"a/b", L"C:x", L"CON", L"con.txt", L"LPT1", L"name.",
                                L"name ", L"a|b", L"a?b", L""}) {
        cases.push_back({"\"" + WideToUtf8(name) + "\"", dir, name, CU_E_INVALID_PROFILE_NAME});
    }
    cases.push_back({"too long", dir + L"\\" + std::wstring(230, L'x'), L"New", CU_E_LOCATION_TOO_LONG});
    ExpectRefusedWithoutEffect(cases, old_, target_, [this](const std::wstring& newDir, const std::wstring& profile) {
        return UpgradeTo(newDir, profile);
    });

    // The old profile name is held to the same rule, for a parse too.
    const TreeSnapshot oldBefore = SnapshotTree(old_.path());
    EXPECT_EQ(CU_E_INVALID_PROFILE_NAME,
              dll_.UpgradeConfiguration((old_ / L"Old.CFG").c_str(), L"..", target_.path().c_str(), L"New"));
    GUID connector{};
    wchar_t user[64] = {};
    uint32_t length = 64;
    EXPECT_EQ(CU_E_INVALID_PROFILE_NAME,
              dll_.ParseOldConfiguration(old_.path().c_str(), L"Old\\..\\Old", &connector, user, &length));
    EXPECT_EQ(oldBefore, SnapshotTree(old_.path()));
    EXPECT_FALSE(DirectoryExists(target_ / L"New"));
}

TEST_F(NewLocation, AFailedUpgradeLeavesAConfigurationThatWasThereAsItWas)
{
    // An earlier upgrade made the configuration; the user added a file.
    ASSERT_EQ(CU_S_OK, Upgrade());
    ASSERT_TRUE(WriteFileText(Config(kNewProfile) + L"\\mine.txt", "kept"));
    const TreeSnapshot before = SnapshotTree(target_.path());

    // A broken upgrade description makes the next upgrade fail after the
    // engine has built the empty configuration.
    ASSERT_TRUE(WriteFileText(product_->directory() + L"\\" + kUpgradeDescriptionFile, "<not a description"));
    EXPECT_EQ(CU_E_DESCRIPTION_NOT_LOADED, Upgrade());
    EXPECT_EQ(before, SnapshotTree(target_.path()));
}

TEST_F(NewLocation, AFailedUpgradeIntoADirectoryItMadeLeavesNothingBehind)
{
    ASSERT_TRUE(WriteFileText(product_->directory() + L"\\" + kUpgradeDescriptionFile, "<not a description"));
    const TreeSnapshot before = SnapshotTree(target_.path());
    EXPECT_EQ(CU_E_DESCRIPTION_NOT_LOADED, UpgradeTo(target_ / L"fresh", kNewProfile));
    EXPECT_EQ(before, SnapshotTree(target_.path()));
}

TEST_F(NewLocation, ASuccessfulUpgradeSetsTheEarlierConfigurationAsideIntactAndTheHostSaysWhere)
{
    ASSERT_EQ(CU_S_OK, Upgrade());
    ASSERT_TRUE(WriteFileText(Config(kNewProfile) + L"\\mine.txt", "kept"));
    const TreeSnapshot earlier = SnapshotTree(Config(kNewProfile));

    const ProgramRun run = Cvupgrade(target_.path(), kNewProfile);
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;

    // Set aside beside the new one, named for what it is and when.
    const std::set<std::wstring> aside = ListEarlierConfigurations(target_.path(), kNewProfile);
    std::wstring configAside;
    for (const std::wstring& path : aside) {
        if (path.find(L".CFG" + std::wstring(kSetAsideMarker)) != std::wstring::npos) {
            configAside = path;
        }
        EXPECT_NE(std::string::npos, run.out.find("set aside: " + WideToUtf8(path))) << run.out;
    }
    ASSERT_FALSE(configAside.empty()) << run.out;
    EXPECT_EQ(earlier, SnapshotTree(configAside));
    // The new configuration is a fresh one, without the user's file.
    EXPECT_TRUE(FileExists(Config(kNewProfile) + L"\\cvsync.psf"));
    EXPECT_FALSE(FileExists(Config(kNewProfile) + L"\\mine.txt"));
    EXPECT_EQ(std::vector<uint8_t>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'}),
              ReadFileBytes(target_ / L"sentinel.txt"));
}
