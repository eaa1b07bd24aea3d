// The table file: opening in its three modes, the header record and its four
// tables, system records, maps, field lists, text conversion of version-4 files
// and writing back only what changed.
#include "configurationupgrade/legacy/FieldTextConversion.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/OldConfigurationProbes.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TableFileRecordImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

namespace H = TableHeaderLayout;
namespace S = SystemRecordLayout;
namespace F = FieldListLayout;

// Returns one fixed-size text field of a record as a string. The comparisons in the tests show
// that the text ends before the zero padding: a name of 12 bytes in the 64-byte name field comes
// back as 12 bytes.
std::string Text(const std::vector<uint8_t>& record, size_t offset, size_t size)
{
    std::string text;
    ByteView(record).Text(offset, size, text);
    return text;
}

// Holds one table file in a temporary directory for each test. A test builds an image with Write,
// opens it through the library, and where needed reads the raw bytes back and finds records in
// them by the offsets in layout_. Those offsets describe the image built last, so a test must
// build one before it uses them.
class TableFileTest : public ::testing::Test {
protected:
    // Path and Utf8Path name the same file. The test helpers and the Windows calls take the wide
    // form, OpenTableFile takes the UTF-8 form.
    std::wstring Path() const { return dir_ / L"tables.itb"; }
    std::string Utf8Path() const { return dir_.utf8() + "\\tables.itb"; }

    // Replaces the file and refreshes layout_ in one step. A failed ASSERT in here ends this
    // helper but not the test that called it.
    void Write(const TableFileBuilder& builder) { ASSERT_TRUE(WriteTableFileBytes(Path(), builder.Build(&layout_))); }

    // Sizes the buffer from GetRecordLength, so the whole record is read. An absent record has
    // length 0 and its read fails the expectation. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    std::vector<uint8_t> ReadSystem(TableFile& table, int n)
    {
        std::vector<uint8_t> record(GetRecordLength(table, n));
        EXPECT_EQ(DF_OK, ReadTableRecord(table, n, record.data(), static_cast<uint32_t>(record.size())));
        return record;
    }

    // Works like ReadSystem, but for field lists, whose numbers start at 0. System and map numbers
    // start at 1.
    std::vector<uint8_t> ReadList(TableFile& table, int i)
    {
        std::vector<uint8_t> record(GetFieldListSize(table, i));
        EXPECT_EQ(DF_OK, ReadFieldList(table, i, record.data(), static_cast<uint32_t>(record.size())));
        return record;
    }

    TempDirectory dir_;
    // Offsets in here point at a record's 8-byte header, which begins with the 32-bit length of
    // the data. The data itself starts at offset + 8.
    TableFileImageLayout layout_;
};

// Version 5 texts are not converted, so the records read must equal the builder's bytes exactly.
// The file is compared before and after to show that opening, reading and closing in read mode
// leave it alone.
TEST_F(TableFileTest, OpensAVersion5FileAndReadsItsSystemRecordsAsStored)
{
    Write(SampleBuilder());
    const std::vector<uint8_t> before = ReadFileBytes(Path());
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    EXPECT_EQ(5, GetTableVersion(table));
    EXPECT_EQ(2, GetUsedRecordCount(table));
    EXPECT_EQ(16, GetSystemRecordCapacity(table));
    EXPECT_EQ(1, GetMainSystemNumber(table));
    EXPECT_EQ(2, GetUsedFieldListCount(table));
    EXPECT_EQ(2, GetUsedMapCount(table));
    EXPECT_EQ(0, table.firstRecordAbsent);

    // With a capacity of 16, numbers 2, 4 and 16 are in range but empty, while 0, -1 and 17 lie
    // outside. Both kinds give the same answer and the same code.
    for (int n : {0, 2, 4, 16, 17, -1}) {
        // Cleared on each pass so that the code checked below comes from this call and not from
        // the pass before.
        table.lastError = 0;
        EXPECT_FALSE(IsRecordPresent(table, n)) << n;
        EXPECT_EQ(DF_OUT_OF_RANGE, table.lastError) << n;
        EXPECT_EQ(0u, GetRecordLength(table, n)) << n;
    }
    char buffer[8];
    EXPECT_EQ(DF_OUT_OF_RANGE, ReadTableRecord(table, 2, buffer, sizeof(buffer)));
    EXPECT_TRUE(IsRecordPresent(table, 3));
    // A system record is 1260 bytes plus 276 for each data type, so two data types give 1812.
    EXPECT_EQ(1260u + 2 * 276u, GetRecordLength(table, 1));
    EXPECT_EQ(TableFileBuilder::SystemRecordBytes(SampleOutlook()), ReadSystem(table, 1));
    EXPECT_EQ(TableFileBuilder::SystemRecordBytes(SamplePalm()), ReadSystem(table, 3));
    // The successful reads have replaced the DF_OUT_OF_RANGE left by the failed calls above.
    EXPECT_EQ(DF_OK, table.lastError);

    EXPECT_EQ(DF_OK, CloseTableFile(table));
    EXPECT_EQ(before, ReadFileBytes(Path()));
    // A second close finds nothing open and reports it with a code, so closing twice is an error
    // the caller can see.
    EXPECT_EQ(DF_CLOSE_FAILED, CloseTableFile(table));
}

