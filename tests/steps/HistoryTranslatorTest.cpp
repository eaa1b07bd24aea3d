// The history translator of the stand-in history library (bin/cvtif32.dll),
// called through its export and interface as the history step calls it.
#include "configurationupgrade/steps/IHistoryTranslator.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <cryptopp/crc.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cu {
// Readable failure messages for item comparisons.
inline void PrintTo(const HistoryItem& item, std::ostream* os)
{
    *os << "{\"" << item.idA << "\", \"" << item.idB << "\"}";
}
} // namespace cu

namespace {

using cu::HistoryItem;
using cu::IHistoryTranslator;
using cutest::HistoryFileBuilder;

// Deleter for TranslatorPtr: the object is made behind the library's export, so it is given back
// through its own Release instead of delete. unique_ptr skips the deleter for a null pointer, so a
// translator that was not created needs no test here.
struct TranslatorRelease {
    void operator()(IHistoryTranslator* translator) const { translator->Release(); }
};
using TranslatorPtr = std::unique_ptr<IHistoryTranslator, TranslatorRelease>;

// Fixture that gives a test its own directory and its own load of the library. The TranslatorPtr
// locals of a test body end before the fixture's members do, so Release still runs while module_
// keeps the library's code loaded; a translator kept beyond the body would break that order.
class HistoryTranslatorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests call create_ without
    // checking it.
    void SetUp() override
    {
        module_.reset(::LoadLibraryW((cutest::ExecutableDirectory() + L"\\cvtif32.dll").c_str()));
        ASSERT_TRUE(module_) << "bin\\cvtif32.dll does not load";
        // The cast through void* turns the general FARPROC into the export's real type. No
        // compiler checks that the two signatures agree, so CreateHistoryTranslatorFunction must
        // change together with the export.
        create_ = reinterpret_cast<cu::CreateHistoryTranslatorFunction>(
            reinterpret_cast<void*>(::GetProcAddress(module_.get(), cu::kCreateHistoryTranslatorExport)));
        ASSERT_NE(create_, nullptr);
    }

    // Uses EXPECT because ASSERT needs a function returning void. The pointer starts as null, so a
    // failing export that leaves it alone yields an empty TranslatorPtr.
    TranslatorPtr Create()
    {
        IHistoryTranslator* translator = nullptr;
        EXPECT_EQ(create_(&translator), S_OK);
        return TranslatorPtr(translator);
    }

    // Every item of the open file, through GetCount and GetItem.
    static std::vector<HistoryItem> ReadItems(IHistoryTranslator& translator)
    {
        std::vector<HistoryItem> items;
        uint32_t count = 0;
        EXPECT_EQ(translator.GetCount(&count), S_OK);
        for (uint32_t i = 0; i < count; ++i) {
            const char* idA = nullptr;
            const char* idB = nullptr;
            EXPECT_EQ(translator.GetItem(i, &idA, &idB), S_OK) << "item " << i;
            // A std::string must not be built from a null pointer. Stopping here leaves the list
            // short, so the caller's comparison fails as well.
            if (idA == nullptr || idB == nullptr) {
                break;
            }
            items.push_back(HistoryItem{idA, idB});
        }
        return items;
    }

    // Recognizes the closed state by GetCount, which must refuse the call and still write its
    // result. The count starts at 7 so that the 0 can only come from the call.
    static void ExpectClosed(IHistoryTranslator& translator)
    {
        uint32_t count = 7;
        EXPECT_EQ(translator.GetCount(&count), cu::kHistoryWrongState);
        EXPECT_EQ(count, 0u);
    }

    // Open of a file of these bytes answers expected, leaves the translator
    // closed and the directory as it was.
    void ExpectOpenFails(IHistoryTranslator& translator, const std::vector<uint8_t>& bytes, HRESULT expected,
                         const std::string& label)
    {
        SCOPED_TRACE(label);
        // A failed ASSERT here leaves this helper but not the loop that called it; the next case
        // still runs.
        ASSERT_TRUE(cutest::WriteFileBytes(FilePath(), bytes));
        // Taken after the test file is written, so the later comparison shows just what Open
        // itself did to the directory.
        const cutest::TreeSnapshot before = cutest::SnapshotTree(directory_.path());
        EXPECT_EQ(translator.Open(FilePath().c_str()), expected);
        ExpectClosed(translator);
        EXPECT_EQ(cutest::SnapshotTree(directory_.path()), before);
    }

