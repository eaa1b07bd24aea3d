// Faults around an upgrade through the real DLL: parts of the product
// missing or broken, old files or the new profile file's mutex held by
// another process, a new location that cannot be written. Each gives a known
// result; the old configuration stays byte for byte as it was, and a failed
// upgrade leaves nothing new behind.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/CCVXMutex.h"
#include "configurationupgrade/support/ProgressReport.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
#include "tests/support/MutexHolderProcess.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

struct Fault {
    const char* name;
    // Shapes the product installation.
    std::function<void(ProductLayout&)> product;
    // Run with the old directory and the new one before the upgrade; what it
    // answers (an open file, a process holding a mutex) is held during the
    // upgrade.
    std::function<std::shared_ptr<void>(const std::wstring& oldDir, std::wstring& newDir)> before;
    HRESULT initialize;
    HRESULT parse;  // parse and upgrade are not called when initialisation fails
    HRESULT upgrade;
    DWORD upgradeAtLeastMs = 0;  // how long the upgrade waits before it answers
};

void RemoveBinary(ProductLayout& layout, const wchar_t* name)
{
    layout.binaries.erase(std::remove(layout.binaries.begin(), layout.binaries.end(), std::wstring(name)),
                          layout.binaries.end());
}

std::shared_ptr<void> HoldExclusively(const std::wstring& path)
{
    return std::make_shared<UniqueFile>(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// How long mutexholder.exe holds the new profile file's mutex: well past the
// 5000 ms that the profile storage file waits for it.
constexpr DWORD kMutexHoldMs = 7000;

// The name of the mutex of the new profile file's directory ({newDir}\New.CFG),
// which every operation on that file takes.
std::wstring NewProfileFileMutexName(const std::wstring& newDir)
{
    CCVXMutex mutex;
    const std::string directory = WideToUtf8(newDir + L"\\" + kCampaignNewProfile + L".CFG");
    EXPECT_EQ(0, mutex.CreateForPath(directory.c_str()));
    const std::wstring name = Utf8ToWide(mutex.name());
    mutex.Close();
    return name;
}

// Another process holding the new profile file's mutex.
std::shared_ptr<void> HoldNewProfileFileMutex(const std::wstring& newDir)
{
    const std::wstring name = NewProfileFileMutexName(newDir);
    auto holder = std::make_shared<MutexHolderProcess>();
    if (!holder->Start(name, kMutexHoldMs)) {
        ADD_FAILURE() << "mutexholder.exe did not take " << WideToUtf8(name);
    }
    return holder;
}

// What every operation of failingconnector.dll's handler answers.
constexpr HRESULT kFailingHandlerResult = static_cast<HRESULT>(0x80041234UL);

const auto kNoProductChange = [](ProductLayout&) {};
const auto kNothingBefore = [](const std::wstring&, std::wstring&) { return std::shared_ptr<void>(); };

TEST(FaultInjection, EachFaultHasItsResultAndLeavesTheOldConfigurationAlone)
{
    const Fault faults[] = {
        {"old cvsync.psf held by another process", kNoProductChange,
         [](const std::wstring& oldDir, std::wstring&) { return HoldExclusively(oldDir + L"\\Old.CFG\\cvsync.psf"); },
         S_OK, CU_E_OLD_CONFIGURATION, CU_E_OLD_CONFIGURATION},
        {"old tables.itb held by another process", kNoProductChange,
         [](const std::wstring& oldDir, std::wstring&) { return HoldExclusively(oldDir + L"\\Old.CFG\\tables.itb"); },
         S_OK, CU_E_OLD_CONFIGURATION, CU_E_OLD_CONFIGURATION},
        // Initialisation checks the product's components.
        {"sync engine missing", [](ProductLayout& layout) { RemoveBinary(layout, L"cvsyncEx.dll"); }, kNothingBefore,
         CU_E_INVALID_ARGUMENT, S_OK, S_OK},
        // Without the history library or the language resources the upgrade goes on.
        {"history library missing", [](ProductLayout& layout) { RemoveBinary(layout, L"cvtif32.dll"); },
         kNothingBefore, S_OK, S_OK, S_OK},
        {"language resources missing", [](ProductLayout& layout) { RemoveBinary(layout, L"1033\\cvcoreres.dll"); },
         kNothingBefore, S_OK, S_OK, S_OK},
        {"connector library that does not load",
         [](ProductLayout& layout) {
             for (DescriptionConnector& connector : layout.upgradeDescription) {
                 if (connector.guidManagerKey == "HandheldBridge.fil") connector.customUpgradeHandler = "broken.dll";
             }
             layout.replacedFiles[L"broken.dll"] = std::string("MZ this is no library");
         },
         // Parse asks the connector's handler for the user name and fails; the
         // upgrade carries the connector's settings without it.
         kNothingBefore, S_OK, CU_HR_E_FAIL, S_OK},
        // Every handler fails every operation: parse answers the handler's
        // failure; the upgrade carries what does not need the handlers.
        {"connector handlers that fail every operation",
         [](ProductLayout& layout) {
             for (DescriptionConnector& connector : layout.upgradeDescription) {
                 connector.customUpgradeHandler = "failingconnector.dll";
             }
             layout.binaries.push_back(L"failingconnector.dll");
         },
         kNothingBefore, S_OK, kFailingHandlerResult, S_OK},
        // The new location cannot be made: the directory that is to hold the
        // journal of the upgrade is refused, before anything is built.
        {"new location below a file", kNoProductChange,
         [](const std::wstring&, std::wstring& newDir) {
             WriteFileText(newDir + L"\\file", "x");
             newDir += L"\\file\\below";
             return std::shared_ptr<void>();
         },
         S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"new profile file's mutex held past its time-out", kNoProductChange,
         // The sync engine, building the empty configuration, waits 5 s for
         // the lock to write the new profile file's header and gives up.
         [](const std::wstring&, std::wstring& newDir) { return HoldNewProfileFileMutex(newDir); }, S_OK, S_OK,
         HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), kProfileLockTimeoutMs - 100},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ProductInstallation product([&fault](ProductLayout& layout) {
            ShapeCampaignProduct(layout);
            fault.product(layout);
        });
        ASSERT_TRUE(product.ok()) << product.error();
        TempDirectory old, target;
        ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
        const TreeSnapshot before = SnapshotTree(old.path());
        std::wstring newDir = target.path();
        {
            const std::shared_ptr<void> held = fault.before(old.path(), newDir);
            UpgradeDll dll;
            ASSERT_TRUE(dll.loaded());
            const uint32_t components[] = {0};
            const HRESULT initialize = dll.UpgradeInitialize(&product.id(), 1, components, 1033);
            HRESULT parse = S_OK, upgrade = S_OK;
            if (SUCCEEDED(initialize)) {
                GUID connector{};
                wchar_t user[256] = {};
                uint32_t length = 256;
                parse = dll.ParseOldConfiguration(old.path().c_str(), kCampaignOldProfile, &connector, user, &length);
                const DWORD start = ::GetTickCount();
                upgrade = dll.UpgradeConfiguration(old.path().c_str(), kCampaignOldProfile, newDir.c_str(),
                                                   kCampaignNewProfile);
                EXPECT_GE(::GetTickCount() - start, fault.upgradeAtLeastMs);
            }
            dll.UpgradeUninitialize();
            // A fault that put a file into the new location leaves one entry of its own.
            const bool newLeft =
                FAILED(upgrade) && SnapshotTree(target.path()).size() > (newDir == target.path() ? 0u : 1u);
            std::printf("fault: %-48s initialize %08lX parse %08lX upgrade %08lX new left %d\n", fault.name,
                        static_cast<unsigned long>(initialize), static_cast<unsigned long>(parse),
                        static_cast<unsigned long>(upgrade), newLeft ? 1 : 0);
            EXPECT_FALSE(newLeft);
            EXPECT_EQ(fault.initialize, initialize);
            EXPECT_EQ(fault.parse, parse);
            EXPECT_EQ(fault.upgrade, upgrade);
        }
        EXPECT_EQ(before, SnapshotTree(old.path()));
    }
}

} // namespace

