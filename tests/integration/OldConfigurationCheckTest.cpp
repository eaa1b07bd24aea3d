// The real DLL refuses an old configuration whose table file is missing, empty
// or damaged, before it creates anything, and leaves the old files as they were.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

struct Case {
    const char* what;
    std::vector<uint8_t> tables;  // empty: no tables.itb at all
};

// The damaged cases start from the same sample bytes and differ from them in one respect, so a
// refusal can be traced to that change.
std::vector<Case> Cases()
{
    std::vector<uint8_t> damaged = SampleBuilder().Build();
    // XOR with 0xFF flips all eight bits, so the byte is sure to differ whatever it held; 0x41
    // would become 0xBE.
    damaged[DataFileLayout::kMagic] ^= 0xFF;
    std::vector<uint8_t> cut = SampleBuilder().Build();
    cut.resize(cut.size() - 1);
    return {
        {"no tables.itb", {}},
        {"no system records", TableFileBuilder().Build()},
        {"not a data file", damaged},
        {"cut short", cut},
        {"not a table file", TableFileBuilder().SetHeaderBytes(0, {0, 0}).AddSystem(SampleOutlook()).Build()},
    };
}

TEST(OldConfigurationCheck, ATableFileMissingEmptyOrDamagedIsRefusedAndNothingIsCreated)
{
    // One loaded DLL serves all the cases, so each later case also runs after the earlier
    // refusals.
    UpgradeDll dll;
    ASSERT_TRUE(dll.loaded());
    for (const Case& c : Cases()) {
        // Fresh directories for each case keep one case's files out of the next one's snapshots.
        TempDirectory old, target;
        const std::wstring configDir = old / L"Old.CFG";
        ASSERT_TRUE(CreateDirectories(configDir));
        ASSERT_TRUE(WriteFileText(configDir + L"\\cvsync.psf", "profile storage"));
        if (!c.tables.empty()) {
            ASSERT_TRUE(WriteFileBytes(configDir + L"\\tables.itb", c.tables));
        }
        // Taken once the old files are written and before the first DLL call, so the comparison
        // below covers both the parse and the upgrade.
        const TreeSnapshot before = SnapshotTree(old.path());

        GUID id{};
        // The preset text shows whether a refused parse wrote to the caller's buffer.
        wchar_t name[16] = L"keep";
        uint32_t length = 16;
        EXPECT_EQ(CU_E_OLD_CONFIGURATION, dll.ParseOldConfiguration(old.path().c_str(), L"Old", &id, name, &length))
            << c.what;
        EXPECT_EQ(std::wstring(L"keep"), name) << c.what;
        EXPECT_EQ(CU_E_OLD_CONFIGURATION,
                  dll.UpgradeConfiguration(old.path().c_str(), L"Old", target.path().c_str(), L"New"))
            << c.what;
        EXPECT_TRUE(SnapshotTree(target.path()).empty()) << c.what;
        EXPECT_EQ(before, SnapshotTree(old.path())) << c.what;
    }
}

} // namespace