// The search must compare both identifiers of a record, ignore case, and cope with a record that
// ends before its second identifier is complete.
TEST_F(TableFileTest, FindsASystemByEitherIdentifierWithoutRegardToCase)
{
    TableFileSystem lower = SamplePalm();
    lower.number = 4;
    lower.firstId = "{abcdef01-2345-6789-abcd-ef0123456789}";
    lower.secondId = "";
    lower.recordSize = 600;  // ends inside the second identifier text
    Write(SampleBuilder().AddSystem(lower));
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    int16_t number = 0;
    EXPECT_EQ(DF_OK, FindSystemRecord(table, "{11111111-2222-3333-4444-555555555555}", &number));
    EXPECT_EQ(1, number);
    EXPECT_EQ(DF_OK, FindSystemRecord(table, "{12345678-9abc-def0-1234-56789abcdef0}", &number));
    EXPECT_EQ(3, number);
    // System 4 stores this identifier in lower case and is asked for in upper case. Its record is
    // cut at 600 bytes, yet the first identifier is still found.
    EXPECT_EQ(DF_OK, FindSystemRecord(table, "{ABCDEF01-2345-6789-ABCD-EF0123456789}", &number));
    EXPECT_EQ(4, number);
    // A marker value: none of the three failed searches below may write to number, so it must
    // still be 99 afterwards.
    number = 99;
    EXPECT_EQ(TF_NOT_FOUND, FindSystemRecord(table, "{00000000-0000-0000-0000-000000000000}", &number));
    EXPECT_EQ(TF_NOT_FOUND, FindSystemRecord(table, "", &number));
    EXPECT_EQ(TF_NOT_FOUND, FindSystemRecord(table, nullptr, &number));
    EXPECT_EQ(99, number);
    EXPECT_EQ(TF_NOT_FOUND, table.lastError);
}

// Opens the same file in each mode with one TableFile object, which can be used again after a
// close. A write attempt shows whether the mode really allows changes.
TEST_F(TableFileTest, OpenModesFollowTheCallerOrTheReadOnlyMark)
{
    Write(SampleBuilder());
    std::vector<uint8_t> list = TableFileBuilder::FieldListBytes(SampleList(0, 1, {"Subject", "Start", "Location"}));
    const uint32_t size = static_cast<uint32_t>(list.size());
    TableFile table;

    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    EXPECT_EQ(TF_NOT_WRITABLE, WriteFieldList(table, 0, list.data(), size));
    // Asking for a free map number counts as a write, because it can enlarge the map index when no
    // number is free. In read mode it therefore gives -1.
    EXPECT_EQ(-1, GetFreeMapNumber(table));
    EXPECT_EQ(TF_NOT_WRITABLE, table.lastError);
    EXPECT_EQ(DF_OK, CloseTableFile(table));

    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_BY_ATTRIBUTE));
    // openMode holds the mode that was settled on, not the TF_MODE_BY_ATTRIBUTE that was passed
    // in. Without the read-only attribute that is read and write.
    EXPECT_EQ(TF_MODE_READWRITE, table.openMode);
    EXPECT_EQ(DF_OK, WriteFieldList(table, 0, list.data(), size));
    EXPECT_EQ(DF_OK, CloseTableFile(table));

    // The same call must now settle on read mode. The attribute is taken off again below, after
    // the table is closed, so that the file can be changed and deleted.
    ASSERT_TRUE(::SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_READONLY));
    const std::vector<uint8_t> before = ReadFileBytes(Path());
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_BY_ATTRIBUTE));
    EXPECT_EQ(TF_MODE_READ, table.openMode);
    EXPECT_EQ(TF_NOT_WRITABLE, WriteFieldList(table, 0, list.data(), size));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
    ::SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(before, ReadFileBytes(Path()));

    EXPECT_EQ(DF_OPEN_FAILED, OpenTableFile((dir_.utf8() + "\\absent.itb").c_str(), table, TF_MODE_BY_ATTRIBUTE));
    EXPECT_EQ(DF_OPEN_FAILED, OpenTableFile((dir_.utf8() + "\\absent.itb").c_str(), table, TF_MODE_READ));
    // 3 is not one of the modes. The open fails with its own code even though the file exists, and
    // the table stays closed.
    EXPECT_EQ(DF_INVALID_MODE, OpenTableFile(Utf8Path().c_str(), table, 3));
    EXPECT_EQ(DF_INVALID_MODE, table.lastError);
    EXPECT_FALSE(table.data.IsOpen());
}

