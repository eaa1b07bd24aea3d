// Upgrades stopped in the middle and upgrades run at the same time, each in a
// process of its own (upgraderun.exe): a run killed at any point leaves a
// configuration marked as not complete, which the next upgrade into the
// location undoes before it sets aside only what was complete, so that it
// ends with the configuration an uninterrupted run makes, no partial one
// among the earlier configurations and nothing left in the temporary folder;
// and a second upgrade into a location that one is working on is refused at
// once, while one into another location runs.
#include "configurationupgrade/EarlierConfigurations.h"
#include "tests/robustness/DevicesUpgrade.h"
#include "tests/support/ConfigurationDigests.h"

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

unsigned ReportsOf(const ProgramRun& run)
{
    const size_t at = run.out.find("reports ");
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(run.out.c_str() + at + 8, nullptr, 10));
}

// The digests of a new installation directory: the configuration's two
// directories and the connector's files, without the record (which names the
// run's time and paths) and without what an upgrade set aside.
Digests Output(const std::wstring& root)
{
    Digests kept;
    for (const auto& entry : DigestTree(root)) {
        const std::string& path = entry.first;
        if (path.find("UpgradeRecord.txt") == std::string::npos && path.find(".before-upgrade-") == std::string::npos) {
            kept.insert(entry);
        }
    }
    return kept;
}

bool WaitForFile(const std::wstring& path)
{
    for (int waited = 0; waited < 1200; ++waited) {
        if (FileExists(path))
            return true;
        ::Sleep(50);
    }
    return false;
}

class InterruptedUpgradeTest : public DevicesUpgradeTest {
protected:
    ProgramRun Child(const std::wstring& root, const std::vector<std::wstring>& more = {}) const
    {
        return RunProgram(ChildProgram(), ChildArguments(root + L"\\Configurations\\", more));
    }

    // The directories of the library's own form in the temporary folder.
    size_t LibraryTemporaryDirectories() const
    {
        size_t count = 0;
        for (const auto& entry : SnapshotTree(temporary_.path())) {
            count += entry.first.compare(0, 4, L"cuw-") == 0 && entry.first.find(L'\\') == entry.first.size() - 1;
        }
        return count;
    }

    PrivateTemporaryFolder temporary_;
};

} // namespace

TEST_F(InterruptedUpgradeTest, AKilledUpgradeIsUndoneByTheNextWhichEndsAsAnUninterruptedOne)
{
    TempDirectory reference;
    const ProgramRun whole = Child(reference.path());
    ASSERT_EQ(0u, whole.exitCode) << whole.out << whole.err;
    const unsigned reports = ReportsOf(whole);
    ASSERT_GT(reports, 6u) << whole.out;
    const Digests expected = Output(reference.path());

    std::set<unsigned> killPoints = {1, reports / 3, 2 * reports / 3, reports};
    for (const unsigned killAt : killPoints) {
        SCOPED_TRACE("killed at report " + std::to_string(killAt) + " of " + std::to_string(reports));
        TempDirectory root;
        const std::wstring configurations = root.path() + L"\\Configurations\\";
        // An earlier configuration, complete, that the next upgrades set aside.
        ASSERT_EQ(0u, Child(root.path()).exitCode);
        const TreeSnapshot earlier = SnapshotTree(configurations + L"New.CFG");

        const ProgramRun killed = Child(root.path(), {L"--kill-at", std::to_wstring(killAt)});
        ASSERT_EQ(9u, killed.exitCode) << killed.out << killed.err;
        // It left its working directory and its copies of old files.
        EXPECT_LE(2u, LibraryTemporaryDirectories());
        // Marked as not complete, and the inspector says so; what is offered
        // as earlier is the complete one.
        EXPECT_TRUE(FileExists(UpgradeJournalPath(configurations, L"New")));
        const ProgramRun inspected = RunProgram(L"cvinspect.exe", {configurations, L"New"});
        EXPECT_EQ(1u, inspected.exitCode) << inspected.out << inspected.err;
        EXPECT_NE(std::string::npos, inspected.out.find("incomplete: true")) << inspected.out;
        EXPECT_NE(std::string::npos,
                  inspected.out.find("the configuration is incomplete: an upgrade into it has not finished"))
            << inspected.out;
        for (const std::wstring& path : ListEarlierConfigurations(configurations, L"New")) {
            if (path.find(L".CFG" + std::wstring(kSetAsideMarker)) != std::wstring::npos) {
                EXPECT_EQ(earlier, SnapshotTree(path));
            }
        }

        const ProgramRun rerun = Child(root.path());
        ASSERT_EQ(0u, rerun.exitCode) << rerun.out << rerun.err;
        EXPECT_FALSE(FileExists(UpgradeJournalPath(configurations, L"New")));
        EXPECT_EQ(expected, Output(root.path()));
        // Only the complete earlier configuration lies aside, once.
        const std::set<std::wstring> aside = ListEarlierConfigurations(configurations, L"New");
        ASSERT_EQ(2u, aside.size());
        EXPECT_EQ(earlier, SnapshotTree(*aside.begin()));
        size_t setAside = 0;
        for (const auto& entry : SnapshotTree(configurations)) {
            setAside += entry.first.find(L".before-upgrade-") != std::wstring::npos &&
                        entry.first.find(L'\\') == entry.first.size() - 1;
        }
        EXPECT_EQ(2u, setAside);
        // The killed run's temporary directories went with the next run.
        EXPECT_EQ(0u, LibraryTemporaryDirectories());
    }
}

TEST_F(InterruptedUpgradeTest, ASecondUpgradeIntoTheSameLocationIsRefusedAtOnceAnotherLocationRuns)
{
    TempDirectory root, other, signal;
    const std::wstring configurations = root.path() + L"\\Configurations\\";
    const std::wstring pause = signal / L"first";
    BackgroundProgram first(ChildProgram(), ChildArguments(configurations, {L"--pause-at", L"1", L"--signal", pause}));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(WaitForFile(pause + L".paused")) << first.Wait().out;

    const TreeSnapshot during = SnapshotTree(root.path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CU_E_UPGRADE_RUNNING, Upgrade(configurations));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(during, SnapshotTree(root.path()));
    // Another spelling of the same location meets the same lock.
    EXPECT_EQ(CU_E_UPGRADE_RUNNING, Upgrade(root.path() + L"\\.\\CONFIGURATIONS\\"));
    EXPECT_EQ(S_OK, Upgrade(other.path() + L"\\Configurations\\"));

    ASSERT_TRUE(WriteFileText(pause + L".go", ""));
    const ProgramRun run = first.Wait();
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Output(other.path()), Output(root.path()));
}
