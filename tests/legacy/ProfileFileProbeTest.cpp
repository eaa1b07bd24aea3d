// The manager's check of an old profile storage file, directly and through the
// real DLL: an old file that is missing or unreadable refuses the old
// configuration, the old file is never changed (not even converted) and no
// temporary copy stays behind.
#include "tests/legacy/ProfileFileTestFixture.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/OldConfigurationProbes.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/UpgradeDll.h"

#include <algorithm>
#include <functional>
#include <set>

using namespace cu;
using namespace cutest;

namespace {

// Runs one table of old profile files, built by lambdas, through two tests. One asks
// ProfileFileHeaderIsReadable directly; the other puts the file beside a sample table file and
// goes through the DLL. Both compare a snapshot of the directory from before and after the calls,
// so a change to the old file fails the case. The DLL test also compares the *.psf names in the
// temporary directory, where a copy left behind shows up as a new name.
std::set<std::wstring> TemporaryProfileCopies()
{
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::vector<std::wstring> names = FilesMatching(temp, L"*.psf");
    return std::set<std::wstring>(names.begin(), names.end());
}

struct ProbeCase {
    const char* what;
    // Neither test looks at the result, since false is the normal outcome of the missing case.
    std::function<bool(const std::wstring& path)> make; // false: nothing written
    bool readable;
};

std::vector<ProbeCase> ProbeCases()
{
    return {
        {"current file", [](const std::wstring& p) { return ProfileFileTest::Standard().WriteTo(p); }, true},
        {"older version", [](const std::wstring& p) { return ProfileFileTest::Standard(0x10000005).WriteTo(p); },
         true},
        {"two configurations", [](const std::wstring& p) {
             // Uses the same version as the readable case before it, so the second configuration
             // alone makes the difference.
             ProfileFileBuilder builder = ProfileFileTest::Standard(0x10000005);
             builder.AddConfiguration("Palm", 5);
             return builder.WriteTo(p);
         }, false},
        {"no header", [](const std::wstring& p) {
             ProfileFileBuilder builder = ProfileFileTest::Standard();
             builder.configuration(0).omitHeader = true;
             return builder.WriteTo(p);
         }, false},
        {"not a compound file", [](const std::wstring& p) { return WriteFileText(p, std::string(3000, 'x')); }, false},
        {"empty file", [](const std::wstring& p) { return WriteFileText(p, ""); }, false},
        {"missing", [](const std::wstring&) { return false; }, false},
    };
}

} // namespace

TEST_F(ProfileFileTest, TheProbeReadsTheHeaderWithoutChangingTheFile)
{
    // The cases share one path, so the file of the previous case is deleted first. Without that,
    // the missing case would find the empty file written just before it.
    for (const ProbeCase& c : ProbeCases()) {
        ::DeleteFileW(path.c_str());
        c.make(path);
        const TreeSnapshot before = SnapshotTree(dir.path());
        EXPECT_EQ(c.readable, ProfileFileHeaderIsReadable(path)) << c.what;
        EXPECT_EQ(before, SnapshotTree(dir.path())) << c.what;
    }
}

TEST(ProfileFileCheckThroughTheDll, MissingOrUnreadableProfileFilesRefuseTheOldConfiguration)
{
    UpgradeDll dll;
    ASSERT_TRUE(dll.loaded());
    for (const ProbeCase& c : ProbeCases()) {
        TempDirectory old, target;
        const std::wstring configDir = old / L"Old.CFG";
        ASSERT_TRUE(CreateDirectories(configDir));
        ASSERT_TRUE(SampleBuilder().WriteTo(configDir + L"\\tables.itb"));
        c.make(configDir + L"\\cvsync.psf");
        const TreeSnapshot before = SnapshotTree(old.path());
        const std::set<std::wstring> copiesBefore = TemporaryProfileCopies();

        GUID id{};
        wchar_t name[64] = L"";
        uint32_t length = 64;
        const HRESULT parsed = dll.ParseOldConfiguration(old.path().c_str(), L"Old", &id, name, &length);
        // A readable profile file only rules out this one code; the test leaves open what else
        // parsing returns.
        if (c.readable) {
            EXPECT_NE(CU_E_OLD_CONFIGURATION, parsed) << c.what;
        } else {
            EXPECT_EQ(CU_E_OLD_CONFIGURATION, parsed) << c.what;
            EXPECT_EQ(CU_E_OLD_CONFIGURATION,
                      dll.UpgradeConfiguration(old.path().c_str(), L"Old", target.path().c_str(), L"New"))
                << c.what;
            EXPECT_TRUE(SnapshotTree(target.path()).empty()) << c.what;
        }
        EXPECT_EQ(before, SnapshotTree(old.path())) << c.what;
        const std::set<std::wstring> copiesAfter = TemporaryProfileCopies();
        std::vector<std::wstring> left;
        // Both sets are sorted, as set_difference requires. Files that were there before do not
        // count: with {a} before and {a, b} after, left holds only b.
        std::set_difference(copiesAfter.begin(), copiesAfter.end(), copiesBefore.begin(), copiesBefore.end(),
                            std::back_inserter(left));
        EXPECT_TRUE(left.empty()) << c.what;
        dll.UpgradeUninitialize();
    }
}