namespace {

// A settings storage that fails the compound file check is read as a missing
// one: the upgrade goes the same way, and the damaged file stays as it was.
TEST(FaultInjection, ADamagedSettingsStorageCountsAsMissing)
{
    ProductInstallation product(ShapeCampaignProduct);
    ASSERT_TRUE(product.ok()) << product.error();
    const RobustnessFormat* format = FindRobustnessFormat("settings storage");
    ASSERT_NE(nullptr, format);
    const std::function<bool(const std::wstring&)> changes[] = {
        [](const std::wstring& path) { return ::DeleteFileW(path.c_str()) != FALSE; },
        [](const std::wstring& path) {
            std::vector<uint8_t> bytes = ReadFileBytes(path);
            bytes.resize(bytes.size() / 2);
            return WriteFileBytes(path, bytes);
        },
        [](const std::wstring& path) {
            std::vector<uint8_t> bytes = ReadFileBytes(path);
            const size_t root = (size_t(LoadU32(bytes.data() + 0x30)) + 1) * 512;  // the root directory entry
            StoreU32(bytes.data() + root + 0x4C, 0x7FFFFFFF);                      // its child index
            return WriteFileBytes(path, bytes);
        },
    };
    std::vector<HRESULT> results;
    for (const auto& change : changes) {
        TempDirectory old, target;
        ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
        const std::wstring storage = old / FormatFilePath(*format, SnapshotTree(old.path()));
        ASSERT_TRUE(change(storage));
        const TreeSnapshot before = SnapshotTree(old.path());
        UpgradeDll dll;
        ASSERT_TRUE(dll.loaded());
        const uint32_t components[] = {0};
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        results.push_back(dll.UpgradeConfiguration(old.path().c_str(), kCampaignOldProfile, target.path().c_str(),
                                                   kCampaignNewProfile));
        dll.UpgradeUninitialize();
        EXPECT_EQ(before, SnapshotTree(old.path()));
    }
    EXPECT_EQ(std::vector<HRESULT>(3, S_OK), results);
}

} // namespace

