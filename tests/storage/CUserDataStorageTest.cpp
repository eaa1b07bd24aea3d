// The user and folder storages: which face answers which interface, one
// reference count shared by all faces, and every slot reaching the one
// data storage behind them.
#include "configurationupgrade/storage/CFolderDataStorage.h"
#include "configurationupgrade/storage/CUserDataStorage2.h"

#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <gtest/gtest.h>

namespace {

// The base class is only ever created through a derived class.
class PlainUserStorage : public cu::CUserDataStorage {
public:
    // The flag is optional: with the default null pointer the object can be used where nobody
    // watches its end.
    explicit PlainUserStorage(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~PlainUserStorage() override
    {
        // Set from the destructor, so a test can see the exact Release that destroys the object.
        // The flag must outlive the object.
        if (destroyed_ != nullptr) *destroyed_ = true;
    }

private:
    bool* destroyed_;
};

class TrackedUserStorage2 : public cu::CUserDataStorage2 {
public:
    // Unlike the plain variant above, the pointer is required: the destructor writes through it
    // unchecked.
    explicit TrackedUserStorage2(bool* destroyed) : destroyed_(destroyed) {}
    ~TrackedUserStorage2() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

class TrackedFolderStorage : public cu::CFolderDataStorage {
public:
    // Same contract as the other tracked class, for the folder storage.
    explicit TrackedFolderStorage(bool* destroyed) : destroyed_(destroyed) {}
    ~TrackedFolderStorage() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// What QueryInterface answered for iid: the face's address, or null with the code.
void* Answer(IUnknown* object, const GUID& iid, HRESULT& hr)
{
    // Starts off as a wrong address, so a refusal that fails to store null would show up in the
    // comparison.
    void* face = reinterpret_cast<void*>(1);
    hr = object->QueryInterface(iid, &face);
    // The reference is given back at once, so the result serves for comparing addresses. The
    // caller must hold a reference of its own, or this Release would destroy the object.
    if (SUCCEEDED(hr)) static_cast<IUnknown*>(face)->Release();
    return face;
}

} // namespace

// Which face each class answers for each identifier.
TEST(UserDataStorageTest, QueryInterfaceTablesOfTheThreeClasses)
{
    // The values double as indexes into Object::faces, so the order here and the order of the
    // initializers below must match. None is 0, where each faces array holds null, the pointer
    // expected after a refusal.
    enum Face { None, Primary, User, User2, Folder };
    struct Row {
        const char* name;
        const GUID* iid;
        Face user;    // CUserDataStorage
        Face user2;   // CUserDataStorage2
        Face folder;  // CFolderDataStorage
    };
    // IUnknown gives each class its own outermost face. CUserDataStorage2 still answers
    // IUserDataStorage with the older face, and CFolderDataStorage refuses both user interfaces
    // although it has the same base. IDataStorage2 gives the primary face on the base class alone;
    // the derived classes answer with their own.
    const Row table[] = {
        {"IUnknown", &IID_IUnknown, User, User2, Folder},
        {"IUserDataStorage", &cu::IID_IUserDataStorage, User, User, None},
        {"IUserDataStorage2", &cu::IID_IUserDataStorage2, None, User2, None},
        {"IFolderDataStorage", &cu::IID_IFolderDataStorage, None, None, Folder},
        {"IDataStorage", &cu::IID_IDataStorage, User, User2, Folder},
        {"IDataStorage2", &cu::IID_IDataStorage2, Primary, User2, Folder},
        {"IFolder", &cu::IID_IFolder, None, None, None},
    };
    auto* user = new PlainUserStorage();
    auto* user2 = new cu::CUserDataStorage2();
    auto* folder = new cu::CFolderDataStorage();
    struct Object {
        const char* name;
        cu::CUserDataStorage* storage;
        void* faces[5];
    };
    // The cast goes through CDataStorage first to select the IDataStorage2 that belongs to that
    // base. The faces lie at different addresses within one object, which is what lets the table
    // tell them apart.
    const Object objects[] = {
        {"CUserDataStorage", user,
         {nullptr, static_cast<cu::IDataStorage2*>(static_cast<cu::CDataStorage*>(user)),
          static_cast<cu::IUserDataStorage*>(user), nullptr, nullptr}},
        {"CUserDataStorage2", user2,
         {nullptr, static_cast<cu::IDataStorage2*>(static_cast<cu::CDataStorage*>(user2)),
          static_cast<cu::IUserDataStorage*>(user2), user2->UserFace2(), nullptr}},
        {"CFolderDataStorage", folder,
         {nullptr, static_cast<cu::IDataStorage2*>(static_cast<cu::CDataStorage*>(folder)),
          static_cast<cu::IUserDataStorage*>(folder), nullptr, folder->FolderFace()}},
    };
    for (size_t o = 0; o < 3; ++o) {
        const Object& object = objects[o];
        // The object starts with a count of 0. Without this reference the Release inside Answer
        // would take the count from 1 back to 0 and destroy the object after the first row.
        object.storage->AddRef();
        for (const Row& row : table) {
            SCOPED_TRACE(std::string(object.name) + " asked for " + row.name);
            // The position in objects selects the column of the table, so both have to keep the
            // same order of classes.
            const Face expected = o == 0 ? row.user : o == 1 ? row.user2 : row.folder;
            HRESULT hr = S_OK;
            EXPECT_EQ(object.faces[expected], Answer(static_cast<cu::IUserDataStorage*>(object.storage), *row.iid, hr));
            EXPECT_EQ(expected != None ? S_OK : E_NOINTERFACE, hr);
        }
        // Ending at 0 proves that the queries left no reference behind, and it destroys the
        // object.
        EXPECT_EQ(0u, static_cast<cu::IUserDataStorage*>(object.storage)->Release());
    }
}

TEST(UserDataStorageTest, EveryFaceAnswersTheSameTableFromAnyFace)
{
    // Asking through the user face or the primary face gives the same answers.
    auto* user2 = new cu::CUserDataStorage2();
    user2->AddRef();
    // Two pointers to one object at different addresses. A query must not depend on which of them
    // it came in through.
    IUnknown* viaUser = static_cast<cu::IUserDataStorage*>(user2);
    IUnknown* viaPrimary = static_cast<cu::IDataStorage2*>(static_cast<cu::CDataStorage*>(user2));
    for (const GUID* iid : {&IID_IUnknown, &cu::IID_IUserDataStorage, &cu::IID_IUserDataStorage2,
                            &cu::IID_IDataStorage, &cu::IID_IDataStorage2, &cu::IID_IFolderDataStorage}) {
        HRESULT a = S_OK, b = S_OK;
        // Compares the answers with each other, not with the table; the preceding test ties them
        // to the expected faces.
        EXPECT_EQ(Answer(viaUser, *iid, a), Answer(viaPrimary, *iid, b));
        EXPECT_EQ(a, b);
    }
    user2->Release();
}

// The count in order: AddRef 1, the user face 2, the two IUnknown queries 3 and 4, AddRef 5. The
// releases then go down through different pointers to 0. A count kept per face would break the
// numbers at the first query.
TEST(UserDataStorageTest, AllFacesShareOneReferenceCount)
{
    bool destroyed = false;
    auto* user2 = new TrackedUserStorage2(&destroyed);
    EXPECT_EQ(1u, user2->UserFace2()->AddRef());
    void* user = nullptr;
    ASSERT_EQ(S_OK, user2->UserFace2()->QueryInterface(cu::IID_IUserDataStorage, &user));
    void* unknown1 = nullptr;
    void* unknown2 = nullptr;
    ASSERT_EQ(S_OK, static_cast<IUnknown*>(user)->QueryInterface(IID_IUnknown, &unknown1));
    ASSERT_EQ(S_OK, static_cast<IUnknown*>(user)->QueryInterface(IID_IUnknown, &unknown2));
    // COM requires that repeated queries for IUnknown give the same pointer, because clients
    // compare it to decide whether two interfaces belong to one object.
    EXPECT_EQ(unknown1, unknown2);
    EXPECT_EQ(5u, static_cast<cu::IUserDataStorage*>(user)->AddRef());
    EXPECT_EQ(4u, static_cast<IUnknown*>(unknown1)->Release());
    EXPECT_EQ(3u, static_cast<IUnknown*>(unknown2)->Release());
    EXPECT_EQ(2u, static_cast<cu::IUserDataStorage*>(user)->Release());
    EXPECT_EQ(1u, static_cast<cu::IUserDataStorage*>(user)->Release());
    // One reference is still out, so the object must live on although the user face has given back
    // all of its own.
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(0u, user2->UserFace2()->Release());
    EXPECT_TRUE(destroyed);

    bool folderDestroyed = false;
    auto* folder = new TrackedFolderStorage(&folderDestroyed);
    folder->FolderFace()->AddRef();
    void* primary = nullptr;
    ASSERT_EQ(S_OK, folder->FolderFace()->QueryInterface(cu::IID_IDataStorage2, &primary));
    // Gives up the first reference while the primary face still holds one. The object must survive
    // this and be destroyed by the Release through the other face.
    folder->FolderFace()->Release();
    EXPECT_FALSE(folderDestroyed);
    static_cast<IUnknown*>(primary)->Release();
    EXPECT_TRUE(folderDestroyed);

    bool baseDestroyed = false;
    auto* plain = new PlainUserStorage(&baseDestroyed);
    plain->AddRef();
    // The last Release comes through a face other than the one AddRef was called on, and it must
    // still run the destructor of the most derived class.
    static_cast<cu::IUserDataStorage*>(plain)->Release();
    EXPECT_TRUE(baseDestroyed);
}

TEST(UserDataStorageTest, EverySlotOfEveryFaceReachesTheSameValues)
{
    cutest::TempDirectory dir;
    auto* user2 = new cu::CUserDataStorage2();
    user2->AddRef();
    // Load is called on the class itself; both interface pointers below then see the loaded state
    // without any further step.
    ASSERT_EQ(S_OK, user2->Load(cu::WideToUtf8(dir / L"u.cfg").c_str(), false, false));
    cu::IUserDataStorage* user = static_cast<cu::IUserDataStorage*>(user2);
    cu::IUserDataStorage2* face2 = user2->UserFace2();

    // Each value is written through one face and read through another, so a slot that led to
    // separate data would be noticed. The name goes in through the user face and comes back
    // through the second one.
    EXPECT_EQ(S_OK, user->SetDefaultValue("name", "Ann", 4));
    EXPECT_EQ(S_OK, user->SetDefaultInt("count", 3));
    EXPECT_EQ("Ann", cutest::StorageValue(face2, "", "name"));
    int32_t value = 0;
    EXPECT_EQ(S_OK, face2->GetDefaultInt("count", &value));
    EXPECT_EQ(3, value);
    EXPECT_EQ(S_OK, face2->SetInt("S", "n", 9));
    // Read through the class after the write through face2, the third way to the same entry.
    EXPECT_EQ(S_OK, user2->GetInt("S", "n", &value));
    EXPECT_EQ(9, value);
    char* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(S_OK, user->GetDefaultValue("name", &data, &size));
    const cu::UniqueProcessHeapMemory owner(data);
    EXPECT_STREQ("Ann", data);
    IStorage* root = nullptr;
    ASSERT_EQ(S_OK, face2->GetStorage(&root));
    // The root must be released before Compact and before the file is read below, because it keeps
    // the file open exclusively.
    root->Release();
    EXPECT_EQ(S_OK, face2->Compact());
    // Section "" has index 0 and S index 1. Within "" the key count comes before name in byte
    // order, although name was set first, and the integers 3 and 9 are stored as one-character
    // texts. Compaction has left all of this unchanged.
    EXPECT_EQ("CDataStorage Version 1.0,2,0,0,,1,1,S,0,5,count,1,3,0,4,name,3,Ann,1,1,n,1,9,",
              cutest::ValueStreamOf(dir / L"u.cfg"));
    user2->Release();
}