// Changes one header value of a valid file at a time and checks which code the open gives. After a
// failure nothing may stay open or loaded, and the file must keep its bytes.
TEST_F(TableFileTest, RefusesAHeaderRecordOrTablesThatDoNotFit)
{
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        int expected;
    };
    // Gives the two bytes of a 16-bit value, low byte first, as the header stores it: 17 becomes
    // 11 00 and -16 becomes F0 FF in hexadecimal.
    auto i16 = [](int16_t v) { return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
    // The code tells how far the open got. Impossible header values give DF_NOT_DATA_FILE, an
    // offset with no readable record gives DF_IO_ERROR, and a record smaller than its table gives
    // TF_TABLE_TOO_SHORT. For the last, 17 system entries of 4 bytes need 68 where the record has
    // 64, 100 map entries of 16 bytes need 1600 where it has 256, and 4 values of table D need 16
    // where it has 12.
    const Case cases[] = {
        {"magic", H::kMagic, i16(static_cast<int16_t>(0xB0BE)), DF_NOT_DATA_FILE},
        {"version 3", H::kVersion, i16(3), DF_NOT_DATA_FILE},
        {"version 6", H::kVersion, i16(6), DF_NOT_DATA_FILE},
        // Count and capacity 0: a table of no entries cannot be loaded.
        {"system capacity 0", H::kSystemCount, {0, 0, 0, 0}, DF_NO_MEMORY},
        {"field list capacity 0", H::kFieldListCount, {0, 0, 0, 0}, DF_NO_MEMORY},
        {"map capacity 0", H::kMapCount, {0, 0, 0, 0}, DF_NO_MEMORY},
        {"negative capacity", H::kMapCapacity, i16(-16), DF_NOT_DATA_FILE},
        {"negative table D count", H::kTableDCount, i16(-3), DF_NOT_DATA_FILE},
        {"system index larger than its record", H::kSystemCapacity, i16(17), TF_TABLE_TOO_SHORT},
        {"map index larger than its record", H::kMapCapacity, i16(100), TF_TABLE_TOO_SHORT},
        {"table D larger than its record", H::kTableDCount, i16(4), TF_TABLE_TOO_SHORT},
        {"field list index at offset 0", H::kFieldListIndexOffset, {0, 0, 0, 0}, DF_IO_ERROR},
        {"map index past the data", H::kMapIndexOffset, {0xF0, 0xFF, 0, 0}, DF_IO_ERROR},
    };
    for (const Case& c : cases) {
        Write(SampleBuilder().SetHeaderBytes(c.offset, c.bytes));
        const std::vector<uint8_t> before = ReadFileBytes(Path());
        TableFile table;
        // Opened for writing on purpose: a failed open in this mode must not write anything back
        // either.
        EXPECT_EQ(c.expected, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE)) << c.what;
        EXPECT_EQ(c.expected, table.lastError) << c.what;
        EXPECT_FALSE(table.data.IsOpen()) << c.what;
        // Tables loaded before the failing one must be released too. For the map index cases, for
        // example, a failed open may not leave the system index behind.
        EXPECT_FALSE(table.systemIndex || table.fieldListIndex || table.mapIndex || table.tableD) << c.what;
        EXPECT_EQ(before, ReadFileBytes(Path())) << c.what;
    }
    // Version 4 is accepted like version 5, while 3 and 6 are refused above.
    Write(SampleBuilder(4));
    TableFile table;
    EXPECT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
}

// A used count that disagrees with its capacity does not make the file unusable. The count is held
// between 0 and the capacity in memory, and the file keeps the value it had.
TEST_F(TableFileTest, CountsOutsideTheirCapacityAreHeldToIt)
{
    // count is the getter that shows the changed value, so one loop can check systems, maps and
    // field lists.
    struct Case {
        const char* what;
        size_t offset;
        int16_t value;
        int16_t (*count)(const TableFile&);
        int16_t expected;
    };
    // A count of 17 with room for 16 reads as 16. A map capacity of 1 with two maps counted reads
    // as 1, and negative counts read as 0.
    const Case cases[] = {
        {"more systems than capacity", H::kSystemCount, 17, &GetUsedRecordCount, 16},
        {"more maps than capacity", H::kMapCount, 17, &GetUsedMapCount, 16},
        {"map capacity below its count", H::kMapCapacity, 1, &GetUsedMapCount, 1},
        {"negative field list count", H::kFieldListCount, -1, &GetUsedFieldListCount, 0},
        {"negative system count", H::kSystemCount, -32768, &GetUsedRecordCount, 0},
    };
    for (const Case& c : cases) {
        const int16_t v = c.value;
        Write(SampleBuilder().SetHeaderBytes(c.offset, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}));
        const std::vector<uint8_t> before = ReadFileBytes(Path());
        TableFile table;
        ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ)) << c.what;
        EXPECT_EQ(c.expected, c.count(table)) << c.what;
        // The tables are there for everything else.
        EXPECT_EQ(3u * 164 + 76, GetFieldListSize(table, 0)) << c.what;
        // Holds even with a map capacity of 1, because map numbers run from 1 up to and including
        // the capacity.
        EXPECT_TRUE(IsMapUsed(table, 1)) << c.what;
        int16_t number = 0;
        // The search depends on the used count: when that is held to 0 it finds nothing, although
        // the record is still in the file and in the index.
        const bool noSystems = c.count == &GetUsedRecordCount && c.expected == 0;
        EXPECT_EQ(noSystems ? TF_NOT_FOUND : DF_OK, FindSystemRecord(table, kOutlookId, &number)) << c.what;
        EXPECT_EQ(DF_OK, CloseTableFile(table));
        EXPECT_EQ(before, ReadFileBytes(Path())) << c.what;
    }
}

