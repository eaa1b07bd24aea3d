// The Outlook connector handler: the options it takes from the old options
// file, the folder keys it converts, and the folder lists it keeps in the new
// settings storage (read back without the library's own reader).
#include "configurationupgrade/handlers/ImplOLKConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/OlkFolderList.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/CFolderImpl.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/handlers/HandlerFixture.h"
#include "tests/support/OutlookFixtures.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

using namespace cutest;
using Microsoft::WRL::ComPtr;

namespace {

// The registry form of HandlerSides::sourceId, which names the old options file.
constexpr const char kSourceIdText[] = "{5A5A0001-1111-2222-0102-030405060708}";
// The data type whose old section is "Contacts" and whose new one is "Section_3_0".
constexpr uint32_t kContacts = 3;

cu::IConnectorUpgradeHandler* NewOutlook() { return NewHandler<cu::ImplOLKConnectorUpgradeHandler>(); }

// UserAreaPath works in UTF-8 and the fixture in wide text, so the path is converted on the way in
// and out. A function that returns a value cannot use ASSERT, so a failure here is recorded and
// the path is returned as it is.
std::wstring NewStoragePath(const HandlerSides& sides)
{
    std::string path;
    EXPECT_TRUE(cu::CStorageFactory::UserAreaPath(cu::WideToUtf8(sides.newConfig()), sides.targetId, false, path));
    return cu::Utf8ToWide(path);
}

// The new settings storage, opened for writing (as the handler opens it).
ComPtr<cu::IUserDataStorage2> NewStorage(const HandlerSides& sides)
{
    // EXPECT, not ASSERT, because the function returns a value. After a failure the pointer may be
    // null, which is why callers that go on to use it check it first.
    cu::CStorageFactory factory;
    ComPtr<cu::IUserDataStorage2> storage;
    EXPECT_EQ(S_OK, factory.CreateUserDataStorage(sides.newConfig().c_str(), &sides.targetId, false,
                                                  storage.GetAddressOf(), false));
    return storage;
}

// Replaces the root stream of the new storage's compound file.
void WriteNewStream(const HandlerSides& sides, const std::wstring& name, const std::string& bytes)
{
    // The three pointers are released in reverse order at the end of the function: stream, root,
    // storage. The file is therefore no longer held here when the caller reads it or runs a
    // handler on it.
    ComPtr<cu::IUserDataStorage2> storage = NewStorage(sides);
    ASSERT_TRUE(storage);
    ComPtr<IStorage> root;
    ASSERT_EQ(S_OK, storage->GetStorage(root.GetAddressOf()));
    ComPtr<IStream> stream;
    // STGM_CREATE replaces a stream of the same name, so a test can overwrite a list written
    // earlier. Streams inside a compound file must be opened with STGM_SHARE_EXCLUSIVE.
    ASSERT_EQ(S_OK, root->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                                       stream.GetAddressOf()));
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
}

struct OldFolder {
    const char* name;
    const char* number;  // folder identifier text
    uint32_t flag;
    uint32_t value;
};

// What UpgradeFolder answered and what it put into the replacement.
struct FolderAnswer {
    HRESULT result;
    uint32_t number;
    std::string name;
    uint8_t flag;
    uint32_t value;
};

// Runs one UpgradeFolder call outside any list check: the old folder is filled from the row, the
// replacement starts without fields, and the answer is read from the replacement after the call.
// The two null arguments show that the handler manages without them.
FolderAnswer Convert(cu::IConnectorUpgradeHandler* handler, const char* key, const OldFolder& old)
{
    cu::FolderRecordFields fields;
    fields.name = old.name;
    fields.folderIdText = old.number;
    fields.flag = old.flag;
    fields.folderValue = old.value;
    fields.folderValueExtension = 9;
    const ComPtr<cu::CFolderImpl> folder(new cu::CFolderImpl(&fields, 0));
    const ComPtr<cu::CFolderImpl> replacement(new cu::CFolderImpl(nullptr, 0));
    const HRESULT hr = handler->UpgradeFolder(folder.Get(), key, nullptr, replacement.Get(), nullptr);
    return {hr, replacement->FolderNumber(), replacement->Name(), replacement->Flag(), replacement->FolderValue()};
}

