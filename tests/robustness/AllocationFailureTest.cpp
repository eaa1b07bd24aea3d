// Memory running out at a chosen allocation of an upgrade, through the test
// build of the DLL (configurationupgrade_allocfault.dll, whose allocation
// functions fail the allocation they are armed for). Whichever allocation
// fails, the upgrade answers, the old configuration stays byte for byte as it
// was, and an upgrade that fails leaves nothing new behind, neither in the new
// location nor in the temporary folder.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// The test build of the DLL with its allocator's exports.
class AllocationFaultDll : public UpgradeDll {
public:
    AllocationFaultDll() : UpgradeDll(BuiltBinary(L"configurationupgrade_allocfault.dll"))
    {
        FailAllocationAt = Resolve<FailAtFn>("FailAllocationAt");
        DisarmAllocationFailure = Resolve<VoidFn>("DisarmAllocationFailure");
        AllocationCount = Resolve<CountFn>("AllocationCount");
        AllocationFailed = Resolve<FailedFn>("AllocationFailed");
    }
    bool armable() const
    {
        return loaded() && FailAllocationAt != nullptr && DisarmAllocationFailure != nullptr &&
               AllocationCount != nullptr && AllocationFailed != nullptr;
    }

    typedef void(__cdecl* FailAtFn)(uint32_t);
    typedef void(__cdecl* VoidFn)();
    typedef uint32_t(__cdecl* CountFn)();
    typedef BOOL(__cdecl* FailedFn)();
    FailAtFn FailAllocationAt = nullptr;
    VoidFn DisarmAllocationFailure = nullptr;
    CountFn AllocationCount = nullptr;
    FailedFn AllocationFailed = nullptr;

private:
    template <typename T>
    T Resolve(const char* name) const
    {
        return module() == nullptr ? nullptr
                                   : reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module(), name)));
    }
};

// Every DLL of the stand-in product loaded for as long as the object lives.
// The library loads and frees the product's libraries in every upgrade; built
// with this toolchain, each load of one of them takes thread-local storage
// slots that its unload does not give back, and a process that runs a few
// hundred upgrades runs out of them. Held loaded, they are loaded once.
class ProductLibraries {
public:
    explicit ProductLibraries(const std::wstring& directory) { LoadBelow(directory); }
    ~ProductLibraries()
    {
        for (HMODULE module : modules_) {
            ::FreeLibrary(module);
        }
    }
    ProductLibraries(const ProductLibraries&) = delete;
    ProductLibraries& operator=(const ProductLibraries&) = delete;

private:
    void LoadBelow(const std::wstring& directory)
    {
        for (const auto& entry : SnapshotTree(directory)) {
            const std::wstring& name = entry.first;
            if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".dll") == 0) {
                if (HMODULE module = ::LoadLibraryW((directory + L"\\" + name).c_str())) {
                    modules_.push_back(module);
                }
            }
        }
    }
    std::vector<HMODULE> modules_;
};

std::set<std::wstring> Names(const TreeSnapshot& tree)
{
    std::set<std::wstring> names;
    for (const auto& entry : tree) {
        names.insert(entry.first);
    }
    return names;
}

uint32_t Setting(const char* name, uint32_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

// The allocations to fail: 1 to 4 (the first things an upgrade builds) and
// an even spread over the rest of the total. CU_ALLOCATION_FAULT_POINTS sets
// the spread's size (the total fails every allocation in turn), and
// CU_ALLOCATION_FAULT_FROM and _TO the range that is run.
std::vector<uint32_t> FailurePoints(uint32_t total)
{
    const uint32_t spread = Setting("CU_ALLOCATION_FAULT_POINTS", 120);
    const uint32_t from = Setting("CU_ALLOCATION_FAULT_FROM", 1);
    const uint32_t to = Setting("CU_ALLOCATION_FAULT_TO", total);
    std::vector<uint32_t> points;
    for (uint32_t n = 1; n <= 4 && n <= total; ++n) {
        points.push_back(n);
    }
    for (uint32_t i = 1; i <= spread; ++i) {
        points.push_back(std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t(total) * i / spread)));
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.erase(std::remove_if(points.begin(), points.end(), [&](uint32_t n) { return n < from || n > to; }),
                 points.end());
    return points;
}

TEST(AllocationFailure, AnUpgradeThatRunsOutOfMemoryAnswersAndLeavesNothingBehind)
{
    ProductInstallation product(ShapeCampaignProduct);
    ASSERT_TRUE(product.ok()) << product.error();
    TempDirectory old;
    ASSERT_EQ("", WriteRichOldConfiguration(old.path(), kProfileFileVersion));
    const TreeSnapshot before = SnapshotTree(old.path());
    TempDirectory work;  // the new locations, apart from the temporary folder
    PrivateTemporaryFolder temporary;
    const ProductLibraries libraries(product.directory());
    AllocationFaultDll dll;
    ASSERT_TRUE(dll.armable());
    const uint32_t components[] = {0};

    // One upgrade whose allocations are counted and none fails.
    uint32_t total = 0;
    std::set<std::wstring> expected;
    {
        const std::wstring target = work / L"counted";
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        dll.FailAllocationAt(0);
        ASSERT_EQ(S_OK, dll.UpgradeConfiguration(old.path().c_str(), kCampaignOldProfile, target.c_str(),
                                                  kCampaignNewProfile));
        total = dll.AllocationCount();
        dll.DisarmAllocationFailure();
        dll.UpgradeUninitialize();
        expected = Names(SnapshotTree(target));
        RemoveTree(target);
    }
    ASSERT_GT(total, 0u);
    ASSERT_TRUE(SnapshotTree(temporary.path()).empty());

    int failures = 0, successes = 0;
    for (const uint32_t n : FailurePoints(total)) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        const std::wstring target = work / std::to_wstring(n);
        ASSERT_TRUE(CreateDirectories(target));
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        dll.FailAllocationAt(n);
        const HRESULT upgrade = dll.UpgradeConfiguration(old.path().c_str(), kCampaignOldProfile, target.c_str(),
                                                         kCampaignNewProfile);
        const bool refused = dll.AllocationFailed() != FALSE;
        dll.DisarmAllocationFailure();
        dll.UpgradeUninitialize();
        const TreeSnapshot created = SnapshotTree(target);
        RemoveTree(target);
        std::printf("allocation %6u of %6u failed: upgrade %08lX, new entries %u\n", n, total,
                    static_cast<unsigned long>(upgrade), static_cast<unsigned>(created.size()));
        if (refused) {
            // Wherever it was lost, the upgrade ends as out of memory (or the
            // failing step's code) and is rolled back.
            ++failures;
            EXPECT_TRUE(FAILED(upgrade));
            EXPECT_TRUE(created.empty()) << cu::WideToUtf8(created.empty() ? std::wstring() : created.begin()->first);
        } else {
            // Not reached (the count of a run varies by a few near its end):
            // the whole configuration.
            ++successes;
            EXPECT_EQ(S_OK, upgrade);
            EXPECT_EQ(expected, Names(created));
        }
        const TreeSnapshot left = SnapshotTree(temporary.path());
        for (const auto& entry : left) {
            ADD_FAILURE() << "left in the temporary folder: " << WideToUtf8(entry.first);
        }
        RemoveTree(temporary.path());
        CreateDirectories(temporary.path());
        EXPECT_EQ(before, SnapshotTree(old.path()));
        if (HasFatalFailure()) {
            break;
        }
    }
    std::printf("allocation failures: %d upgrades failed, %d did not reach the allocation\n", failures, successes);
}

} // namespace