TEST_F(TableFileTest, TheHeaderRecordMustBeExactly128BytesInEntry0)
{
    // Takes the 128 data bytes of a valid header record, from offset 8 to 136, so that the records
    // built below differ from a good one in size or place alone.
    const std::vector<uint8_t> good = SampleBuilder().Build(&layout_);
    const std::vector<uint8_t> header(good.begin() + layout_.headerRecord + 8, good.begin() + layout_.headerRecord + 136);
    for (size_t size : {127u, 129u, 0u}) {
        TableFileRecordImage image(4);
        std::vector<uint8_t> record = header;
        // Cuts the header to 127 or 0 bytes, or adds one zero byte for 129. The contents stay
        // valid as far as they go, so the size alone decides.
        record.resize(size);
        image.AddLinkedRecord(0, record);
        ASSERT_TRUE(image.WriteTo(Path()));
        TableFile table;
        EXPECT_EQ(DF_NOT_DATA_FILE, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ)) << size;
    }
    // The header has the right size here but sits in entry 1, and entry 0 is empty. The open must
    // not go looking for it in other entries.
    TableFileRecordImage empty(4);
    empty.AddLinkedRecord(1, header);
    ASSERT_TRUE(empty.WriteTo(Path()));
    TableFile table;
    EXPECT_EQ(DF_NOT_DATA_FILE, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
}

// Texts in a version 4 file are stored in a code page and handed out as UTF-8. The locale is set
// first because the conversion uses the code page of the calling thread, here 1252.
TEST_F(TableFileTest, Version4TextsAreConvertedFromTheThreadsCodePage)
{
    ThreadLocale locale(kEnglishUs);
    TableFileSystem system = SampleOutlook();
    system.name = "M\xFCller \xC4rger";            // "Müller Ärger" in code page 1252
    system.shortText = "\xE9t\xE9";                // "été"
    system.dataTypes[0].text8 = "Kalender \xB5";   // micro sign
    system.dataTypes[0].text40 = "F\xF6rster";
    system.dataTypes[0].text104 = "\xDF";
    system.dataTypes[0].text168 = "caf\xE9";
    TableFileSystem longName = SamplePalm();
    longName.name = std::string(63, '\xFC');       // 126 bytes of UTF-8: cut to 31 characters
    Write(TableFileBuilder(4).AddSystem(system).AddSystem(longName));

    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    std::vector<uint8_t> record = ReadSystem(table, 1);
    EXPECT_EQ("M\xC3\xBCller \xC3\x84rger", Text(record, S::kName, S::kNameSize));
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", Text(record, S::kShortText, S::kShortTextSize));
    const size_t entry = S::kDataTypes;
    EXPECT_EQ("Kalender \xC2\xB5", Text(record, entry + S::kDataTypeText8, 32));
    EXPECT_EQ("F\xC3\xB6rster", Text(record, entry + S::kDataTypeText40, 64));
    EXPECT_EQ("\xC3\x9F", Text(record, entry + S::kDataTypeText104, 64));
    EXPECT_EQ("caf\xC3\xA9", Text(record, entry + S::kDataTypeText168, 64));
    // Identifiers are plain ASCII, so they read the same after the conversion.
    EXPECT_EQ(kOutlookId, Text(record, S::kFirstId, S::kIdSize));

    std::vector<uint8_t> cut = ReadSystem(table, 3);
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "\xC3\xBC";
    EXPECT_EQ(expected, Text(cut, S::kName, S::kNameSize));
    // Each of these letters takes 2 bytes in UTF-8. 31 of them fill 62 bytes of the 64-byte field;
    // a 32nd would leave no room for the closing zero, so the last two bytes are both zero.
    EXPECT_EQ(0, cut[S::kName + 62]);
    EXPECT_EQ(0, cut[S::kName + 63]);

    // A buffer that does not hold the whole record: the fields it holds are
    // converted, the data type entries are left as stored.
    std::vector<uint8_t> part(S::kDataTypes + 100);
    EXPECT_EQ(DF_OK, ReadTableRecord(table, 1, part.data(), static_cast<uint32_t>(part.size())));
    EXPECT_EQ("M\xC3\xBCller \xC3\x84rger", Text(part, S::kName, S::kNameSize));
    EXPECT_EQ("Kalender \xB5", Text(part, entry + S::kDataTypeText8, 32));
    // 20 bytes end inside the name field, which starts at offset 8. A field that is not held whole
    // is left in the code page, so the 12 name bytes come back as stored.
    std::vector<uint8_t> tiny(20);
    EXPECT_EQ(DF_OK, ReadTableRecord(table, 1, tiny.data(), static_cast<uint32_t>(tiny.size())));
    EXPECT_EQ(0, std::memcmp(tiny.data() + 8, "M\xFCller \xC4rger", 12));
}