// A handler run of the folder order whose Initialize succeeded.
struct FolderRun {
    // Members are initialized in the order of their declaration, info before handler. A
    // constructor cannot use ASSERT, so a failed Initialize is only recorded.
    FolderRun(const HandlerSides& sides, uint32_t dataType) : info(sides.Info(dataType)), handler(NewOutlook())
    {
        EXPECT_EQ(S_OK, handler->Initialize(info));
    }
    // Closing the block that holds a FolderRun ends the run. Tests that read the folder stream
    // must do so after that block, since the lists need not have been written earlier.
    ~FolderRun() { EndRun(handler, info); }
    FolderAnswer Convert(const char* key, const OldFolder& old = {"Folder", "42", 1, 5})
    {
        // The leading :: is needed: without it the name would find this member, whose parameters
        // differ, instead of the free function.
        return ::Convert(handler, key, old);
    }

    cu::IConnectorUpgradeInfo* info;
    cu::IConnectorUpgradeHandler* handler;
};

// Expects a stream with records in it; a missing, empty or unreadable one fails the test here, and
// the caller gets whatever was read.
std::vector<OutlookFolderRecord> Records(const HandlerSides& sides, uint32_t dataType)
{
    std::vector<OutlookFolderRecord> records;
    EXPECT_EQ(FolderStreamState::Records, ReadOutlookFolderStream(NewStoragePath(sides), dataType, records));
    return records;
}

// Keeps the order of the records, so a comparison of the result checks order as well as content.
std::vector<int32_t> FolderIds(const std::vector<OutlookFolderRecord>& records)
{
    std::vector<int32_t> ids;
    for (const OutlookFolderRecord& record : records) {
        ids.push_back(record.folderId);
    }
    return ids;
}

// Folder identifier hashes worked out by hand: h = h * 31 + byte.
constexpr int32_t kHashXYZ = 87417;        // 88, 89, 90
// Step by step: 65 * 31 + 66 = 2081, 2081 * 31 + 67 = 64578, 64578 * 31 + 68 = 2001986.
constexpr int32_t kHashABCD = 2001986;     // 65, 66, 67, 68
// 65 * 31 + 59 = 2074 and 2074 * 31 + 66 = 64360; the second ";" of a key is hashed like any other
// byte.
constexpr int32_t kHashASemicolonB = 64360;  // 65, 59, 66
// A leading zero byte adds nothing: 0, then 17, then 17 * 31 + 10 = 537.
constexpr int32_t kHashStore00110A = 537;  // 0x00, 0x11, 0x0A
// 171 * 31 + 12 = 5313.
constexpr int32_t kHashStoreAB0C = 5313;   // 0xAB, 0x0C

} // namespace