    std::wstring FilePath() const { return directory_ / L"7.ush"; }

    cutest::TempDirectory directory_;
    cu::UniqueModule module_;
    cu::CreateHistoryTranslatorFunction create_ = nullptr;
};

// A file of three items: ids of different lengths, one empty.
HistoryFileBuilder ThreeItems()
{
    HistoryFileBuilder builder;
    // The last id mixes a two-byte UTF-8 character with a lone \xE9, which is not valid UTF-8, so
    // ids have to pass through as plain bytes. By the stored layout the three items take 34, 11
    // and 20 bytes; with 12 for the header and 4 for the checksum the file has 81.
    builder.Add("00000000A1B2C3D4E5F60708", "PALM:1").Add("", "PALM:22").Add("OLK:\xC3\xA9t\xE9", "PALM:333");
    return builder;
}

// Builds the 12 bytes before the items by hand, so that tests can choose versions, flags and
// counts that do not fit the content. The checksum is not part of it.
std::vector<uint8_t> Header(uint16_t version, uint16_t flags, uint32_t count)
{
    cu::ByteBuffer header;
    header.AppendBytes("CVHF", 4);
    header.AppendU16(version);
    header.AppendU16(flags);
    header.AppendU32(count);
    return header.bytes();
}

// An id as it is stored: its length and its bytes.
void AppendId(std::vector<uint8_t>& bytes, const std::string& id)
{
    cu::ByteBuffer field;
    // The length field has 16 bits, so 65535 bytes is the longest id it can describe; 65536 would
    // be stored as length 0.
    field.AppendU16(static_cast<uint16_t>(id.size()));
    field.AppendBytes(id.data(), id.size());
    bytes.insert(bytes.end(), field.bytes().begin(), field.bytes().end());
}

TEST_F(HistoryTranslatorTest, TheFileLayoutIsTheDocumentedOne)
{
    // Written out as literal bytes, so a layout change made alike in the builder and the
    // translator still fails. The size adds up as 12 for the header, 2 + 2 and 2 + 4 for the ids,
    // and 4 for the checksum: 26.
    const std::vector<uint8_t> oneItem = {0x43, 0x56, 0x48, 0x46, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                                          0x00, 0x41, 0x31, 0x04, 0x00, 0x62, 0x2D, 0x32, 0x32, 0xC0, 0xB2, 0xD7, 0xE8};
    const std::vector<uint8_t> noItem = {0x43, 0x56, 0x48, 0x46, 0x01, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x4F, 0x89, 0x6C, 0x40};
    HistoryFileBuilder builder;
    builder.Add("A1", "b-22");
    // The other tests make their files with the builder, so its output is checked against the
    // fixed bytes before the translator reads them.
    EXPECT_EQ(builder.Bytes(), oneItem);
    EXPECT_EQ(HistoryFileBuilder().Bytes(), noItem);

    ASSERT_TRUE(cutest::WriteFileBytes(FilePath(), oneItem));
    TranslatorPtr translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(ReadItems(*translator), (std::vector<HistoryItem>{{"A1", "b-22"}}));
    EXPECT_EQ(translator->Close(FALSE), S_OK);

    ASSERT_TRUE(cutest::WriteFileBytes(FilePath(), noItem));
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_TRUE(ReadItems(*translator).empty());
    EXPECT_EQ(translator->Close(FALSE), S_OK);
}