// Map 2 has no data of its own: its index entry names record 1, so size and data come from map 1
// while the other values come from its own entry.
TEST_F(TableFileTest, MapsAreReadThroughTheRecordTheyName)
{
    Write(SampleBuilder());
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    EXPECT_TRUE(IsMapUsed(table, 1));
    EXPECT_TRUE(IsMapUsed(table, 2));
    for (int k : {0, 3, 16, 17, -2}) {
        table.lastError = 0;
        EXPECT_FALSE(IsMapUsed(table, k)) << k;
        EXPECT_EQ(DF_OUT_OF_RANGE, table.lastError);
    }
    EXPECT_FALSE(IsMapFree(table, 1));
    EXPECT_TRUE(IsMapFree(table, 3));
    EXPECT_TRUE(IsMapFree(table, 16));
    // IsMapFree is not the opposite of IsMapUsed. For numbers outside 1 to 16, such as 0 and 17,
    // both say no.
    EXPECT_FALSE(IsMapFree(table, 17));
    EXPECT_FALSE(IsMapFree(table, 0));

    EXPECT_EQ(78u, GetMapDataSize(table, 1));
    EXPECT_EQ(78u, GetMapDataSize(table, 2));  // the data of map 1
    EXPECT_EQ(0u, GetMapDataSize(table, 5));

    MapInfo info;
    std::vector<uint8_t> data(78);
    ASSERT_EQ(DF_OK, ReadMap(table, 1, &info, data.data(), 78));
    EXPECT_EQ(1, info.mapNumber);
    EXPECT_EQ(1, info.tableIdA);
    EXPECT_EQ(10, info.dataTypeValueA);
    EXPECT_EQ(3, info.tableIdB);
    EXPECT_EQ(30, info.dataTypeValueB);
    // A map that owns its data names itself here. Map 2 below gives 1 as well, which is how its
    // data is found.
    EXPECT_EQ(1, info.recordNumber);
    EXPECT_EQ(-1, info.secondNumber);
    EXPECT_EQ(0xBEEF, info.carriedValue);
    TableFileMap expected;
    expected.sourceList = 0;
    expected.destinationList = 2;
    expected.slots = {1, 0, -1};
    EXPECT_EQ(TableFileBuilder::MapRecordBytes(expected), data);

    std::vector<uint8_t> borrowed(78);
    ASSERT_EQ(DF_OK, ReadMap(table, 2, &info, borrowed.data(), 78));
    EXPECT_EQ(2, info.mapNumber);
    EXPECT_EQ(1, info.recordNumber);
    EXPECT_EQ(data, borrowed);
    // The data must come exactly as asked: less than the record is fine, more is not.
    EXPECT_EQ(DF_OK, ReadMap(table, 1, nullptr, data.data(), 40));
    std::vector<uint8_t> more(100);
    EXPECT_EQ(DF_IO_ERROR, ReadMap(table, 1, nullptr, more.data(), 100));
    // Map 4 is within the capacity but unused, so the read fails even though no data is asked for.
    EXPECT_EQ(DF_OUT_OF_RANGE, ReadMap(table, 4, &info, nullptr, 0));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

// The refused calls come first and must leave the table unchanged. Then one map with its own data
// and one that borrows it are stored, and both are checked after the file is opened again.
TEST_F(TableFileTest, WriteMapChecksItsArgumentsAndStoresTheMap)
{
    Write(SampleBuilder());
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    TableFileMap map;
    map.sourceList = 2;   // two fields
    map.destinationList = 0;
    map.flags = 0x30;
    map.slots = {2, 0};
    const std::vector<uint8_t> record = TableFileBuilder::MapRecordBytes(map);
    const uint32_t size = static_cast<uint32_t>(record.size());
    MapInfo info;
    info.dataTypeId = 7;
    info.tableIdA = 3;
    info.dataTypeValueA = 33;
    info.tableIdB = 1;
    info.dataTypeValueB = 11;
    info.recordNumber = 99;   // replaced by the map's own number
    info.secondNumber = -1;
    info.carriedValue = 5;

    // Map 1 is in use, and WriteMap does not overwrite an existing map.
    EXPECT_EQ(DF_OUT_OF_RANGE, WriteMap(table, 1, &info, record.data(), size));
    EXPECT_EQ(TF_INVALID_RECORD, WriteMap(table, 5, nullptr, nullptr, 0));
    // The size must match the map's contents exactly: the source list has two fields and the
    // record has two slots, so one byte less is refused.
    EXPECT_EQ(TF_INVALID_RECORD, WriteMap(table, 5, &info, record.data(), size - 1));
    std::vector<uint8_t> unusedSource = record;
    // The first two bytes of the record are the source list number. List 1 is unused in the
    // sample, so the map would refer to a list that is not there.
    StoreU16(unusedSource.data(), 1);
    EXPECT_EQ(TF_INVALID_RECORD, WriteMap(table, 5, &info, unusedSource.data(), size));
    MapInfo dangling = info;
    // Without data the call means borrowing from the map in recordNumber. Map 7 does not exist, so
    // there is nothing to borrow.
    dangling.recordNumber = 7;
    EXPECT_EQ(DF_OUT_OF_RANGE, WriteMap(table, 5, &dangling, nullptr, 0));
    EXPECT_EQ(DF_OUT_OF_RANGE, WriteMap(table, 10000, &info, record.data(), size));
    EXPECT_EQ(2, GetUsedMapCount(table));

    ASSERT_EQ(DF_OK, WriteMap(table, 5, &info, record.data(), size));
    MapInfo borrowing = info;
    borrowing.recordNumber = 5;
    // Map 5 has to be stored before this call, because a map can borrow only from one that is in
    // use.
    ASSERT_EQ(DF_OK, WriteMap(table, 6, &borrowing, nullptr, 0));
    EXPECT_EQ(4, GetUsedMapCount(table));
    EXPECT_EQ(DF_OK, CloseTableFile(table));

    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    EXPECT_EQ(4, GetUsedMapCount(table));
    std::vector<uint8_t> data(size);
    MapInfo back;
    ASSERT_EQ(DF_OK, ReadMap(table, 5, &back, data.data(), size));
    EXPECT_EQ(record, data);
    EXPECT_EQ(5, back.recordNumber);
    EXPECT_EQ(7, back.dataTypeId);
    EXPECT_EQ(33, back.dataTypeValueA);
    EXPECT_EQ(11, back.dataTypeValueB);
    EXPECT_EQ(5, back.carriedValue);
    ASSERT_EQ(DF_OK, ReadMap(table, 6, &back, data.data(), size));
    EXPECT_EQ(record, data);
    // Map 6 holds the dummy record in its own directory entry.
    std::vector<uint8_t> dummy(76);
    TableFileMap dummyMap;
    dummyMap.dummy = true;
    // Reads the directory entry directly, since ReadMap would follow the record number to map 5
    // and not show what is stored under 6.
    ASSERT_EQ(76u, dread(table.data, DirectoryEntry(table.data, 6), dummy.data(), 76));
    EXPECT_EQ(TableFileBuilder::MapRecordBytes(dummyMap), dummy);
    // Flag 0x10 of map 5 raised the highest flagged map number (map 1 had it).
    EXPECT_EQ(5, static_cast<int16_t>(LoadU16(table.header + H::kHighestFlaggedMap)));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

// Follows the map index and the directory together: the directory needs one entry for each map
// number and one more for the header record in entry 0.
TEST_F(TableFileTest, TheMapIndexGrowsWhenFullOrForAHighMapNumber)
{
    // Capacity 2, both maps used: the next free number needs 512 more entries.
    Write(SampleBuilder().SetCapacities(0, 0, 2));
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    EXPECT_EQ(3u, table.data.header.entryCount);
    // Finding a number enlarges the index but does not take the number. The capacity goes from 2
    // to 514 and the directory from 3 to 515 entries, and map 3 stays free until it is written.
    EXPECT_EQ(3, GetFreeMapNumber(table));
    EXPECT_EQ(514, GetMapCapacity(table));
    EXPECT_EQ(515u, table.data.header.entryCount);
    TableFileMap map;
    map.sourceList = 0;
    map.slots = {0, 1, 2};
    const std::vector<uint8_t> record = TableFileBuilder::MapRecordBytes(map);
    MapInfo info;
    ASSERT_EQ(DF_OK, WriteMap(table, 3, &info, record.data(), static_cast<uint32_t>(record.size())));
    // A number at or above the capacity grows the index to it + 512 first.
    ASSERT_EQ(DF_OK, WriteMap(table, 600, &info, record.data(), static_cast<uint32_t>(record.size())));
    EXPECT_EQ(1112, GetMapCapacity(table));
    EXPECT_EQ(1113u, table.data.header.entryCount);
    EXPECT_EQ(DF_OK, CloseTableFile(table));

    // The larger index must have been written on close. Four maps are in use: the two of the
    // sample, 3 and 600.
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    EXPECT_EQ(1112, GetMapCapacity(table));
    EXPECT_EQ(4, GetUsedMapCount(table));
    EXPECT_TRUE(IsMapUsed(table, 600));
    EXPECT_EQ(record.size(), GetMapDataSize(table, 600));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

TEST_F(TableFileTest, FieldListsAreReadAndDescribedByTheirIndex)
{
    Write(SampleBuilder());
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    EXPECT_TRUE(IsFieldListUsed(table, 0));
    EXPECT_TRUE(IsFieldListUsed(table, 2));
    // List 1 is an empty place between two used lists. Valid numbers run from 0 to 15, so 16 is
    // already outside, unlike map number 16.
    for (int i : {1, 16, -1}) {
        table.lastError = 0;
        EXPECT_FALSE(IsFieldListUsed(table, i)) << i;
        EXPECT_EQ(DF_OUT_OF_RANGE, table.lastError);
        EXPECT_EQ(-1, GetFieldListTableId(table, i));
        EXPECT_EQ(-1, GetFieldListDataTypeId(table, i));
        EXPECT_EQ(0u, GetFieldListSize(table, i));
    }
    EXPECT_EQ(3, GetFieldListTableId(table, 2));
    // 0 is a real data type number here. A list that does not exist gives -1 instead.
    EXPECT_EQ(0, GetFieldListDataTypeId(table, 2));
    // A field list has a 76-byte header and 164 bytes for each field: three fields give 568 bytes
    // and two give 404.
    EXPECT_EQ(568u, GetFieldListSize(table, 0));
    EXPECT_EQ(404u, GetFieldListSize(table, 2));
    EXPECT_EQ(TableFileBuilder::FieldListBytes(SampleList(0, 1, {"Subject", "Start", "Location"})), ReadList(table, 0));
    char buffer[8];
    EXPECT_EQ(DF_OUT_OF_RANGE, ReadFieldList(table, 1, buffer, sizeof(buffer)));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

TEST_F(TableFileTest, WriteFieldListStoresTheListWithItsCheckValue)
{
    Write(SampleBuilder());
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    TableFileFieldList same = SampleList(0, 1, {"Subject", "Begin", "Where"});
    const std::vector<uint8_t> sameBytes = TableFileBuilder::FieldListBytes(same);
    std::vector<uint8_t> given = sameBytes;
    // The record offset in the index entry of list 0. It is compared after the write to show that
    // a list of the same size is stored in the same place.
    const uint32_t before = LoadU32(table.fieldListIndex.data() + FieldListIndexLayout::kRecordOffset);
    ASSERT_EQ(DF_OK, WriteFieldList(table, 0, given.data(), static_cast<uint32_t>(given.size())));
    EXPECT_EQ(sameBytes, given);  // the caller's record is not touched
    EXPECT_EQ(before, LoadU32(table.fieldListIndex.data() + FieldListIndexLayout::kRecordOffset));

    // A list with more fields (and another table and data type) moves.
    TableFileFieldList longer = SampleList(0, 5, {"a", "b", "c", "d"});
    longer.dataTypeId = 4;
    std::vector<uint8_t> longerBytes = TableFileBuilder::FieldListBytes(longer);
    ASSERT_EQ(DF_OK, WriteFieldList(table, 2, longerBytes.data(), static_cast<uint32_t>(longerBytes.size())));
    EXPECT_EQ(5, GetFieldListTableId(table, 2));
    EXPECT_EQ(4, GetFieldListDataTypeId(table, 2));
    // Four fields need 76 + 4 * 164 = 732 bytes, more than the 404 of the old record, which is why
    // the list cannot stay where it was.
    EXPECT_EQ(732u, GetFieldListSize(table, 2));

    // WriteFieldList replaces lists that exist. It does not create one at an unused number.
    EXPECT_EQ(DF_OUT_OF_RANGE, WriteFieldList(table, 1, given.data(), static_cast<uint32_t>(given.size())));
    EXPECT_EQ(TF_INVALID_RECORD, WriteFieldList(table, 0, given.data(), static_cast<uint32_t>(given.size()) - 1));
    EXPECT_EQ(TF_INVALID_RECORD, WriteFieldList(table, 0, nullptr, 0));
    EXPECT_EQ(DF_OK, CloseTableFile(table));

    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    for (int i : {0, 2}) {
        const std::vector<uint8_t> stored = ReadList(table, i);
        const uint8_t* entry = table.fieldListIndex.data() + static_cast<size_t>(i) * FieldListIndexLayout::kEntrySize;
        // The check value covers the record as stored, after the mapped-field values were set. It
        // is computed once by the test builder and once by the library, so an error in one of them
        // shows up.
        EXPECT_EQ(TableFileBuilder::CheckValue(stored), LoadU16(entry + FieldListIndexLayout::kCheckValue));
        EXPECT_EQ(FieldListCheckValue(stored.data(), stored.size()), LoadU16(entry + FieldListIndexLayout::kCheckValue));
        EXPECT_EQ(0, entry[FieldListIndexLayout::kFlag]);
        const int16_t count = static_cast<int16_t>(LoadU16(stored.data()));
        for (int k = 0; k < count; ++k) {
            // 0xFFFF is -1 as a 16-bit value. WriteFieldList sets it in each field of the stored
            // record, whatever the caller passed.
            EXPECT_EQ(0xFFFF, LoadU16(stored.data() + F::kHeaderSize + F::kFieldSize * k + F::kMappedField));
        }
    }
    EXPECT_EQ("Where", Text(ReadList(table, 0), F::kHeaderSize + 2 * F::kFieldSize, 64));
    EXPECT_EQ("d", Text(ReadList(table, 2), F::kHeaderSize + 3 * F::kFieldSize, 64));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

// Uses code page 1251, where each letter is one byte and becomes two in UTF-8. Reading and then
// writing the same list must give back the original bytes.
TEST_F(TableFileTest, Version4FieldListsAreConvertedBothWays)
{
    ThreadLocale locale(kRussian);
    TableFileFieldList list = SampleList(0, 1, {"\xC4\xE0\xF2\xE0"});  // "Дата" in code page 1251
    list.name = "\xD1\xEF\xE8\xF1\xEE\xEA";                           // "Список"
    list.fields[0].label = "\xCC\xE5\xF2\xEA\xE0";                    // "Метка"
    Write(TableFileBuilder(4).AddSystem(SampleOutlook()).AddFieldList(list));
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    std::vector<uint8_t> record = ReadList(table, 0);
    EXPECT_EQ("\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA", Text(record, F::kName, 64));
    EXPECT_EQ("\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0", Text(record, F::kHeaderSize + F::kFieldName, 64));
    EXPECT_EQ("\xD0\x9C\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0", Text(record, F::kHeaderSize + F::kLabel, 32));
    // Only the name is converted when no whole field entry is asked for.
    std::vector<uint8_t> head(239);
    ASSERT_EQ(DF_OK, ReadFieldList(table, 0, head.data(), 239));
    EXPECT_EQ("\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA", Text(head, F::kName, 64));
    EXPECT_EQ("\xC4\xE0\xF2\xE0", Text(head, F::kHeaderSize + F::kFieldName, 64));

    // Written back in the code page of the thread.
    ASSERT_EQ(DF_OK, WriteFieldList(table, 0, record.data(), static_cast<uint32_t>(record.size())));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
    const std::vector<uint8_t> file = ReadFileBytes(Path());
    // Reads the 240 data bytes past the library to see the stored code page. The offset from the
    // first build still holds because a list of unchanged size is rewritten in place.
    const std::vector<uint8_t> stored(file.begin() + layout_.fieldLists[0] + 8, file.begin() + layout_.fieldLists[0] + 248);
    EXPECT_EQ("\xD1\xEF\xE8\xF1\xEE\xEA", Text(stored, F::kName, 64));
    EXPECT_EQ("\xC4\xE0\xF2\xE0", Text(stored, F::kHeaderSize + F::kFieldName, 64));
    EXPECT_EQ("\xCC\xE5\xF2\xEA\xE0", Text(stored, F::kHeaderSize + F::kLabel, 32));
}

TEST_F(TableFileTest, CloseWritesBackOnlyWhatChanged)
{
    // The second directory array is filled with a recognisable pattern, so that a close that
    // rewrites it or leaves it out would be noticed.
    Write(SampleBuilder().SetDoubleDirectory(true, 0x5A5A5A5A));
    const std::vector<uint8_t> original = ReadFileBytes(Path());
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    EXPECT_EQ(12u, table.tableD.size());
    EXPECT_EQ(DF_OK, CloseTableFile(table));
    EXPECT_EQ(original, ReadFileBytes(Path()));

    // A changed field list (its mapped-field values become -1) rewrites its
    // record and its index in place, and the header record with its own bytes;
    // nothing else changes: header bytes 42 to 127 and table D stay as they were.
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    std::vector<uint8_t> list = ReadList(table, 2);
    ASSERT_EQ(DF_OK, WriteFieldList(table, 2, list.data(), static_cast<uint32_t>(list.size())));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
    const std::vector<uint8_t> changed = ReadFileBytes(Path());
    // Compares the bytes from one offset up to another in both files. It needs files of equal
    // length, which is why the sizes are asserted first.
    auto same = [&](uint32_t from, uint32_t to) {
        return std::equal(original.begin() + from, original.begin() + to, changed.begin() + from);
    };
    ASSERT_EQ(original.size(), changed.size());
    EXPECT_TRUE(same(0, layout_.fieldListIndex));
    // fieldLists follows the order in which the lists were added, so index 1 is the record of list
    // number 2.
    EXPECT_TRUE(same(layout_.mapIndex, layout_.fieldLists[1]));
    EXPECT_TRUE(same(layout_.maps[0], layout_.size));
    // The index differs because the new mapped-field values give list 2 another check value.
    EXPECT_FALSE(same(layout_.fieldListIndex, layout_.mapIndex));
    EXPECT_FALSE(same(layout_.fieldLists[1], layout_.maps[0]));
    // The directory stays where it was, its second array unchanged.
    const uint32_t directory = LoadU32(changed.data() + DataFileLayout::kDirectoryOffset);
    EXPECT_EQ(layout_.directory, directory);
    for (uint32_t e = 0; e < 17; ++e) {
        // The first array takes 17 * 4 = 68 bytes, for the header record and 16 maps, and the
        // second follows it directly.
        EXPECT_EQ(0x5A5A5A5Au, LoadU32(changed.data() + directory + 17 * 4 + 4 * e));
    }

    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    // Puts the -1 values into both fields of the expected list, since the write stored them
    // without changing the caller's copy.
    for (size_t k = 0; k < 2; ++k) StoreU16(list.data() + F::kHeaderSize + F::kFieldSize * k + F::kMappedField, 0xFFFF);
    EXPECT_EQ(list, ReadList(table, 2));
    EXPECT_EQ(9u, LoadU32(table.tableD.data() + 8));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

TEST_F(TableFileTest, CloseWritesBackAllFourTablesAtTheirSizes)
{
    // Records longer than their tables (capacity 8 of 16 system entries, two of
    // three table D values): a change writes every table back at the size its
    // header states.
    Write(SampleBuilder().SetHeaderBytes(H::kSystemCapacity, {8, 0}).SetHeaderBytes(H::kTableDCount, {2, 0}));
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READWRITE));
    std::vector<uint8_t> list = ReadList(table, 2);
    ASSERT_EQ(DF_OK, WriteFieldList(table, 2, list.data(), static_cast<uint32_t>(list.size())));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
    const std::vector<uint8_t> file = ReadFileBytes(Path());
    // The first four bytes at each offset are the record's length: 32 for eight system entries, 8
    // for two values of table D, and still 256 for the map index. The shortened records stay at
    // their old offsets.
    EXPECT_EQ(8u * 4, LoadU32(file.data() + layout_.systemIndex));
    EXPECT_EQ(2u * 4, LoadU32(file.data() + layout_.tableD));
    EXPECT_EQ(16u * 16, LoadU32(file.data() + layout_.mapIndex));

    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    // The second value of table D is the last one kept. System 3 below still fits in the reduced
    // capacity of 8.
    EXPECT_EQ(8u, LoadU32(table.tableD.data() + 4));
    EXPECT_TRUE(IsRecordPresent(table, 3));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
}

// Goes through a missing file, a valid file without systems, a good file and a damaged one. Just
// the good one may give true, and the probe must not change it.
TEST_F(TableFileTest, TheProbeWantsAReadableFileWithSystemRecords)
{
    EXPECT_FALSE(TableFileHasRecords(Path()));
    Write(TableFileBuilder());
    EXPECT_FALSE(TableFileHasRecords(Path()));
    Write(SampleBuilder());
    const std::vector<uint8_t> good = ReadFileBytes(Path());
    EXPECT_TRUE(TableFileHasRecords(Path()));
    EXPECT_EQ(good, ReadFileBytes(Path()));
    std::vector<uint8_t> bad = good;
    // Changes the first data byte of the header record, past its 8-byte record header, so that the
    // file no longer opens as a table file.
    bad[layout_.headerRecord + 8] ^= 0xFF;
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_FALSE(TableFileHasRecords(Path()));
}

} // namespace