namespace {

// The new profile file's mutex taken by another process while the upgrade
// runs, from the first progress report of a stage on: the library's own
// stages then meet it held past their 5 s wait.
struct MutexTakenAtProgress {
    uint32_t code = 0;
    std::wstring mutexName;
    MutexHolderProcess* holder = nullptr;
    bool launched = false;
};
MutexTakenAtProgress g_takenAt;
constexpr DWORD kHolderStartMs = 1500;

void __cdecl LaunchHolderAtProgress(uint32_t code, uint32_t)
{
    if (!g_takenAt.launched && code == g_takenAt.code) {
        g_takenAt.launched = g_takenAt.holder->Launch(g_takenAt.mutexName, kMutexHoldMs);
        // Time for the holder to start and wait for the mutex, which the
        // stage holds: it takes the mutex as soon as the stage lets it go.
        ::Sleep(kHolderStartMs);
    }
}

TEST(FaultInjection, TheNewProfileFilesMutexTakenWhileTheStagesRun)
{
    ProductInstallation product(ShapeCampaignProduct);
    ASSERT_TRUE(product.ok()) << product.error();
    // Taken after the first stage's first profile (the later stages meet it)
    // and after the sync pair stage's (the field map, filter and history
    // stages meet it).
    const uint32_t stages[] = {kProgressProfiles, kProgressSyncPairs};
    for (const uint32_t stage : stages) {
        SCOPED_TRACE("taken at progress " + std::to_string(stage));
        TempDirectory old, target;
        ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
        const TreeSnapshot before = SnapshotTree(old.path());
        MutexHolderProcess holder;
        g_takenAt = MutexTakenAtProgress{stage, NewProfileFileMutexName(target.path()), &holder, false};
        UpgradeDll dll;
        ASSERT_TRUE(dll.loaded());
        const uint32_t components[] = {0};
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        dll.SetUpgradeProgress(LaunchHolderAtProgress);
        const DWORD start = ::GetTickCount();
        const HRESULT upgrade = dll.UpgradeConfiguration(old.path().c_str(), kCampaignOldProfile,
                                                         target.path().c_str(), kCampaignNewProfile);
        const DWORD elapsed = ::GetTickCount() - start;
        dll.UpgradeUninitialize();
        const size_t created = SnapshotTree(target.path()).size();
        std::printf("mutex taken at progress %u: upgrade %08lX after %lu ms, new entries %u\n", stage,
                    static_cast<unsigned long>(upgrade), static_cast<unsigned long>(elapsed),
                    static_cast<unsigned>(created));
        EXPECT_TRUE(g_takenAt.launched);
        // The first operation on the file that does not get its lock in 5 s
        // fails the upgrade with the time-out, whatever its step did next.
        EXPECT_EQ(ResultFromWin32(CU_LEGACY_MUTEX_TIMEOUT), upgrade);
        EXPECT_GE(elapsed, kProfileLockTimeoutMs);
        EXPECT_EQ(0u, created);
        EXPECT_EQ(before, SnapshotTree(old.path()));
    }
}

} // namespace
