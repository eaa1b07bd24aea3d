// An upgrade into a volume that fills up on the way, through the real DLL.
// The volume is a small one of its own (tests/robustness/small-volume.sh
// mounts it and names its drive in CU_SMALL_VOLUME); a file that fills it
// leaves a chosen part of the space that a whole upgrade takes, so that the
// writes fail in different stages. Each such upgrade fails with a code, leaves
// nothing new behind and the old configuration byte for byte as it was.
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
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

TEST(NearlyFullVolume, AnUpgradeThatRunsOutOfSpaceFailsAndLeavesNothingBehind)
{
    const char* drive = std::getenv("CU_SMALL_VOLUME");
    if (drive == nullptr || drive[0] == '\0') {
        GTEST_SKIP() << "no small volume: run through tests/robustness/small-volume.sh (ctest robustness_full_volume)";
    }
    const std::wstring volume = std::wstring(drive, drive + std::strlen(drive)) + L"\\";
    const std::wstring work = volume + L"upgrade-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectories(work));

    ProductInstallation product(ShapeCampaignProduct);
    ASSERT_TRUE(product.ok()) << product.error();
    TempDirectory old;
    ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
    const TreeSnapshot before = SnapshotTree(old.path());
    const uint32_t components[] = {0};
    const auto upgrade = [&](const std::wstring& target) {
        UpgradeDll dll;
        EXPECT_TRUE(dll.loaded());
        if (!dll.loaded() || FAILED(dll.UpgradeInitialize(&product.id(), 1, components, 1033))) {
            return CU_HR_E_FAIL;
        }
        const HRESULT result =
            dll.UpgradeConfiguration(old.path().c_str(), kCampaignOldProfile, target.c_str(), kCampaignNewProfile);
        dll.UpgradeUninitialize();
        return result;
    };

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