TEST(OutlookHandlerTest, OptionsOfEachDataType)
{
    struct Section {
        const wchar_t* old;
        uint32_t dataType;
    };
    // Old section names against data types. The new name is built from the number alone,
    // "Section_<type>_0", so "Memo" becomes "Section_6_0".
    const Section sections[] = {
        {L"Appointment", 0}, {L"Contacts", 3}, {L"Tasks", 4}, {L"Memo", 6}, {L"Email", 7}};
    struct Case {
        uint32_t dataType;
        const char* newSection;  // null: nothing is copied
        bool alarmOption;
    };
    // One row for each known type and one for type 1, which has no section. Only appointments
    // expect the alarm option, although the old file gives it to every section.
    const Case cases[] = {{0, "Section_0_0", true},  {3, "Section_3_0", false}, {4, "Section_4_0", false},
                          {6, "Section_6_0", false}, {7, "Section_7_0", false}, {1, nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        HandlerSides sides;
        for (const Section& section : sections) {
            // Each section's values end in its own data type, so a value copied from the wrong
            // section would differ from the expected text.
            const std::wstring tag = std::to_wstring(section.dataType);
            // The accented letters test the conversion: U+00E9 in the old file must arrive as the
            // UTF-8 bytes C3 A9.
            ASSERT_TRUE(WriteOldOutlookOption(sides.oldConfig(), kSourceIdText, section.old, L"UserProfile",
                                              (L"Profil \x00E9t\x00E9 " + tag).c_str()));
            ASSERT_TRUE(WriteOldOutlookOption(sides.oldConfig(), kSourceIdText, section.old, L"UserProfileUniqueId",
                                              (L"uid-" + tag).c_str()));
            ASSERT_TRUE(WriteOldOutlookOption(sides.oldConfig(), kSourceIdText, section.old,
                                              L"RemoveAlarmForPastAppt", (L"alarm-" + tag).c_str()));
        }
        // The section of data type 1 exists in no form: "Section_1_0" gets nothing.
        ASSERT_TRUE(WriteOldOutlookOption(sides.oldConfig(), kSourceIdText, L"Section_1_0", L"UserProfile", L"x"));
        const TreeSnapshot before = sides.OldSnapshot();

        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewOutlook(), sides.Info(c.dataType)));

        const std::string tag = std::to_string(c.dataType);
        // All five new sections are checked on each pass, not just the one expected. With data
        // type 3, "Section_3_0" must hold "uid-3" and no alarm option, and the other four must
        // hold nothing.
        for (const Section& section : sections) {
            const std::string name = "Section_" + std::to_string(section.dataType) + "_0";
            // The null test comes first because comparing a std::string with a null pointer is
            // undefined.
            const bool copied = c.newSection != nullptr && name == c.newSection;
            EXPECT_EQ(copied ? "Profil \xC3\xA9t\xC3\xA9 " + tag : "<missing>",
                      sides.NewValue(name.c_str(), "UserProfile"));
            EXPECT_EQ(copied ? "uid-" + tag : "<missing>", sides.NewValue(name.c_str(), "UserProfileUniqueId"));
            EXPECT_EQ(copied && c.alarmOption ? "alarm-" + tag : "<missing>",
                      sides.NewValue(name.c_str(), "RemoveAlarmForPastAppt"));
        }
        EXPECT_EQ("<missing>", sides.NewValue("Section_1_0", "UserProfile"));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(OutlookHandlerTest, MissingAndEmptyOptionsAreNotWritten)
{
    HandlerSides sides;
    // No options file at all.
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewOutlook(), sides.Info(kAppointments)));
    // Without an options file the run still succeeds and leaves the option out instead of writing
    // an empty one.
    EXPECT_EQ("<missing>", sides.NewValue("Section_0_0", "UserProfile"));

    // An option that is present but empty is treated like a missing one, while its neighbour in
    // the same section is still copied.
    ASSERT_TRUE(WriteOldOutlookOption(sides.oldConfig(), kSourceIdText, L"Appointment", L"UserProfile", L""));
    ASSERT_TRUE(WriteOldOutlookOption(sides.oldConfig(), kSourceIdText, L"Appointment", L"UserProfileUniqueId",
                                      L"u-1"));
    const TreeSnapshot before = sides.OldSnapshot();
    // The second run uses the same sides as the first, so it also shows that a run without options
    // does not hinder a later one.
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewOutlook(), sides.Info(kAppointments)));
    EXPECT_EQ("<missing>", sides.NewValue("Section_0_0", "UserProfile"));
    EXPECT_EQ("u-1", sides.NewValue("Section_0_0", "UserProfileUniqueId"));
    EXPECT_EQ("<missing>", sides.NewValue("Section_0_0", "RemoveAlarmForPastAppt"));
    EXPECT_EQ(before, sides.OldSnapshot());
}

