// The storage factory: where user areas and folder maps lie in normal and
// compatibility mode, and the loaded storages it hands out.
#include "configurationupgrade/storage/CStorageFactory.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CFolderDataStorageMap.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// {00000000-0000-0000-C000-000000000046}
constexpr GUID kIdentifier = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

} // namespace

// In normal mode the identifier's 32 hexadecimal digits name a subdirectory holding userarea.cfg;
// in compatibility mode an 8-digit name derived from the identifier names a file directly in the
// directory. The refusal at the end: 243 characters of directory, a separator, 32 digits, a
// separator and 12 for the file name make 289, more than MAX_PATH's 260, although the directory
// alone would fit.
TEST(StorageFactoryTest, PathRules)
{
    struct Case {
        const char* directory;
        bool compatibility;
        const char* expected;
    };
    // A separator at the end of the directory, backslash or slash, is kept and not doubled; one is
    // added only where none is present.
    const Case cases[] = {
        {"C:\\cfg", false, "C:\\cfg\\0000000000000000C000000000000046\\userarea.cfg"},
        {"C:\\cfg\\", false, "C:\\cfg\\0000000000000000C000000000000046\\userarea.cfg"},
        {"C:\\cfg", true, "C:\\cfg\\A9E2D0AD.cfg"},
        {"C:\\cfg\\", true, "C:\\cfg\\A9E2D0AD.cfg"},
        {"C:\\cfg/", true, "C:\\cfg/A9E2D0AD.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        std::string path;
        ASSERT_TRUE(cu::CStorageFactory::UserAreaPath(c.directory, kIdentifier, c.compatibility, path));
        EXPECT_EQ(c.expected, path);
    }
    std::string map;
    // The same subdirectory as the user area in normal mode, returned without a separator at its
    // end.
    ASSERT_TRUE(cu::CStorageFactory::FolderMapDirectory("C:\\cfg\\", kIdentifier, map));
    EXPECT_EQ("C:\\cfg\\0000000000000000C000000000000046", map);
    // A path beyond the platform's limit is refused.
    EXPECT_FALSE(cu::CStorageFactory::UserAreaPath("C:\\" + std::string(240, 'd'), kIdentifier, false, map));
}

TEST(StorageFactoryTest, UserAreaInNormalMode)
{
    cutest::TempDirectory dir;
    cu::CStorageFactory factory;
    ComPtr<cu::IUserDataStorage2> storage;
    // The second flag, behind the out pointer, is read-only; the first is compatibility mode.
    // GetAddressOf lets the ComPtr take over the reference the factory hands out, without adding
    // another.
    ASSERT_EQ(S_OK, factory.CreateUserDataStorage(dir.path().c_str(), &kIdentifier, false, storage.GetAddressOf(),
                                                  false));
    ASSERT_TRUE(storage);
    // The IUserDataStorage2 face, with exactly the caller's reference.
    void* face = nullptr;
    ASSERT_EQ(S_OK, storage->QueryInterface(cu::IID_IUserDataStorage2, &face));
    EXPECT_EQ(storage.Get(), face);
    // The query added one reference. Releasing it must leave 1, the caller's own; a higher number
    // would mean the factory kept or leaked one, and the object would not be destroyed.
    EXPECT_EQ(1u, storage->Release());
    // The storage comes already loaded, so it can be written at once, and the value is in the file
    // when the call returns.
    EXPECT_EQ(S_OK, storage->SetValue("Options", "PilotUserName", "Bob", 0));
    const std::wstring file = dir / L"0000000000000000C000000000000046\\userarea.cfg";
    EXPECT_EQ("CDataStorage Version 1.0,1,0,7,Options,0,13,PilotUserName,3,Bob,", cutest::ValueStreamOf(file));
    // Releases the writing object first, so the second one has to get its value from the file.
    storage.Reset();

    ComPtr<cu::IUserDataStorage2> reread;
    ASSERT_EQ(S_OK, factory.CreateUserDataStorage(dir.path().c_str(), &kIdentifier, false, reread.GetAddressOf(),
                                                  true));
    EXPECT_EQ("Bob", cutest::StorageValue(reread.Get(), "Options", "PilotUserName"));
}

TEST(StorageFactoryTest, ReadOnlyWithoutFileFailsButMakesTheDirectory)
{
    cutest::TempDirectory dir;
    const std::wstring withSlash = dir.path() + L"\\";
    cu::CStorageFactory factory;
    // Not null at the start, to prove that the factory clears the out pointer when it fails.
    cu::IUserDataStorage2* storage = reinterpret_cast<cu::IUserDataStorage2*>(1);
    // Read-only does not create the file, and the load's own code reaches the caller unchanged.
    // The separator at the end of the directory makes no difference here either.
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND,
              factory.CreateUserDataStorage(withSlash.c_str(), &kIdentifier, false, &storage, true));
    EXPECT_EQ(nullptr, storage);
    EXPECT_TRUE(cutest::DirectoryExists(dir / L"0000000000000000C000000000000046"));
    EXPECT_FALSE(cutest::FileExists(dir / L"0000000000000000C000000000000046\\userarea.cfg"));
}

