// The folder storage map: one storage per folder number, the folder area
// files it creates, and the carry-over of folder area files of the older
// layout through the old connector identity table.
#include "configurationupgrade/storage/CFolderDataStorageMap.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/OldConnectorIdentityTable.h"
#include "configurationupgrade/storage/OldConnectorIds.h"
#include "configurationupgrade/storage/CFolderDataStorage.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// The installed Outlook connector; conn_install.cfg holds it in lower case.
constexpr const char* kInstalledOutlookHex = "6B29FC40CA471067B31D00DD010662DA";

// Each test gets its own temporary directory holding conn_install.cfg and a P.CFG directory. Tests
// write files of the older layout under P.CFG first, then build a map and read through it, because
// the map looks at the disk when a folder is asked for.
class FolderMapTest : public ::testing::Test {
protected:
    FolderMapTest()
    {
        const std::wstring installed = dir_ / L"conn_install.cfg";
        cutest::WriteFileText(installed,
                              "[MS Outlook Connector]\r\nOutlookBridge.fil={6b29fc40-ca47-1067-b31d-00dd010662da}\r\n");
        // The table is assigned in the body rather than in an initializer list because it is built
        // from conn_install.cfg, which the lines above have just written.
        identities_ = cu::OldConnectorIdentityTable(cu::WideToUtf8(installed));
        config_ = dir_ / L"P.CFG";
        cutest::CreateDirectories(config_);
    }

    // Each call gives a fresh map with an empty cache over the same directory. The object starts
    // with no references, so the ComPtr built from the raw pointer takes the first one and its
    // release destroys the map.
    ComPtr<cu::CFolderDataStorageMap> NewMap()
    {
        return ComPtr<cu::CFolderDataStorageMap>(
            new cu::CFolderDataStorageMap(cu::WideToUtf8(config_ + L"\\" + cu::Utf8ToWide(kInstalledOutlookHex)),
                                          identities_));
    }

    // An older layout's folder area file holding one value.
    void WriteOlder(const char* olderId, uint32_t folder, const std::string& value)
    {
        // The older file lies in a sibling of the map's own directory, named after the older
        // connector id, under the same fldarea_ file name.
        const std::wstring directory = config_ + L"\\" + cu::Utf8ToWide(olderId);
        cutest::CreateDirectories(directory);
        // Each name and value is preceded by its length, so the length has to be computed from the
        // value: "group4" ends the stream as "6,origin,6,group4,".
        const std::string stream = "CDataStorage Version 1.0,1,0,1,F,0,6,origin," + std::to_string(value.size()) +
                                   "," + value + ",";
        // A failed ASSERT leaves only this helper, not the calling test, and it requires the
        // helper to return void.
        ASSERT_TRUE(cutest::WriteValueStreamFile(directory + L"\\fldarea_" + std::to_wstring(folder) + L".cfg", stream));
    }

    // The path the map is expected to use: folder 7 gives fldarea_7.cfg in the directory named by
    // the installed connector's 32 hex digits.
    std::wstring NewFile(uint32_t folder) const
    {
        return config_ + L"\\" + cu::Utf8ToWide(kInstalledOutlookHex) + L"\\fldarea_" + std::to_wstring(folder) +
               L".cfg";
    }

    // Declared first, so it exists before the other members and is destroyed after them.
    cutest::TempDirectory dir_;
    cu::OldConnectorIdentityTable identities_;
    std::wstring config_;
};

} // namespace