TEST(OutlookHandlerTest, FolderKeys)
{
    struct Case {
        const char* key;
        HRESULT result;
        uint32_t number;      // the replacement's folder number
        const char* entry;    // the record's entry text; null: no record
        int32_t storeHash;
    };
    // The store part loses the character just before the ";" and is then read as pairs of
    // hexadecimal digits, an odd last digit counting alone. "0011AB" is cut to "0011A" and gives
    // 0x00, 0x11, 0x0A, hash 537; "AB" is cut to "A" and gives 10. The folder number is the hash
    // of the entry text, and the record's text adds ";-1", the entry number that was never set.
    const Case cases[] = {
        {"0011AB;XYZ", cu::CU_S_USE_REPLACEMENT_FOLDER, kHashXYZ, "XYZ;-1", kHashStore00110A},
        // ";" last: the text before it is the entry.
        {"ABCD;", cu::CU_S_USE_REPLACEMENT_FOLDER, kHashABCD, "ABCD;-1", kHashStoreAB0C},
        // Hashes 0 and 1 become 2 and 3; an empty store part hashes no bytes (2).
        {";", cu::CU_S_USE_REPLACEMENT_FOLDER, 2, ";-1", 2},
        {"AB;\x01", cu::CU_S_USE_REPLACEMENT_FOLDER, 3, "\x01;-1", 10},
        {";XYZ", cu::CU_S_USE_REPLACEMENT_FOLDER, kHashXYZ, "XYZ;-1", 2},
        // Only the first ";" divides. Store part "0G1": the pair "0G" reads as
        // 0 (up to the letter), the odd "1" alone: bytes 0, 1 hash to 1, i.e. 3.
        {"0G12;A;B", cu::CU_S_USE_REPLACEMENT_FOLDER, kHashASemicolonB, "A;B;-1", 3},
        // Keys without ";" keep the folder's number and are not recorded.
        {"plain-key", S_OK, 42, nullptr, 0},
        {"", S_OK, 42, nullptr, 0},
        {nullptr, S_OK, 42, nullptr, 0},
    };
    HandlerSides sides;
    // The number 42 must come back for the keys without a ";", while the other keys replace it
    // with a hash.
    const OldFolder old = {"Caf\xE9", "42", 0x21, 77};
    std::vector<OutlookFolderRecord> expected;
    {
        // All keys go through one handler, so the list must gather the six keys with a ";" in the
        // order of the calls. "XYZ" occurs in two of them with different store parts, and both
        // records are expected: equal folder numbers are not merged.
        FolderRun run(sides, kAppointments);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key != nullptr ? c.key : "<null>");
            const FolderAnswer answer = run.Convert(c.key, old);
            EXPECT_EQ(c.result, answer.result);
            EXPECT_EQ(c.number, answer.number);
            // Name from the ANSI code page to UTF-8; flag and value carried.
            EXPECT_EQ("Caf\xC3\xA9", answer.name);
            EXPECT_EQ(0x21, answer.flag);
            EXPECT_EQ(77u, answer.value);
            if (c.entry != nullptr) {
                // The old folder's value, 77, becomes the record's folder type; the 0 is the data
                // type of appointments.
                expected.push_back({static_cast<int32_t>(c.number), 0, c.storeHash, 77, c.entry, "Caf\xC3\xA9"});
            }
        }
        // Nothing is written before the run ends.
    }
    const std::vector<OutlookFolderRecord> records = Records(sides, kAppointments);
    // Fatal on purpose: with unequal sizes the loop below would read past the end of the expected
    // list.
    ASSERT_EQ(expected.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].folderId, records[i].folderId);
        EXPECT_EQ(expected[i].dataType, records[i].dataType);
        EXPECT_EQ(expected[i].storeHash, records[i].storeHash);
        EXPECT_EQ(expected[i].folderType, records[i].folderType);
        EXPECT_EQ(expected[i].entry, records[i].entry);
        EXPECT_EQ(expected[i].name, records[i].name);
    }
}