TEST(StorageFactoryTest, UserAreaInCompatibilityMode)
{
    cutest::TempDirectory dir;
    // The name follows the compatibility rule checked in PathRules for the same identifier; under
    // another name the factory would not find this file.
    const std::wstring ini = dir / L"A9E2D0AD.cfg";
    ASSERT_TRUE(cutest::WriteFileText(ini, "[Default]\r\nUserName=Ann\r\n"));
    // Taken before the factory runs, so that whatever the load adds or changes in the directory
    // shows up in the comparison below.
    const cutest::TreeSnapshot before = cutest::SnapshotTree(dir.path());
    cu::CStorageFactory factory;
    ComPtr<cu::IUserDataStorage2> storage;
    ASSERT_EQ(S_OK, factory.CreateUserDataStorage(dir.path().c_str(), &kIdentifier, true, storage.GetAddressOf(),
                                                  false));
    char* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(S_OK, storage->GetDefaultValue("UserName", &data, &size));
    // The value is a block of the process heap that belongs to the caller. The owner frees it at
    // the end of the test, also when a later check fails.
    const cu::UniqueProcessHeapMemory owner(data);
    EXPECT_STREQ("Ann", data);
    // The INI file is untouched; the compound file beside it is new.
    cutest::TreeSnapshot after = cutest::SnapshotTree(dir.path());
    // erase returns the number of entries removed, so 1 proves that the compound file was made.
    // With it taken out, the rest must equal the first snapshot.
    EXPECT_EQ(1u, after.erase(L"A9E2D0ADcomp.cfg"));
    EXPECT_EQ(before, after);
}

TEST(StorageFactoryTest, MissingArgumentsAndFolderMap)
{
    cutest::TempDirectory dir;
    cu::CStorageFactory factory;
    cu::IUserDataStorage2* storage = nullptr;
    cu::IFolderDataStorageMap* map = nullptr;
    // Each call leaves out one argument and keeps the others valid, so each null is shown to be
    // refused by itself, both for user storages and for folder maps.
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, factory.CreateUserDataStorage(nullptr, &kIdentifier, false, &storage, false));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              factory.CreateUserDataStorage(dir.path().c_str(), nullptr, false, &storage, false));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              factory.CreateUserDataStorage(dir.path().c_str(), &kIdentifier, false, nullptr, false));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, factory.CreateFolderDataStorageMap(nullptr, &kIdentifier, &map));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, factory.CreateFolderDataStorageMap(dir.path().c_str(), nullptr, &map));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, factory.CreateFolderDataStorageMap(dir.path().c_str(), &kIdentifier, nullptr));

    // Creating a map succeeds although its directory does not exist. A separator at the end is
    // passed on purpose and must not show in the map's directory.
    ASSERT_EQ(S_OK, factory.CreateFolderDataStorageMap((dir.path() + L"\\").c_str(), &kIdentifier, &map));
    // The cast down relies on the factory making a CFolderDataStorageMap; the directory is not
    // available through the interface pointer used here.
    EXPECT_EQ(cu::WideToUtf8(dir / L"0000000000000000C000000000000046"),
              static_cast<cu::CFolderDataStorageMap*>(map)->MapDirectory());
    // The directory is made by the first folder storage, not by the factory.
    EXPECT_FALSE(cutest::DirectoryExists(dir / L"0000000000000000C000000000000046"));
    // Release returns 0, so the caller held the single reference and the map is gone afterwards.
    EXPECT_EQ(0u, map->Release());
}
