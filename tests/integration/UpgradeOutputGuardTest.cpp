// The guard of the upgrade's output: the real configurationupgrade.dll
// upgrades a rich old configuration (the benchmark's shape: several profiles
// per data type with file maps, field lists and maps, filters, history files
// and other cvlink.ini lines) and the new configuration is compared, file by
// file, with digests taken from the upgrade before its repeated work was taken
// out. Work that only makes the upgrade faster must leave every digest as it
// is.
//
// A compound file is compared by its storage tree and the contents of its
// streams (read with the tests' own compound file reader), never by its bytes:
// those may differ in unused sectors and in the order of directory entries.
// Children are taken in name order. One value legitimately varies between
// runs and is normalised: the date range of a profile record (the day numbers
// at offsets 583 and 587 of the "100", "110", ... streams), which a loaded
// profile computes from today's date. Nothing else in the new configuration
// but the upgrade's record depends on the time or on temporary names; the
// timestamps of compound file entries are not compared.
//
// Set CU_PRINT_OUTPUT_DIGESTS=1 to print the table of the current output
// (to take a new reference after a deliberate change of what is written).
#include "tests/support/ConfigurationDigests.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"
#include "tools/cvbench/BenchConfiguration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

using namespace cutest;

namespace {

constexpr const wchar_t kOldProfile[] = L"Old";
constexpr const wchar_t kNewProfile[] = L"New";

// Three profiles per data type, so that every stage pairs several new
// profiles with the same old one; the other dimensions small but above one.
constexpr BenchShape kGuardShape = {
    3,   // profilesPerType
    12,  // foldersPerSide
    10,  // fieldsPerList
    5,   // mapsPerType
    6,   // filtersPerType
    40,  // historyItems
    7,   // historyLines
};

// The output of the upgrade before its repeated work was taken out.
const Digests kReference = {
#include "tests/integration/UpgradeOutputGuardReference.inc"
};

TEST(UpgradeOutputGuard, RichConfigurationUpgradesToTheReferenceOutput)
{
    ProductInstallation product([](ProductLayout& layout) { ShapeBenchProduct(kGuardShape, layout); });
    ASSERT_TRUE(product.ok()) << product.error();
    TempDirectory oldRoot;
    TempDirectory newRoot;
    ASSERT_EQ("", WriteBenchOldConfiguration(kGuardShape, oldRoot.path(), kOldProfile));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());
    {
        UpgradeDll dll;
        ASSERT_TRUE(dll.loaded());
        const uint32_t components[1] = {0};
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        EXPECT_EQ(S_OK, dll.UpgradeConfiguration(oldRoot.path().c_str(), kOldProfile, newRoot.path().c_str(),
                                                 kNewProfile));
        dll.UpgradeUninitialize();
    }
    EXPECT_TRUE(SnapshotTree(oldRoot.path()) == oldBefore) << "the old configuration changed";

    Digests actual = DigestTree(newRoot.path());
    // The upgrade's record names the run's time and paths: it is there, and
    // not compared.
    EXPECT_EQ(1u, actual.erase("New.CFG/UpgradeRecord.txt"));
    const char* print = std::getenv("CU_PRINT_OUTPUT_DIGESTS");
    if (print != nullptr && *print == '1') {
        for (const auto& entry : actual) std::printf("    {\"%s\", \"%s\"},\n", entry.first.c_str(), entry.second.c_str());
    }
    for (const auto& entry : kReference) {
        const auto found = actual.find(entry.first);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing: " << entry.first;
        } else if (found->second != entry.second) {
            ADD_FAILURE() << "differs: " << entry.first << " is " << found->second << ", was " << entry.second;
        }
    }
    for (const auto& entry : actual) {
        if (kReference.find(entry.first) == kReference.end()) ADD_FAILURE() << "new: " << entry.first;
    }
}

} // namespace