TEST_F(HistoryTranslatorTest, ItemsAreReadChangedSavedAndReadAgain)
{
    HistoryFileBuilder builder = ThreeItems();
    // 65535 bytes is the longest id the format holds. These two become items 3 and 4, and the loop
    // below brings the file to 305 items. It also adds a second "OLK:5", as item 10, so equal ids
    // must stay separate items.
    builder.Add(std::string(65535, 'x'), "PALM:4444").Add("OLK:5", "PALM:5");
    for (int i = 0; i < 300; ++i) {
        builder.Add("OLK:" + std::to_string(i), "PALM:" + std::to_string(i * 7));
    }
    ASSERT_TRUE(builder.WriteTo(FilePath()));

    TranslatorPtr translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(ReadItems(*translator), builder.items());

    // Changed in step with each SetItem below, so one comparison at the end shows both that the
    // changes arrived and that the other items stayed as they were.
    std::vector<HistoryItem> expected = builder.items();
    EXPECT_EQ(translator->SetItem(0, "NEW:0", "NEWPALM:0"), S_OK);
    expected[0] = {"NEW:0", "NEWPALM:0"};
    EXPECT_EQ(translator->SetItem(1, "NEW:1", nullptr), S_OK);  // side B keeps its id
    expected[1].idA = "NEW:1";
    EXPECT_EQ(translator->SetItem(2, nullptr, ""), S_OK);       // side A keeps its id
    expected[2].idB = "";
    // The temporary string is gone once this statement ends, so the translator has to hold its own
    // copy for the reads and the save that follow.
    EXPECT_EQ(translator->SetItem(3, "", std::string(65535, 'y').c_str()), S_OK);
    expected[3] = {"", std::string(65535, 'y')};
    // The texts GetItem hands out can go straight back, here crosswise.
    const char* idA = nullptr;
    const char* idB = nullptr;
    ASSERT_EQ(translator->GetItem(4, &idA, &idB), S_OK);
    // Both arguments are texts of the item being changed. Storing one side before the other has
    // been taken over could destroy the source of the second.
    EXPECT_EQ(translator->SetItem(4, idB, idA), S_OK);
    expected[4] = {"PALM:5", "OLK:5"};
    EXPECT_EQ(ReadItems(*translator), expected);

    EXPECT_EQ(translator->Close(TRUE), S_OK);
    ExpectClosed(*translator);

    std::vector<HistoryItem> stored;
    // The saved file is read with the builder's reader first and through the translator
    // afterwards, so the check does not rest on the translator alone.
    EXPECT_EQ(HistoryFileBuilder::Read(FilePath(), stored), S_OK);
    EXPECT_EQ(stored, expected);
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(ReadItems(*translator), expected);
    EXPECT_EQ(translator->Close(FALSE), S_OK);
    // Saving left no temporary file behind.
    EXPECT_EQ(cutest::SnapshotTree(directory_.path()).size(), 1u);
}