TEST_F(FolderMapTest, SameStorageForTheSameFolderAndFileCreatedOnce)
{
    auto map = NewMap();
    ComPtr<cu::IDataStorage2> first;
    ComPtr<cu::IDataStorage2> second;
    // Asking for a folder is enough to create its file; no value has to be set first.
    ASSERT_EQ(S_OK, map->GetFolderStorage(7, first.GetAddressOf()));
    EXPECT_TRUE(cutest::FileExists(NewFile(7)));
    // The new file exists but carries an empty value stream, without even the version header that
    // appears after the first change.
    EXPECT_EQ("", cutest::ValueStreamOf(NewFile(7)));
    ASSERT_EQ(S_OK, map->GetFolderStorage(7, second.GetAddressOf()));
    // The same pointer, not just equal content: two callers of one folder share one storage and
    // see each other's changes.
    EXPECT_EQ(first.Get(), second.Get());
    // The storage answers as a folder storage, through the face handed out.
    void* face = nullptr;
    ASSERT_EQ(S_OK, first->QueryInterface(cu::IID_IFolderDataStorage, &face));
    EXPECT_EQ(first.Get(), face);
    // The successful QueryInterface added a reference, which has to be given back here. The
    // failing one below adds none.
    static_cast<IUnknown*>(face)->Release();
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(cu::IID_IUserDataStorage, &face));

    ComPtr<cu::IDataStorage2> other;
    ASSERT_EQ(S_OK, map->GetFolderStorage(8, other.GetAddressOf()));
    EXPECT_NE(first.Get(), other.Get());
    // A value set for folder 7 must not show up in folder 8; the storages share neither memory nor
    // file.
    EXPECT_EQ(S_OK, first->SetValue("F", "k", "v", 0));
    EXPECT_EQ("<missing>", cutest::StorageValue(other.Get(), "F", "k"));
}

TEST_F(FolderMapTest, CarriesOverTheOlderFileInGroupOrderWithoutOverwriting)
{
    // Groups are consulted 1, 2, 5, 4, 3, 6, 7: group 4's file wins over group 3's and 7's.
    WriteOlder(cu::OLDID_3_OUTLOOK, 5, "group3");
    // For folder 5, groups 1, 2 and 5 have no file, so the search reaches group 4 and stops before
    // groups 3 and 7. The writing order here is deliberately not the search order.
    WriteOlder(cu::OLDID_4_OUTLOOK, 5, "group4");
    WriteOlder(cu::OLDID_7_OUTLOOK, 5, "group7");
    // Folder 6 has a file in the last group only, so it is found only if the search runs through
    // the whole order.
    WriteOlder(cu::OLDID_7_OUTLOOK, 6, "only7");
    // Group 1 is consulted first, so this file would win for folder 9 if the map's own directory
    // held none.
    WriteOlder(cu::OLDID_1_OUTLOOK, 9, "group1");
    // Taken after the older files are written and before the map exists, so that it records
    // exactly what the carry-over must leave alone.
    const cutest::TreeSnapshot older = cutest::SnapshotTree(config_);

    auto map = NewMap();
    ComPtr<cu::IDataStorage2> storage;
    ASSERT_EQ(S_OK, map->GetFolderStorage(5, storage.GetAddressOf()));
    EXPECT_EQ("group4", cutest::StorageValue(storage.Get(), "F", "origin"));
    // GetAddressOf does not release what the pointer holds, so it is emptied before each reuse;
    // otherwise the previous storage would leak.
    storage.Reset();
    ASSERT_EQ(S_OK, map->GetFolderStorage(6, storage.GetAddressOf()));
    EXPECT_EQ("only7", cutest::StorageValue(storage.Get(), "F", "origin"));

    // A file already in the map directory is used as it is.
    const std::wstring existing = NewFile(9);
    // Written before folder 9 is first asked for. Once the map has cached a storage, a file placed
    // here would no longer be what decides the result.
    ASSERT_TRUE(cutest::WriteValueStreamFile(existing, "CDataStorage Version 1.0,1,0,1,F,0,6,origin,3,new,"));
    storage.Reset();
    ASSERT_EQ(S_OK, map->GetFolderStorage(9, storage.GetAddressOf()));
    EXPECT_EQ("new", cutest::StorageValue(storage.Get(), "F", "origin"));

    // The older files stay as they were.
    cutest::TreeSnapshot now = cutest::SnapshotTree(config_);
    // Only the older entries are compared, since the map has added files of its own in the
    // meantime. The count is asserted first because at() throws for a missing key.
    for (const auto& entry : older) {
        ASSERT_EQ(1u, now.count(entry.first));
        EXPECT_EQ(entry.second, now.at(entry.first));
    }
}