TEST(OutlookHandlerTest, KeysWithoutSemicolonTouchNoStream)
{
    HandlerSides sides;
    {
        FolderRun run(sides, kAppointments);
        // The key is accepted, but the list is never needed, so the stream must not even be
        // created. Loading a list would leave an empty stream behind, and the state below would
        // then be Empty, not Missing.
        EXPECT_EQ(S_OK, run.Convert("no-separator").result);
    }
    std::vector<OutlookFolderRecord> records;
    EXPECT_EQ(FolderStreamState::Missing, ReadOutlookFolderStream(NewStoragePath(sides), kAppointments, records));
}

TEST(OutlookHandlerTest, ListsHoldEveryRecordInCallOrderAcrossHandlers)
{
    HandlerSides sides;
    {
        // Two handlers of one data type and target take turns, a third has
        // another data type; each list is written only when it must be.
        FolderRun a(sides, kAppointments);
        FolderRun b(sides, kAppointments);
        FolderRun c(sides, kContacts);
        // The calls alternate so that a handler that kept its own copy of the list would lose or
        // reorder records: a adds A3 after b has added B1.
        a.Convert("00;A1");
        a.Convert("00;A2");
        b.Convert("00;B1");
        a.Convert("00;A3");
        c.Convert("00;C1");
        b.Convert("00;B2");
    }
    // The folder number of a key is the hash of its entry text, so the expected ids can be taken
    // from the text after the ";".
    const auto hash = [](const char* text) {
        return static_cast<int32_t>(cu::FolderIdentifierHash(std::string(text)));
    };
    // The order is that of the calls, not grouped by handler, although the runs end in the order
    // c, b, a.
    EXPECT_EQ((std::vector<int32_t>{hash("A1"), hash("A2"), hash("B1"), hash("A3"), hash("B2")}),
              FolderIds(Records(sides, kAppointments)));
    const std::vector<OutlookFolderRecord> contacts = Records(sides, kContacts);
    // The contacts list has a stream of its own and holds none of the five appointment records.
    EXPECT_EQ(std::vector<int32_t>{hash("C1")}, FolderIds(contacts));
    ASSERT_EQ(1u, contacts.size());
    EXPECT_EQ(3, contacts[0].dataType);

    // A later run keeps what the stream holds and appends.
    {
        FolderRun later(sides, kAppointments);
        later.Convert("00;L1");
    }
    const std::vector<int32_t> ids = FolderIds(Records(sides, kAppointments));
    // Five records of the first block and the new one, which must come last.
    ASSERT_EQ(6u, ids.size());
    EXPECT_EQ(hash("L1"), ids.back());
}

TEST(OutlookHandlerTest, AListThatCannotBeReadIsLeftAlone)
{
    HandlerSides sides;
    // A count of two and only one record, cut short.
    std::string damaged = OutlookFolderStreamBytes({{7, 0, 2, 0, "E;1", "n"}, {8, 0, 2, 0, "F;1", "m"}});
    // Drops the end of the second record, so the count still promises two records but only the
    // first is whole.
    damaged.resize(damaged.size() - 3);
    WriteNewStream(sides, L"FoldersSection_0_0", damaged);
    // The bytes of the whole file are compared, not just the stream, so any rewriting of the
    // storage would show.
    const std::vector<uint8_t> before = ReadFileBytes(NewStoragePath(sides));
    {
        FolderRun run(sides, kAppointments);
        // The key is still converted: the pair takes the new number.
        EXPECT_EQ(cu::CU_S_USE_REPLACEMENT_FOLDER, run.Convert("00;XYZ").result);
        // A second key after the failed load: the handler must go on converting and still not save
        // a list that would replace the damaged one.
        EXPECT_EQ(cu::CU_S_USE_REPLACEMENT_FOLDER, run.Convert("00;ABCD").result);
    }
    EXPECT_EQ(before, ReadFileBytes(NewStoragePath(sides)));

    std::unique_ptr<cu::OlkFolderList> list;
    // The temporary storage pointer lives until the end of the full expression, so the storage
    // stays open during Load and is released right after it.
    EXPECT_EQ(cu::CU_STG_E_DOCFILECORRUPT, cu::OlkFolderList::Load(NewStorage(sides).Get(), kAppointments, list));
    // A refused load hands out no list, so a caller cannot save a partly read one by mistake.
    EXPECT_FALSE(list);
}