// Ids set again and again, longer and shorter, from other items' texts, in a
// file larger than the translator writes at once (its ids cross those writes).
TEST_F(HistoryTranslatorTest, IdsSetRepeatedlyAndLargeFilesAreStoredExactly)
{
    HistoryFileBuilder builder;
    for (int i = 0; i < 40; ++i) {
        // Forty first ids of 20000 to 20039 bytes make about 800 KB. The letters repeat after 26
        // items, but the lengths differ, so no two of these ids are equal.
        builder.Add(std::string(20000 + i, static_cast<char>('a' + i % 26)), "B:" + std::to_string(i));
    }
    ASSERT_TRUE(builder.WriteTo(FilePath()));
    TranslatorPtr translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    std::vector<HistoryItem> expected = builder.items();
    for (const std::string& id : {std::string("short"), std::string(30000, 'L'), std::string(), std::string(65535, 'M'),
                                  std::string("again short")}) {
        // Sets items 0, 3, up to 39, which is 14 per round, and leaves their neighbours alone to
        // show any damage.
        for (uint32_t i = 0; i < 40; i += 3) {
            // The cut matters for the longest id: 65535 bytes plus "/B" would be 65537, more than
            // an id may have. For the empty id side B becomes "/B".
            ASSERT_EQ(translator->SetItem(i, id.c_str(), (id + "/B").substr(0, 65535).c_str()), S_OK);
            expected[i] = {id, (id + "/B").substr(0, 65535)};
            // Reading the whole file after each single change ties a damaged text to the call that
            // caused it.
            EXPECT_EQ(ReadItems(*translator), expected) << "id of " << id.size() << " bytes, item " << i;
        }
    }
    // Another item's texts, handed out by GetItem, go into this one.
    const char* idA = nullptr;
    const char* idB = nullptr;
    ASSERT_EQ(translator->GetItem(4, &idA, &idB), S_OK);
    // Item 4 is not a multiple of 3, so the loop never touched it: item 3 receives "B:4" and the
    // 20004 letters 'e'.
    ASSERT_EQ(translator->SetItem(3, idB, idA), S_OK);
    expected[3] = {expected[4].idB, expected[4].idA};
    EXPECT_EQ(ReadItems(*translator), expected);
    EXPECT_EQ(translator->Close(TRUE), S_OK);

    std::vector<HistoryItem> stored;
    EXPECT_EQ(HistoryFileBuilder::Read(FilePath(), stored), S_OK);
    EXPECT_EQ(stored, expected);
    HistoryFileBuilder rebuilt;
    for (const HistoryItem& item : expected) {
        rebuilt.Add(item.idA, item.idB);
    }
    // Comparing bytes, not just parsed items, shows that nothing of the longer, replaced texts
    // remains in the saved file.
    EXPECT_EQ(cutest::ReadFileBytes(FilePath()), rebuilt.Bytes());
}

TEST_F(HistoryTranslatorTest, ClosingWithoutSavingOrReleasingLeavesTheFileUnchanged)
{
    ASSERT_TRUE(ThreeItems().WriteTo(FilePath()));
    const cutest::TreeSnapshot before = cutest::SnapshotTree(directory_.path());

    TranslatorPtr translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(translator->SetItem(0, "CHANGED", "CHANGED"), S_OK);
    EXPECT_EQ(translator->Close(FALSE), S_OK);
    ExpectClosed(*translator);
    EXPECT_EQ(cutest::SnapshotTree(directory_.path()), before);

    // Released while open: the changes go with the translator.
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(translator->SetItem(1, "CHANGED", "CHANGED"), S_OK);
    // Calls Release through the deleter without a Close before it.
    translator.reset();
    EXPECT_EQ(cutest::SnapshotTree(directory_.path()), before);

    // Saving unchanged items writes the same bytes.
    translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(translator->Close(TRUE), S_OK);
    EXPECT_EQ(cutest::SnapshotTree(directory_.path()), before);
}

