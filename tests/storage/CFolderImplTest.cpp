// The folder description handed between the upgrade manager and a handler.
#include "configurationupgrade/storage/CFolderImpl.h"

#include "configurationupgrade/ResultCodes.h"

#include <gtest/gtest.h>

namespace {

// Fetches the name the way a caller must: the text is allocated by the callee and owned by the
// caller, who copies it and then frees it with CoTaskMemFree.
std::string NameOf(cu::IFolder* folder, uint32_t* sizeOut = nullptr)
{
    char* name = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(S_OK, folder->GetFolderName(&name, &size));
    std::string text = name;
    ::CoTaskMemFree(name);
    if (sizeOut != nullptr) *sizeOut = size;
    return text;
}

} // namespace

TEST(FolderImplTest, TakesTheRecordsFields)
{
    cu::FolderRecordFields record;
    record.name = "Inbox";
    // Only the leading digits count as the folder number; the text from the semicolon on is
    // ignored, giving 42.
    record.folderIdText = "42;x";
    // Wider than the byte that holds the flag: 0x1FF keeps its low eight bits and reads back as
    // 0xFF.
    record.flag = 0x1FF;
    record.folderValue = 7;
    record.folderValueExtension = 9;
    auto* folder = new cu::CFolderImpl(&record, 1234);
    folder->AddRef();
    uint32_t number = 0, data = 0, value = 0, size = 0;
    uint8_t flag = 0;
    EXPECT_EQ(S_OK, folder->GetFolderId(&number));
    EXPECT_EQ(42u, number);
    EXPECT_EQ(S_OK, folder->GetFolderFlag(&flag));
    EXPECT_EQ(0xFF, flag);
    EXPECT_EQ(S_OK, folder->GetFolderData(&data));
    EXPECT_EQ(1234u, data);
    EXPECT_EQ(S_OK, folder->GetFolderValue(&value));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(9u, folder->FolderValueExtension());
    EXPECT_EQ("Inbox", NameOf(folder, &size));
    // The size includes the terminating null: five characters of "Inbox" plus one.
    EXPECT_EQ(6u, size);

    // Setting the value clears its extension; the flag keeps its low byte only.
    EXPECT_EQ(S_OK, folder->SetFolderValue(11));
    EXPECT_EQ(11u, folder->FolderValue());
    EXPECT_EQ(0u, folder->FolderValueExtension());
    EXPECT_EQ(S_OK, folder->SetFolderFlag(3));
    EXPECT_EQ(3, folder->Flag());
    // A null name is accepted and changes nothing, whatever length is passed with it.
    EXPECT_EQ(S_OK, folder->SetFolderName(99, nullptr));
    EXPECT_EQ("Inbox", NameOf(folder));
    // The length does not limit the text: with 0 the whole of "Sent" is still taken, up to its
    // null.
    EXPECT_EQ(S_OK, folder->SetFolderName(0, "Sent"));
    EXPECT_EQ("Sent", NameOf(folder));
    EXPECT_EQ(S_OK, folder->SetFolderId(5));
    EXPECT_EQ(S_OK, folder->SetFolderData(6));
    EXPECT_EQ(S_OK, folder->GetFolderId(&number));
    EXPECT_EQ(S_OK, folder->GetFolderData(&data));
    EXPECT_EQ(5u, number);
    EXPECT_EQ(6u, data);
    folder->Release();
}

TEST(FolderImplTest, EmptyFolderAndRecordWithoutTexts)
{
    // Without a record, the folder starts with an empty name and number 0 instead of failing.
    auto* empty = new cu::CFolderImpl(nullptr, 0);
    empty->AddRef();
    uint32_t size = 0;
    EXPECT_EQ("", NameOf(empty, &size));
    // Even an empty name is a real allocation of one byte, the terminating null, so the caller has
    // to free it too.
    EXPECT_EQ(1u, size);
    // Starts at 1 so that the 0 expected below proves that the call wrote it.
    uint32_t number = 1;
    EXPECT_EQ(S_OK, empty->GetFolderId(&number));
    EXPECT_EQ(0u, number);
    // The size is optional.
    char* name = nullptr;
    EXPECT_EQ(S_OK, empty->GetFolderName(&name, nullptr));
    EXPECT_STREQ("", name);
    ::CoTaskMemFree(name);
    empty->Release();

    // The texts stay unset while the flag is given, so missing texts must fall back to an empty
    // name and number 0 without dropping the other fields.
    cu::FolderRecordFields noTexts;
    noTexts.flag = 2;
    auto* folder = new cu::CFolderImpl(&noTexts, 0);
    folder->AddRef();
    EXPECT_EQ("", NameOf(folder));
    EXPECT_EQ(S_OK, folder->GetFolderId(&number));
    EXPECT_EQ(0u, number);
    EXPECT_EQ(2, folder->Flag());
    folder->Release();
}

TEST(FolderImplTest, MissingOutPointersReservedSlotsAndInterfaces)
{
    auto* folder = new cu::CFolderImpl(nullptr, 0);
    // A new folder starts with no references, so this first AddRef returns 1 and gives the test
    // its ownership.
    EXPECT_EQ(1u, folder->AddRef());
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, folder->GetFolderId(nullptr));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, folder->GetFolderFlag(nullptr));
    // The name pointer is required, whereas a null size alone is accepted.
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, folder->GetFolderName(nullptr, nullptr));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, folder->GetFolderData(nullptr));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, folder->GetFolderValue(nullptr));
    EXPECT_EQ(E_NOTIMPL, folder->Reserved1(nullptr));
    EXPECT_EQ(E_NOTIMPL, folder->Reserved2(nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, folder->Reserved3(nullptr, nullptr));
    // Unlike the other three reserved slots, this one reports success even for null.
    EXPECT_EQ(S_OK, folder->Reserved4(nullptr));

    void* face = nullptr;
    // Each successful QueryInterface adds a reference: one from AddRef and two from here make
    // three. The refused request adds none, so the releases return 2, 1 and 0.
    ASSERT_EQ(S_OK, folder->QueryInterface(IID_IUnknown, &face));
    EXPECT_EQ(static_cast<cu::IFolder*>(folder), face);
    ASSERT_EQ(S_OK, folder->QueryInterface(cu::IID_IFolder, &face));
    EXPECT_EQ(static_cast<cu::IFolder*>(folder), face);
    EXPECT_EQ(E_NOINTERFACE, folder->QueryInterface(cu::IID_IDataStorage, &face));
    // The pointer still held the folder from the request before, so null here shows that a refused
    // request clears it.
    EXPECT_EQ(nullptr, face);
    EXPECT_EQ(2u, folder->Release());
    EXPECT_EQ(1u, folder->Release());
    EXPECT_EQ(0u, folder->Release());
}