TEST(OutlookHandlerTest, UpgradeFolderWithoutFolders)
{
    HandlerSides sides;
    FolderRun run(sides, kAppointments);
    const ComPtr<cu::CFolderImpl> folder(new cu::CFolderImpl(nullptr, 0));
    // The key has a ";" and would otherwise be converted, so the error comes from the missing
    // folder. Both the old folder and the replacement are required.
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, run.handler->UpgradeFolder(nullptr, "a;b", nullptr, folder.Get(), nullptr));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, run.handler->UpgradeFolder(folder.Get(), "a;b", nullptr, nullptr, nullptr));
}

TEST(OlkFolderListTest, RecordLayoutAndReadBack)
{
    HandlerSides sides;
    ComPtr<cu::IUserDataStorage2> storage = NewStorage(sides);
    ASSERT_TRUE(storage);
    {
        cu::OlkFolderList list;
        cu::OlkFolder* folder = nullptr;
        // The list hands out a plain pointer that the test never deletes; it is reused below for
        // the second folder.
        ASSERT_EQ(S_OK, list.CreateFolder(&folder));
        // entryNumber never set: saved as -1.
        folder->SetFolderId(-5);
        folder->SetDataType(6);
        folder->SetStoreHash(0x12345678);
        folder->SetFolderType(3);
        ASSERT_EQ(S_OK, folder->SetEntryId("ENTRY"));
        ASSERT_EQ(S_OK, folder->SetName("N\xC3\xA4me"));
        // Accepted here but absent from the records compared below: the auxiliary text does not go
        // into the stream.
        ASSERT_EQ(S_OK, folder->SetAuxText("not saved"));
        // A null name is refused, and the name set before must survive, as the saved record shows.
        EXPECT_EQ(cu::CU_HR_E_INVALIDARG, folder->SetName(nullptr));
        ASSERT_EQ(S_OK, list.CreateFolder(&folder));
        // Only the number and the entry number are set, so the saved record shows the defaults:
        // data type -1, store hash 0, folder type 0 and empty texts. Its entry text is ";17", an
        // empty entry id before the separator.
        folder->SetFolderId(9);
        folder->SetEntryNumber(17);
        // The 6 chooses the stream, "FoldersSection_6_0"; it is not copied into the folders, since
        // the second one keeps its data type of -1.
        ASSERT_EQ(S_OK, list.Save(storage.Get(), 6));
    }
    // Releases the storage so that the file can be opened independently of it.
    storage.Reset();
    std::vector<OutlookFolderRecord> records;
    ASSERT_EQ(FolderStreamState::Records, ReadOutlookFolderStream(NewStoragePath(sides), 6, records));
    ASSERT_EQ(2u, records.size());
    // Turning both lists into bytes compares every field of both records in one step.
    EXPECT_EQ(OutlookFolderStreamBytes({{-5, 6, 0x12345678, 3, "ENTRY;-1", "N\xC3\xA4me"}, {9, -1, 0, 0, ";17", ""}}),
              OutlookFolderStreamBytes(records));

    // Read back, with entry texts of every form.
    WriteNewStream(sides, L"FoldersSection_6_0",
                   OutlookFolderStreamBytes({{-5, 6, 1, 3, "ENTRY;-1", "a"}, {9, 6, 2, 0, "NOSEPARATOR", ""},
                                             {9, 6, 3, 0, "X;42;7", "b"}, {11, 6, 4, 0, "", "c"}}));
    // Loaded from the stream just replaced: the four records below are all there is, and the two
    // saved earlier are gone.
    std::unique_ptr<cu::OlkFolderList> list;
    ASSERT_EQ(S_OK, cu::OlkFolderList::Load(NewStorage(sides).Get(), 6, list));
    ASSERT_TRUE(list);
    ASSERT_EQ(4, list->GetCount());
    struct Expected {
        int32_t folderId;
        const char* entryId;
        int32_t entryNumber;
        const char* name;
    };
    // The entry text is split at its ";". "X;42;7" gives the id "X" and the number 42, and the
    // rest is dropped; a text without a ";" is all id, with the number -1.
    const Expected expected[] = {{-5, "ENTRY", -1, "a"}, {9, "NOSEPARATOR", -1, ""}, {9, "X", 42, "b"}, {11, "", -1, "c"}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        cu::OlkFolder* folder = nullptr;
        ASSERT_EQ(S_OK, list->GetFolder(i, &folder));
        EXPECT_EQ(expected[i].folderId, folder->GetFolderId());
        EXPECT_EQ(6, folder->GetDataType());
        // The records were written with store hashes 1 to 4, so the hash also confirms that the
        // order is kept.
        EXPECT_EQ(i + 1, folder->GetStoreHash());
        EXPECT_EQ(expected[i].entryId, folder->GetEntryId());
        EXPECT_EQ(expected[i].entryNumber, folder->GetEntryNumber());
        EXPECT_EQ(expected[i].name, folder->GetName());
    }
    cu::OlkFolder* found = nullptr;
    // Valid indexes run from 0 to 3, so the count itself is already out of range.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, list->GetFolder(4, &found));
    // Two folders have the number 9; the search returns the first, "NOSEPARATOR", not "X".
    ASSERT_EQ(S_OK, list->FindFolder(9, &found));
    EXPECT_EQ("NOSEPARATOR", found->GetEntryId());
    EXPECT_EQ(cu::CU_HR_E_FAIL, list->FindFolder(12, &found));
}