TEST_F(FolderMapTest, UnknownConnectorGetsANewEmptyFolderArea)
{
    WriteOlder(cu::OLDID_1_OUTLOOK, 3, "older");
    // The directory name is an id that conn_install.cfg does not list, so no older ids belong to
    // it, and group 1's file for folder 3 is not taken over although it lies beside it.
    ComPtr<cu::CFolderDataStorageMap> map(
        new cu::CFolderDataStorageMap(cu::WideToUtf8(config_ + L"\\00000000000000000000000000000001"), identities_));
    ComPtr<cu::IDataStorage2> storage;
    ASSERT_EQ(S_OK, map->GetFolderStorage(3, storage.GetAddressOf()));
    EXPECT_EQ("<missing>", cutest::StorageValue(storage.Get(), "F", "origin"));
}

TEST_F(FolderMapTest, KeepsItsCacheWhenAFileGoesMissing)
{
    auto map = NewMap();
    ComPtr<cu::IDataStorage2> first;
    ASSERT_EQ(S_OK, map->GetFolderStorage(7, first.GetAddressOf()));
    // The delete must succeed while the storage is alive, so the storage may not keep its file
    // open in a way that forbids deletion.
    ASSERT_TRUE(::DeleteFileW(NewFile(7).c_str()));
    ComPtr<cu::IDataStorage2> again;
    ASSERT_EQ(S_OK, map->GetFolderStorage(7, again.GetAddressOf()));
    // The cached storage is returned without looking for its file again, so the missing file
    // neither causes an error nor a second storage.
    EXPECT_EQ(first.Get(), again.Get());
    // The next change writes the file again.
    EXPECT_EQ(S_OK, again->SetValue("F", "k", "v", 0));
    EXPECT_EQ("CDataStorage Version 1.0,1,0,1,F,0,1,k,1,v,", cutest::ValueStreamOf(NewFile(7)));
}

TEST_F(FolderMapTest, FailuresAndInterfaces)
{
    // More than the last directory level is missing here, and the map does not build the whole
    // chain; the request fails instead.
    ComPtr<cu::CFolderDataStorageMap> deep(
        new cu::CFolderDataStorageMap(cu::WideToUtf8(dir_ / L"no\\such\\dir"), identities_));
    // A non-null junk value, so that the check for null below proves that the failing call cleared
    // the out pointer.
    cu::IDataStorage2* storage = reinterpret_cast<cu::IDataStorage2*>(1);
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, deep->GetFolderStorage(1, &storage));
    EXPECT_EQ(nullptr, storage);
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, deep->GetFolderStorage(1, nullptr));

    auto map = NewMap();
    // All three ids must yield the same face. For IUnknown this is also the COM identity rule: one
    // object always answers with one pointer.
    for (const GUID* iid : {&IID_IUnknown, &cu::IID_IFolderDataStorageMap, &cu::IID_IFolderDataStorageMapAlt}) {
        void* face = nullptr;
        ASSERT_EQ(S_OK, map->QueryInterface(*iid, &face));
        EXPECT_EQ(static_cast<cu::IFolderDataStorageMap*>(map.Get()), face);
        static_cast<IUnknown*>(face)->Release();
    }
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, map->QueryInterface(cu::IID_IDataStorage2, &face));
    EXPECT_EQ(nullptr, face);
}

TEST_F(FolderMapTest, StoragesOutliveTheMap)
{
    // Raw pointers are used so that the counts returned by AddRef and Release can be checked at
    // each step.
    auto* map = new cu::CFolderDataStorageMap(cu::WideToUtf8(config_ + L"\\X"), identities_);
    map->AddRef();
    cu::IDataStorage2* storage = nullptr;
    ASSERT_EQ(S_OK, map->GetFolderStorage(1, &storage));
    // The map's cache holds one reference, the caller another.
    EXPECT_EQ(3u, storage->AddRef());
    EXPECT_EQ(2u, storage->Release());
    // The last release destroys the map and with it the cache's reference, taking the storage from
    // 2 to 1.
    EXPECT_EQ(0u, map->Release());
    // The storage must still work, and write its file, when only the caller's reference is left,
    // so it may not depend on the map.
    EXPECT_EQ(S_OK, storage->SetValue("F", "k", "v", 0));
    EXPECT_EQ(0u, storage->Release());
}