TEST_F(HistoryTranslatorTest, AMissingFileFailsOpen)
{
    TranslatorPtr translator = Create();
    EXPECT_EQ(translator->Open(FilePath().c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A missing directory has its own error code. Getting it here also shows that the failed first
    // Open left the translator closed, as an open one would answer kHistoryWrongState.
    EXPECT_EQ(translator->Open((directory_ / L"missing\\7.ush").c_str()), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    ExpectClosed(*translator);
    EXPECT_TRUE(cutest::SnapshotTree(directory_.path()).empty());
}

TEST_F(HistoryTranslatorTest, EveryTruncationFailsOpenAndLeavesTheFileUnchanged)
{
    const std::vector<uint8_t> whole = ThreeItems().Bytes();
    TranslatorPtr translator = Create();
    // Runs over lengths 0 to 80 of the 81 bytes. Even a file too short to hold the four magic
    // bytes counts as corrupt, not as a foreign file.
    for (size_t length = 0; length < whole.size(); ++length) {
        ExpectOpenFails(*translator, std::vector<uint8_t>(whole.begin(), whole.begin() + length), cu::kHistoryFileCorrupt,
                        "length " + std::to_string(length));
    }
    ASSERT_TRUE(cutest::WriteFileBytes(FilePath(), whole));
    // The same translator, after all those failures, still opens the whole file.
    EXPECT_EQ(translator->Open(FilePath().c_str()), S_OK);
}

TEST_F(HistoryTranslatorTest, AFlippedByteAnywhereFailsOpenAndLeavesTheFileUnchanged)
{
    const std::vector<uint8_t> whole = ThreeItems().Bytes();
    TranslatorPtr translator = Create();
    for (size_t offset = 0; offset < whole.size(); ++offset) {
        // Flips the lowest bit, the highest bit and all bits in turn.
        for (int mask : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> flipped = whole;
            flipped[offset] ^= static_cast<uint8_t>(mask);
            // Damage in the four magic bytes means another kind of file; anywhere else the
            // checksum decides, before the version is judged. Offset 4 with mask 0x01 turns
            // version 1 into 0 and must still answer corrupt, not unsupported.
            ExpectOpenFails(*translator, flipped, offset < 4 ? cu::kHistoryNotAHistoryFile : cu::kHistoryFileCorrupt,
                            "offset " + std::to_string(offset) + " mask " + std::to_string(mask));
        }
    }
}

// Files whose checksum is right but whose content is not a valid history.
TEST_F(HistoryTranslatorTest, InconsistentContentFailsOpen)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        HRESULT expected;
    };
    std::vector<Case> cases;
    // Takes the count separately from the ids, so the two can disagree. The result has no checksum
    // yet; Seal adds it after the edits some cases make to their body.
    auto body = [](uint16_t version, uint16_t flags, uint32_t count, std::vector<std::string> ids) {
        std::vector<uint8_t> bytes = Header(version, flags, count);
        for (const std::string& id : ids) {
            AppendId(bytes, id);
        }
        return bytes;
    };
    cases.push_back({"the next version", body(2, 0, 1, {"A", "B"}), cu::kHistoryUnsupportedVersion});
    cases.push_back({"version 0", body(0, 0, 1, {"A", "B"}), cu::kHistoryUnsupportedVersion});
    cases.push_back({"a flag", body(1, 1, 1, {"A", "B"}), cu::kHistoryUnsupportedVersion});
    cases.push_back({"fewer items than counted", body(1, 0, 2, {"A", "B"}), cu::kHistoryFileCorrupt});
    cases.push_back({"half an item", body(1, 0, 1, {"A"}), cu::kHistoryFileCorrupt});
    cases.push_back({"more items than counted", body(1, 0, 1, {"A", "B", "C", "D"}), cu::kHistoryFileCorrupt});
    cases.push_back({"bytes after the items", body(1, 0, 0, {}), cu::kHistoryFileCorrupt});
    cases.back().body.push_back(0);
    // A count of 4294967295 must be refused against the little data present, not used to reserve
    // memory or in a size calculation that overflows.
    cases.push_back({"the largest count", body(1, 0, 0xFFFFFFFFu, {"A", "B"}), cu::kHistoryFileCorrupt});
    // The explicit size 3 keeps the NUL inside the string. GetItem hands ids out as NUL-terminated
    // text, so such an id would come back as just "A".
    cases.push_back({"an id with a NUL byte", body(1, 0, 1, {std::string("A\0B", 3), "B"}), cu::kHistoryFileCorrupt});
    std::vector<uint8_t> longId = body(1, 0, 1, {"A"});
    cu::ByteBuffer tooLong;
    // Announces 65535 bytes while two follow.
    tooLong.AppendU16(0xFFFF);
    tooLong.AppendBytes("BB", 2);
    longId.insert(longId.end(), tooLong.bytes().begin(), tooLong.bytes().end());
    cases.push_back({"an id longer than the rest", longId, cu::kHistoryFileCorrupt});
    cases.push_back({"a header without count", Header(1, 0, 0), cu::kHistoryFileCorrupt});
    // Cuts the header after the flags. With the 4 checksum bytes the file is again 12 bytes long,
    // so comparing the file size with the header size would not be enough.
    cases.back().body.resize(8);
    cases.push_back({"another magic", body(1, 0, 0, {}), cu::kHistoryNotAHistoryFile});
    cases.back().body[3] = 'G';

    TranslatorPtr translator = Create();
    for (const Case& c : cases) {
        ExpectOpenFails(*translator, HistoryFileBuilder::Seal(c.body), c.expected, c.name);
    }
}

TEST_F(HistoryTranslatorTest, ItemsPastTheCountAnswerANegativeResult)
{
    HistoryFileBuilder builder;
    builder.Add("A0", "B0").Add("A1", "B1");
    ASSERT_TRUE(builder.WriteTo(FilePath()));
    TranslatorPtr translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    // The first index past the end, the one after it, and the largest, for which index + 1 would
    // wrap to 0.
    for (uint32_t index : {2u, 3u, 0xFFFFFFFFu}) {
        // Start as non-null, so the null pointers checked below must have been written by the
        // failing call.
        const char* idA = "x";
        const char* idB = "x";
        const HRESULT hr = translator->GetItem(index, &idA, &idB);
        EXPECT_LT(hr, 0) << "index " << index;
        EXPECT_EQ(hr, cu::kHistoryItemOutOfRange);
        EXPECT_EQ(idA, nullptr);
        EXPECT_EQ(idB, nullptr);
        EXPECT_EQ(translator->SetItem(index, "A", "B"), cu::kHistoryItemOutOfRange);
    }
    EXPECT_EQ(ReadItems(*translator), builder.items());
    EXPECT_EQ(translator->Close(FALSE), S_OK);

    ASSERT_TRUE(HistoryFileBuilder().WriteTo(FilePath()));
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    // An open, empty file answers S_OK with 0, unlike a closed translator, which gives the same 0
    // with an error.
    uint32_t count = 7;
    EXPECT_EQ(translator->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    const char* idA = nullptr;
    const char* idB = nullptr;
    EXPECT_EQ(translator->GetItem(0, &idA, &idB), cu::kHistoryItemOutOfRange);
}

TEST_F(HistoryTranslatorTest, CallsOutOfOrderAndBadArgumentsAreRefused)
{
    EXPECT_EQ(create_(nullptr), E_POINTER);
    TranslatorPtr translator = Create();
    const char* idA = nullptr;
    const char* idB = nullptr;
    EXPECT_EQ(translator->GetItem(0, &idA, &idB), cu::kHistoryWrongState);
    EXPECT_EQ(translator->SetItem(0, "A", "B"), cu::kHistoryWrongState);
    EXPECT_EQ(translator->Close(TRUE), cu::kHistoryWrongState);
    EXPECT_EQ(translator->Close(FALSE), cu::kHistoryWrongState);
    ExpectClosed(*translator);
    EXPECT_EQ(translator->Open(nullptr), E_POINTER);
    EXPECT_EQ(translator->Slot1(), E_NOTIMPL);

    ASSERT_TRUE(ThreeItems().WriteTo(FilePath()));
    ASSERT_TRUE(HistoryFileBuilder().Add("other", "file").WriteTo(directory_ / L"8.ush"));
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    // A second open is refused and keeps the first file.
    EXPECT_EQ(translator->Open((directory_ / L"8.ush").c_str()), cu::kHistoryWrongState);
    EXPECT_EQ(ReadItems(*translator), ThreeItems().items());
    EXPECT_EQ(translator->GetCount(nullptr), E_POINTER);
    EXPECT_EQ(translator->GetItem(0, nullptr, &idB), E_POINTER);
    EXPECT_EQ(translator->GetItem(0, &idA, nullptr), E_POINTER);
    // An id that the file cannot hold changes nothing, also not the other side.
    EXPECT_EQ(translator->SetItem(0, "NEW", std::string(65536, 'y').c_str()), E_INVALIDARG);
    EXPECT_EQ(ReadItems(*translator), ThreeItems().items());
    EXPECT_EQ(translator->Close(TRUE), S_OK);

    // After Close another file opens.
    ASSERT_EQ(translator->Open((directory_ / L"8.ush").c_str()), S_OK);
    EXPECT_EQ(ReadItems(*translator), (std::vector<HistoryItem>{{"other", "file"}}));
}

TEST_F(HistoryTranslatorTest, AFailedSaveLeavesTheFileAsItWasAndCloses)
{
    ASSERT_TRUE(ThreeItems().WriteTo(FilePath()));
    TranslatorPtr translator = Create();
    ASSERT_EQ(translator->Open(FilePath().c_str()), S_OK);
    EXPECT_EQ(translator->SetItem(0, "CHANGED", "CHANGED"), S_OK);
    const cutest::TreeSnapshot before = cutest::SnapshotTree(directory_.path());
    {
        // Another process holds the file open without sharing: it cannot be replaced.
        cu::UniqueFile holder(::CreateFileW(FilePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without this handle the save could succeed and the test would prove nothing.
        ASSERT_TRUE(holder);
        // Checks just the sign, so the test does not depend on which error the blocked replacement
        // reports.
        EXPECT_LT(translator->Close(TRUE), 0);
    }
    // The holder has closed its handle by now, so the file can be opened again for the snapshot. A
    // failed save still ends the session, and the changed items are gone with it.
    ExpectClosed(*translator);
    EXPECT_EQ(cutest::SnapshotTree(directory_.path()), before);
}

} // namespace

// The checksum is zlib's crc32 (its check value over "123456789"): the writer
// and the reader share it, so only a known answer shows a different one.
TEST(HistoryFileChecksum, IsTheCrc32OfZlib)
{
    const std::string check = "123456789";
    EXPECT_EQ(0xCBF43926u, cu::historyfile::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()));
}

// The format's own CRC-32 is Crypto++'s CRC32: every length from 0 to 300 at
// every alignment, pseudo-random and constant bytes, a large buffer, and a
// running checksum fed in uneven pieces.
TEST(HistoryFileChecksum, IsCryptoPlusPlusCrc32OnEveryLengthAndAlignment)
{
    // Crypto++ delivers the checksum as four bytes; LoadU32 turns them into a number that can be
    // compared with Crc32.
    const auto reference = [](const uint8_t* data, size_t size) {
        CryptoPP::CRC32 crc;
        crc.Update(data, size);
        uint8_t digest[CryptoPP::CRC32::DIGESTSIZE];
        crc.Final(digest);
        return cu::LoadU32(digest);
    };
    std::vector<uint8_t> random(1 << 20);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by definition, and the shift takes higher bits because the low
    // ones of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (uint8_t& byte : random) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    for (const std::vector<uint8_t>& bytes : {random, std::vector<uint8_t>(400, 0x00), std::vector<uint8_t>(400, 0xFF)}) {
        // Offsets 0 to 7 cover each position within an 8-byte word. The furthest read ends at 7 +
        // 300 = 307, inside the 400-byte buffers.
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t size = 0; size <= 300; ++size) {
                // ASSERT stops at the first mismatch instead of reporting thousands of them.
                ASSERT_EQ(cu::historyfile::Crc32(bytes.data() + offset, size), reference(bytes.data() + offset, size))
                    << "offset " << offset << ", " << size << " bytes";
            }
        }
    }
    EXPECT_EQ(cu::historyfile::Crc32(random.data(), random.size()), reference(random.data(), random.size()));
    uint32_t running = cu::historyfile::kCrc32Start;
    // The pieces run 1, 4, 13, 40, 121, 364, 93 and so on; the + 1 keeps them from becoming 0,
    // which would stall the loop. The position must advance before the piece changes, or bytes
    // would be skipped or read twice.
    for (size_t at = 0, piece = 1; at < random.size(); at += piece, piece = piece * 3 % 1000 + 1) {
        // The last piece is cut to what is left of the buffer. The running value becomes the
        // checksum only through Crc32Value.
        running = cu::historyfile::Crc32Update(running, random.data() + at, std::min(piece, random.size() - at));
    }
    EXPECT_EQ(cu::historyfile::Crc32Value(running), reference(random.data(), random.size()));
}