TEST(OlkFolderListTest, AMissingStreamIsCreatedEmpty)
{
    HandlerSides sides;
    std::unique_ptr<cu::OlkFolderList> list;
    // Load succeeds without a stream and creates one, which the independent reader then finds
    // present but empty. The storage is released at the end of this statement, before that read.
    ASSERT_EQ(S_OK, cu::OlkFolderList::Load(NewStorage(sides).Get(), 4, list));
    ASSERT_TRUE(list);
    EXPECT_EQ(0, list->GetCount());
    std::vector<OutlookFolderRecord> records;
    EXPECT_EQ(FolderStreamState::Empty, ReadOutlookFolderStream(NewStoragePath(sides), 4, records));
}

TEST(OlkFolderListTest, DamagedStreamsAreRefused)
{
    const std::string one = OutlookFolderStreamBytes({{7, 0, 2, 0, "E;1", "name"}});
    // The explicit lengths matter: a literal with a NUL byte would otherwise end at it. In the
    // last case 20 bytes are kept, the count and four 4-byte fields, and FF FF FF 7F follows as
    // the entry length, 0x7FFFFFFF in little-endian order.
    const std::string cases[] = {
        std::string("\x01\x00", 2),                   // a count cut short
        one.substr(0, one.size() - 1),                // a name cut short
        std::string("\xFF\xFF\xFF\xFF", 4),           // a count far beyond the records
        one.substr(0, 20) + std::string("\xFF\xFF\xFF\x7F", 4),  // an entry length beyond the stream
    };
    for (const std::string& bytes : cases) {
        // New sides for each case, so no stream of an earlier case can influence the next.
        HandlerSides sides;
        WriteNewStream(sides, L"FoldersSection_0_0", bytes);
        std::unique_ptr<cu::OlkFolderList> list;
        EXPECT_EQ(cu::CU_STG_E_DOCFILECORRUPT, cu::OlkFolderList::Load(NewStorage(sides).Get(), 0, list));
        EXPECT_FALSE(list);
    }
}
