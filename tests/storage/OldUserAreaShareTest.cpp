// The old user areas read once for a stage: later opens answer what the first
// one read, each with a storage of its own, and a missing area stays missing.
#include "configurationupgrade/storage/OldUserAreaShare.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"
#include "tests/support/FileLinks.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;

namespace {

constexpr GUID kIdentifier = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr char kBob[] = "CDataStorage Version 1.0,1,0,7,Options,0,13,PilotUserName,3,Bob,";
constexpr char kAnn[] = "CDataStorage Version 1.0,1,0,7,Options,0,13,PilotUserName,3,Ann,";

std::string UserAreaFile(const cutest::TempDirectory& dir)
{
    std::string file;
    EXPECT_TRUE(cu::CStorageFactory::UserAreaPath(cu::WideToUtf8(dir.path()), kIdentifier, false, file));
    return file;
}

} // namespace

TEST(OldUserAreaShareTest, LaterOpensAnswerTheFirstReadEachWithAStorageOfItsOwn)
{
    cutest::TempDirectory dir;
    const std::string file = UserAreaFile(dir);
    ASSERT_TRUE(::CreateDirectoryW(cu::Utf8ToWide(cu::DirectoryOf(file)).c_str(), nullptr));
    ASSERT_TRUE(cutest::WriteValueStreamFile(cu::Utf8ToWide(file), kBob));
    {
        cu::OldUserAreaShare share;
        EXPECT_EQ(&share, cu::OldUserAreaShare::Current());
        ComPtr<cu::IUserDataStorage2> first;
        ASSERT_EQ(S_OK, share.Open(dir.path(), file, first.GetAddressOf()));
        // The old area is only read: a run cannot change it, in memory or in the file.
        EXPECT_EQ(cu::CU_STG_E_ACCESSDENIED, first->SetValue("Options", "PilotUserName", "Eve", 0));
        // The later open answers the first read, not the file.
        ASSERT_TRUE(cutest::WriteValueStreamFile(cu::Utf8ToWide(file), kAnn));
        ComPtr<cu::IUserDataStorage2> second;
        ASSERT_EQ(S_OK, share.Open(dir.path(), file, second.GetAddressOf()));
        EXPECT_NE(first.Get(), second.Get());
        EXPECT_EQ("Bob", cutest::StorageValue(second.Get(), "Options", "PilotUserName"));
    }
    EXPECT_EQ(nullptr, cu::OldUserAreaShare::Current());
    // Without a share the file is read afresh.
    ComPtr<cu::IUserDataStorage2> fresh;
    cu::CStorageFactory factory;
    ASSERT_EQ(S_OK, factory.CreateUserDataStorage(dir.path().c_str(), &kIdentifier, false, fresh.GetAddressOf(), true));
    EXPECT_EQ("Ann", cutest::StorageValue(fresh.Get(), "Options", "PilotUserName"));
}

TEST(OldUserAreaShareTest, MissingAreaStaysMissingAndNothingIsMade)
{
    cutest::TempDirectory dir;
    const std::string file = UserAreaFile(dir);
    cu::OldUserAreaShare share;
    for (int open = 0; open < 2; ++open) {
        ComPtr<cu::IUserDataStorage2> storage;
        EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, share.Open(dir.path(), file, storage.GetAddressOf()));
        EXPECT_FALSE(storage);
    }
    EXPECT_FALSE(cutest::DirectoryExists(cu::Utf8ToWide(cu::DirectoryOf(file))));
}

TEST(OldUserAreaShareTest, AnAreaThatIsALinkIsNotReadAndNamedOnce)
{
    cutest::TempDirectory dir, elsewhere;
    const std::string file = UserAreaFile(dir);
    ASSERT_TRUE(::CreateDirectoryW(cu::Utf8ToWide(cu::DirectoryOf(file)).c_str(), nullptr));
    ASSERT_TRUE(cutest::WriteValueStreamFile(elsewhere / L"userarea.cfg", kBob));
    cutest::ScopedLink link(cu::Utf8ToWide(file), elsewhere / L"userarea.cfg", false);
    if (!link.made()) {
        GTEST_SKIP() << "no links on this platform";
    }
    cu::ClearUpgradeWarnings();
    cu::OldUserAreaShare share;
    for (int open = 0; open < 2; ++open) {
        ComPtr<cu::IUserDataStorage2> storage;
        EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, share.Open(dir.path(), file, storage.GetAddressOf()));
        EXPECT_FALSE(storage);
    }
    EXPECT_EQ(1u, cu::TakeUpgradeWarnings().size());
}
