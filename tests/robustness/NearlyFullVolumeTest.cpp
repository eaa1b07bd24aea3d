// An upgrade into a volume that fills up on the way, through the real DLL.
// The volume is a small one of its own (tests/robustness/small-volume.sh
// mounts it and names its drive in CU_SMALL_VOLUME); a file that fills it
// leaves a chosen part of the space that a whole upgrade takes, so that the
// writes fail in different stages. Each such upgrade fails with a code, leaves
// nothing new behind and the old configuration byte for byte as it was.
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/ProgressReport.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// The space left free, in sixteenths of what a whole upgrade takes, and then
// short of it by a few 4 KiB pages (the last steps write small files): from
// the empty configuration to the history and product information at the end.
constexpr int kSixteenths[] = {0, 1, 2, 3, 4, 6, 8, 12};
constexpr uint64_t kPagesShort[] = {3, 2, 1};
constexpr uint64_t kPage = 4096;

uint64_t FreeBytes(const std::wstring& directory)
{
    ULARGE_INTEGER available{}, total{}, free{};
    return ::GetDiskFreeSpaceExW(directory.c_str(), &available, &total, &free) ? available.QuadPart : 0;
}

// Writes path until no more than leave bytes are free on its volume (the
// last write may be cut short there); false when it could not be written.
bool FillVolume(const std::wstring& path, uint64_t leave)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) {
        return false;
    }
    const std::vector<char> chunk(64 * 1024, 'f');
    uint64_t free = FreeBytes(path.substr(0, 3));
    while (free > leave) {
        const DWORD size = static_cast<DWORD>(std::min<uint64_t>(chunk.size(), free - leave));
        DWORD written = 0;
        if (!::WriteFile(file.get(), chunk.data(), size, &written, nullptr) || written == 0) {
            break;
        }
        free = FreeBytes(path.substr(0, 3));
    }
    return true;
}

// The small volume's root ("R:\\"), or empty when the test runs without one.
std::wstring SmallVolume()
{
    const char* drive = std::getenv("CU_SMALL_VOLUME");
    if (drive == nullptr || drive[0] == '\0') {
        return std::wstring();
    }
    return std::wstring(drive, drive + std::strlen(drive)) + L"\\";
}
constexpr const char* kNoSmallVolume =
    "no small volume: run through tests/robustness/small-volume.sh (ctest robustness_full_volume)";

// One upgrade of the old configuration in oldDir into target through the
// DLL, its progress reported to progress when given.
HRESULT UpgradeInto(const ProductInstallation& product, const std::wstring& oldDir, const std::wstring& target,
                    ProgressCallback progress = nullptr)
{
    UpgradeDll dll;
    EXPECT_TRUE(dll.loaded());
    const uint32_t components[] = {0};
    if (!dll.loaded() || FAILED(dll.UpgradeInitialize(&product.id(), 1, components, 1033))) {
        return CU_HR_E_FAIL;
    }
    if (progress != nullptr) {
        dll.SetUpgradeProgress(progress);
    }
    const HRESULT result =
        dll.UpgradeConfiguration(oldDir.c_str(), kCampaignOldProfile, target.c_str(), kCampaignNewProfile);
    dll.UpgradeUninitialize();
    return result;
}

// A volume that fills at one moment of the upgrade and frees again at a
// later one, both picked by progress reports: the writes between them meet
// "disk full", the others do not.
struct FullBetweenReports {
    uint32_t fillAt = 0;    // the code whose report number fillAfter fills the volume
    uint32_t fillAfter = 0; // how many reports of fillAt come first (0: count them only)
    uint32_t freeAt = 0;    // the code whose first report frees it
    std::wstring filler;
    uint32_t seen = 0;
    bool filled = false;
};
FullBetweenReports g_full;

void __cdecl FillBetweenReports(uint32_t code, uint32_t)
{
    if (code == g_full.fillAt && ++g_full.seen == g_full.fillAfter && g_full.fillAfter != 0) {
        g_full.filled = FillVolume(g_full.filler, 0);
    } else if (code == g_full.freeAt && g_full.filled) {
        ::DeleteFileW(g_full.filler.c_str());
    }
}

