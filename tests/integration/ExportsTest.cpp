// The real configurationupgrade.dll, loaded with LoadLibraryW, driven through
// its five exports.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Each callback adds two entries, the code and then its detail. The list is global because the
// callback is a plain function pointer with no context argument, so a test has to clear it before
// use.
std::vector<uint32_t> g_progress;
void __cdecl RecordProgress(uint32_t code, uint32_t detail)
{
    g_progress.push_back(code);
    g_progress.push_back(detail);
}

// The working directory the recording engine was opened on ("Open CVDATA <dir> <language>").
std::wstring WorkingDirectoryOf(const RegisteredProduct& product)
{
    // Takes the last matching line of the engine's log and drops the 12 characters of "Open CVDATA
    // ". The language is cut off at the last space, since the directory may hold spaces itself:
    // "Open CVDATA C:\a b 1033" gives "C:\a b". Without a matching line the result is empty.
    const std::vector<uint8_t> bytes = ReadFileBytes(product.directory() + L"\\engine-calls.log");
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.rfind("Open CVDATA ", 0) == 0) last = line;
    }
    if (last.empty()) return L"";
    last = last.substr(12);
    return Utf8ToWide(last.substr(0, last.rfind(' ')));
}

} // namespace

TEST(Exports, TheDllExportsTheFiveFunctions)
{
    UpgradeDll dll;
    ASSERT_NE(nullptr, dll.module());
    EXPECT_TRUE(dll.loaded());
}

TEST(Exports, ArgumentsAreChecked)
{
    UpgradeDll dll;
    ASSERT_TRUE(dll.loaded());
    const GUID product = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const uint32_t ids[1] = {3};
    // Each call in this test that expects a refusal has exactly one bad argument, so the result
    // can be put down to that argument. Here they are the null product, the count of 0 and the
    // null id array.
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.UpgradeInitialize(nullptr, 1, ids, 1033));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.UpgradeInitialize(&product, 0, ids, 1033));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.UpgradeInitialize(&product, 1, nullptr, 1033));
    GUID id{};
    wchar_t name[8];
    uint32_t length = 8;
    // "d" and "p" name no configuration, yet the expected result is the one for arguments, not
    // CU_E_OLD_CONFIGURATION: arguments are checked before the directories are looked at.
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.ParseOldConfiguration(nullptr, L"p", &id, name, &length));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.ParseOldConfiguration(L"d", L"p", nullptr, name, &length));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.ParseOldConfiguration(L"d", L"p", &id, nullptr, &length));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.ParseOldConfiguration(L"d", L"p", &id, name, nullptr));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.UpgradeConfiguration(L"d", nullptr, L"d", L"p"));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.UpgradeConfiguration(L"d", L"p", L"d", nullptr));
    // A null callback is accepted, and uninitializing succeeds although no UpgradeInitialize has
    // succeeded before it.
    EXPECT_EQ(CU_S_OK, dll.SetUpgradeProgress(nullptr));
    EXPECT_EQ(CU_S_OK, dll.UpgradeUninitialize());
}

TEST(Exports, AMissingOldConfigurationIsRefusedAndNothingIsCreated)
{
    UpgradeDll dll;
    ASSERT_TRUE(dll.loaded());
    TempDirectory old, target;
    GUID id{};
    wchar_t name[8] = L"keep";
    uint32_t length = 8;
    // Neither call follows an UpgradeInitialize; the missing profile must still be the cause that
    // is reported.
    EXPECT_EQ(CU_E_OLD_CONFIGURATION, dll.ParseOldConfiguration(old.path().c_str(), L"Missing", &id, name, &length));
    EXPECT_EQ(CU_E_OLD_CONFIGURATION,
              dll.UpgradeConfiguration(old.path().c_str(), L"Missing", target.path().c_str(), L"New"));
    EXPECT_TRUE(SnapshotTree(target.path()).empty());
    EXPECT_TRUE(SnapshotTree(old.path()).empty());
}

TEST(Exports, InitializeBuildsTheWorkingConfigurationAndUninitializeRemovesIt)
{
    UpgradeDll dll;
    ASSERT_TRUE(dll.loaded());
    RegisteredProduct product;
    ASSERT_TRUE(product.Install(L"recordingengine.dll", L"cvsyncEx.dll"));
    WriteFileText(product.directory() + L"\\engine-answers.ini", "[Answers]\r\nProgress=5\r\n");

    // The list outlives a single test, so entries left in it would spoil the check for emptiness
    // below.
    g_progress.clear();
    dll.SetUpgradeProgress(&RecordProgress);
    const uint32_t ids[2] = {0, 33};
    EXPECT_EQ(CU_S_OK, dll.UpgradeInitialize(&product.id(), 2, ids, 1033));
    // The callback registered before UpgradeInitialize was cleared by it.
    EXPECT_TRUE(g_progress.empty());
    const std::wstring working = WorkingDirectoryOf(product);
    // An empty path must stop the test here, because the later check that the directory is gone
    // would hold for it without proving anything.
    ASSERT_FALSE(working.empty());
    EXPECT_TRUE(DirectoryExists(working + L"\\CVDATA.CFG"));

    EXPECT_EQ(CU_S_OK, dll.UpgradeUninitialize());
    EXPECT_FALSE(DirectoryExists(working));

    // Without a registered product the engine cannot be loaded.
    product.Unregister();
    // The arguments are those that succeeded above, so only the missing registration can cause the
    // refusal. Uninitializing after this failed start must succeed as well.
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, dll.UpgradeInitialize(&product.id(), 2, ids, 1033));
    EXPECT_EQ(CU_S_OK, dll.UpgradeUninitialize());
}