TEST(NearlyFullVolume, AnUpgradeThatRunsOutOfSpaceFailsAndLeavesNothingBehind)
{
    const std::wstring volume = SmallVolume();
    if (volume.empty()) {
        GTEST_SKIP() << kNoSmallVolume;
    }
    const std::wstring work = volume + L"upgrade-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectories(work));

    ProductInstallation product(ShapeCampaignProduct);
    ASSERT_TRUE(product.ok()) << product.error();
    TempDirectory old;
    ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
    const TreeSnapshot before = SnapshotTree(old.path());
    const auto upgrade = [&](const std::wstring& target) { return UpgradeInto(product, old.path(), target); };

    // The space that a whole upgrade takes on this volume.
    const std::wstring whole = work + L"\\whole";
    ASSERT_TRUE(CreateDirectories(whole));
    const uint64_t empty = FreeBytes(volume);
    ASSERT_EQ(S_OK, upgrade(whole));
    const uint64_t taken = empty - FreeBytes(volume);
    ASSERT_TRUE(RemoveTree(whole));
    ASSERT_GT(taken, 0u);

    std::vector<uint64_t> free;
    for (const int sixteenths : kSixteenths) {
        free.push_back(taken * sixteenths / 16);
    }
    for (const uint64_t pages : kPagesShort) {
        free.push_back(taken - std::min(taken, pages * kPage));
    }
    for (size_t i = 0; i < free.size(); ++i) {
        const uint64_t leave = free[i];
        SCOPED_TRACE(std::to_string(leave) + " of " + std::to_string(taken) + " bytes free");
        const std::wstring target = work + L"\\" + std::to_wstring(i);
        const std::wstring filler = work + L"\\filler";
        ASSERT_TRUE(CreateDirectories(target));
        ASSERT_TRUE(FillVolume(filler, leave));
        const HRESULT result = upgrade(target);
        const TreeSnapshot created = SnapshotTree(target);
        std::printf("volume with %7llu of %7llu bytes free: upgrade %08lX, new entries %u\n",
                    static_cast<unsigned long long>(leave), static_cast<unsigned long long>(taken),
                    static_cast<unsigned long>(result), static_cast<unsigned>(created.size()));
        EXPECT_TRUE(FAILED(result));

        EXPECT_TRUE(created.empty());
        EXPECT_EQ(before, SnapshotTree(old.path()));
        ::DeleteFileW(filler.c_str());
        RemoveTree(target);
    }
    RemoveTree(work);
}

} // namespace

namespace {

TEST(NearlyFullVolume, AWriteThatMeetsAFullVolumeBetweenTwoReportsFailsTheUpgrade)
{
    // The volume is full from one progress report to a later one; what the
    // upgrade writes in between fails, and the upgrade fails with the write
    // fault instead of answering success without it:
    //   - the connector settings stage: every new user area that its
    //     handlers open to write their settings into (the stage and the
    //     handlers go on past such failures);
    //   - the filter step's last profile, which copies nothing new (the
    //     filters of its tables were copied for an earlier one): the filter
    //     file's last write, its directory at the close, behind the records
    //     (the header written before it would point at a directory that the
    //     records overwrote).
    // The stage after frees the volume again.
    struct Case {
        const char* what;
        uint32_t fillAt;
        bool atLastReport; // else at the first
        uint32_t freeAt;
    };
    const Case cases[] = {
        {"connector settings", kProgressConnectorSettings, false, kProgressSyncPairs},
        {"filter file's close", kProgressFilters, true, kProgressHistory},
    };
    const std::wstring volume = SmallVolume();
    if (volume.empty()) {
        GTEST_SKIP() << kNoSmallVolume;
    }
    const std::wstring work = volume + L"between-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectories(work));
    ProductInstallation product(ShapeCampaignProduct);
    ASSERT_TRUE(product.ok()) << product.error();
    TempDirectory old;
    ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
    // Enough filters that the new file's directory, written behind them at
    // the close, needs space of its own (more than the file's last page holds).
    FilterRecords filters = OneFilterOfEachStoredForm();
    for (long n = 6; n < 46; ++n) {
        filters.push_back({n, TaggedFilter(0x404, "Many " + std::to_string(n),
                                           Counted(Prefix403() + ContainsItem("Ort", std::string(200, 'm'))))});
    }
    ASSERT_TRUE(WriteFilterFile(old / L"Old.CFG\\FILTERS.CV", filters));
    const TreeSnapshot before = SnapshotTree(old.path());
    const auto upgrade = [&](const std::wstring& target) {
        return UpgradeInto(product, old.path(), target, FillBetweenReports);
    };
    const std::wstring filler = work + L"\\filler";
    const std::wstring target = work + L"\\target";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // How many reports the stage makes, in an upgrade with space enough.
        ASSERT_TRUE(CreateDirectories(target));
        g_full = FullBetweenReports{c.fillAt, 0, c.freeAt, filler};
        ASSERT_EQ(S_OK, upgrade(target));
        ASSERT_TRUE(RemoveTree(target));
        ASSERT_GT(g_full.seen, 1u);

        ASSERT_TRUE(CreateDirectories(target));
        g_full = FullBetweenReports{c.fillAt, c.atLastReport ? g_full.seen : 1, c.freeAt, filler};
        EXPECT_EQ(CU_STG_E_WRITEFAULT, upgrade(target));
        EXPECT_TRUE(g_full.filled);
        EXPECT_TRUE(SnapshotTree(target).empty());
        EXPECT_EQ(before, SnapshotTree(old.path()));
        ::DeleteFileW(filler.c_str());
        RemoveTree(target);
    }
    RemoveTree(work);
}

} // namespace
