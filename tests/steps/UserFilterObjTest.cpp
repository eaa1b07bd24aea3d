// Loading, enumerating, writing and deleting user filters through the filter
// object, over an in-memory filter file.
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/UserFilterMemoryFile.h"
#include "tests/steps/UserFilterRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

const char kPath[] = "C:\\cfg\\FILTERS.CV";

// One description serves both sides of a test: Item401Of turns it into stored bytes, and
// ExpectTuple compares it with what was loaded from them.
struct ExpectedTuple {
    int fieldKind;
    std::string field;
    int operatorKind;
    std::string op;
    int valueKind;
    std::string value;
};

// Uses EXPECT throughout, so one run reports every differing part; the context tells which case of
// a table it belongs to.
void ExpectTuple(const ExpectedTuple& e, const cu::CUserFilterTuple& t, const std::string& context)
{
    EXPECT_EQ(e.fieldKind, t.Field().Kind()) << context;
    EXPECT_EQ(e.field, t.Field().Text()) << context;
    EXPECT_EQ(e.operatorKind, t.Operator().Kind()) << context;
    EXPECT_EQ(e.op, t.Operator().Text()) << context;
    EXPECT_EQ(e.valueKind, t.Value().Kind()) << context;
    EXPECT_EQ(e.value, t.Value().Text()) << context;
}

std::string Item401Of(const ExpectedTuple& e)
{
    return Item401(e.fieldKind, e.field, e.operatorKind, e.op, e.valueKind, e.value);
}

class UserFilterObj : public ::testing::Test {
protected:
    MemoryFilterFiles files;
    cu::CFilterLanguageResources resources;

    void SetUp() override { resources.Load(cu::CFilterLanguageResources::LibraryPath(1033)); }

    // Looks up with operator[], so the call itself creates an empty file when there is none. Tests
    // that need the file to be missing must not call it before the check.
    MemoryFilterFile& File() { return files.files[kPath]; }

    // A failed Build is reported with EXPECT, because the fatal ASSERT macros cannot be used in a
    // function that returns a value.
    cu::CUserFilterTuple MakeTuple(int fieldKind, const std::string& field, int operatorKind, const std::string& op,
                                   int valueKind, const std::string& value)
    {
        cu::CUserFilterTuple t;
        EXPECT_TRUE(t.Build(fieldKind, field, operatorKind, op, valueKind, value));
        return t;
    }
};

const ExpectedTuple kSubject{13, "[Subject]", 20, "contains", 13, "'abc'"};
const ExpectedTuple kStart{7, "[Start]", 17, "is on or after", 7, "2005/12/31"};
// A boolean test holds its truth in the operator word, so the value text is empty.
const ExpectedTuple kPrivate{14, "[Private]", 22, "True", 14, ""};

TEST_F(UserFilterObj, LoadsEveryStoredFormAndStoresItConverted)
{
    // The three strings hold the same two conditions. The 402 and 403 forms differ from 401 just
    // by a prefix before each item, so all of them have to load as the same tuples.
    const std::string items401 = Item401Of(kSubject) + Item401Of(kStart);
    const std::string items402 = Prefix402() + Item401Of(kSubject) + Prefix402() + Item401Of(kStart);
    const std::string items403 = Prefix403() + Item401Of(kSubject) + Prefix403() + Item401Of(kStart);
    struct Case {
        const char* name;
        std::string stored;
        // Untagged records have no such field and load as -1; the tagged ones here store "0004".
        int16_t fieldListIndex;
        bool utf8;
        uint16_t version = 0;    // stored afterwards; 0: 0x405 for UTF-8, else 0x404
        std::string expression;  // stored afterwards; empty: the 404 form of the items
    };
    // The text is shorter than the 999 characters its length claims. A 0x404 record needs no
    // conversion, so the wrong length stays in the file, while the older forms get a correct count
    // when they are rewritten.
    const std::string beyond404 = "0999" + items403;
    // The same header numbers are written in two notations: table 12 is decimal "012" in the
    // untagged form and hexadecimal "0c" in the tagged ones. Mixing them up would load 12 as 18 or
    // fail on the letter.
    const std::vector<Case> cases = {
        {"untagged", UntaggedRecord("Old", "012", "003", '1', Counted(items401)), -1, false},
        {"0x401", TaggedRecord(0x401, "Old", "0c", "03", "0004", '0', '1', Counted(items401)), 4, false},
        {"0x402", TaggedRecord(0x402, "Old", "0c", "03", "0004", '0', '1', Counted(items402)), 4, false},
        {"0x403", TaggedRecord(0x403, "Old", "0c", "03", "0004", '0', '1', Counted(items403)), 4, false},
        {"0x404", TaggedRecord(0x404, "Old", "0c", "03", "0004", '0', '1', Counted(items403)), 4, false},
        {"0x405", TaggedRecord(0x405, "Old", "0c", "03", "0004", '0', '1', Counted(items403)), 4, true},
        // A later version is used as it is; one below 0x401 is converted as 0x401.
        {"0x406", TaggedRecord(0x406, "Old", "0c", "03", "0004", '0', '1', Counted(items403)), 4, false, 0x406},
        {"0x400", TaggedRecord(0x400, "Old", "0c", "03", "0004", '0', '1', Counted(items401)), 4, false},
        // Length fields beyond the text: the text is read to its end.
        {"untagged, length beyond the text", UntaggedRecord("Old", "012", "003", '1', "0999" + items401), -1, false},
        {"0x402, length beyond the text", TaggedRecord(0x402, "Old", "0c", "03", "0004", '0', '1', "0999" + items402),
         4, false},
        {"0x404, length beyond the text", TaggedRecord(0x404, "Old", "0c", "03", "0004", '0', '1', beyond404), 4, false,
         0, beyond404},
    };
    for (const Case& c : cases) {
        files.files.clear();
        // Record 3 follows three absent slots, so a load or a store that used the first slot
        // instead of the given number would show up here.
        File().Put(3, c.stored);
        cu::CCVUserFilterObj filter(&files, &resources);
        ASSERT_TRUE(filter.LoadFilter(3, kPath)) << c.name;
        EXPECT_EQ(3, filter.RecordNumber()) << c.name;
        EXPECT_EQ("Old", filter.Name()) << c.name;
        EXPECT_EQ(12, filter.TableId()) << c.name;
        EXPECT_EQ(3, filter.DataTypeValue()) << c.name;
        EXPECT_EQ(c.fieldListIndex, filter.FieldListIndex()) << c.name;
        EXPECT_EQ(0, filter.FilterKind()) << c.name;
        EXPECT_EQ(1, filter.ItemKind()) << c.name;
        EXPECT_EQ(c.utf8, filter.IsUtf8()) << c.name;
        ASSERT_EQ(2u, filter.Tuples().size()) << c.name;
        ExpectTuple(kSubject, filter.Tuples()[0], c.name);
        ExpectTuple(kStart, filter.Tuples()[1], c.name);
        EXPECT_EQ("[Subject] contains 'abc'", filter.Tuples()[0].Text()) << c.name;
        EXPECT_EQ(0u, filter.Tuples()[0].FieldId()) << c.name;
        EXPECT_EQ(0, filter.Tuples()[0].TimeZone().bias) << c.name;  // "00" of the older forms

        // Older forms are stored back converted, under the same number.
        const std::string& now = File().records[3];
        // Version 0 in the table means the usual result: the untagged, 0x400 and 0x401 cases must
        // all end as 0x404, and 0x405 must stay. The 0x406 case names its version because it is
        // neither lowered nor rewritten.
        uint16_t version = 0;
        ASSERT_TRUE(cu::IsTaggedFilterRecord(now, &version)) << c.name;
        EXPECT_EQ(c.version != 0 ? c.version : (c.utf8 ? 0x405 : 0x404), version) << c.name;
        EXPECT_EQ(c.expression.empty() ? Counted(items403) : c.expression, cu::FilterRecordExpression(now)) << c.name;
        // Put is not counted, so the counter shows the object's own stores: none when the bytes
        // were already current, exactly one after a conversion.
        EXPECT_EQ(c.stored == now ? 0 : 1, File().writes) << c.name;
    }
}

TEST_F(UserFilterObj, ListValuesAndOldBooleanTestsOfOlderFormsParse)
{
    // A 403 list separated by ';' holds a backspace in the 404 form; a boolean
    // test of the older forms still carries a value group.
    const ExpectedTuple list{25, "[Attachment]", 20, "is in the list", 13, "doc;xls;ppt"};
    // The boolean item stands in the middle on purpose. If its empty value group were not
    // consumed, the parser would start the third item at the wrong place, and the check of
    // kSubject would fail.
    const std::string items =
        Item401Of(list) + Item401(14, "[Private]", 22, "True", 14, "") + Item401Of(kSubject);
    File().Put(0, UntaggedRecord("Mixed", "001", "007", '0', Counted(items)));
    cu::CCVUserFilterObj filter(&files, &resources);
    ASSERT_TRUE(filter.LoadFilter(0, kPath));
    ASSERT_EQ(3u, filter.Tuples().size());
    ExpectTuple({25, "[Attachment]", 20, "is in the list", 13, std::string("doc\bxls\bppt")}, filter.Tuples()[0],
                "list");
    ExpectTuple(kPrivate, filter.Tuples()[1], "boolean");
    ExpectTuple(kSubject, filter.Tuples()[2], "after");
}

TEST_F(UserFilterObj, WriteAndLoadRoundTripBothCurrentVersions)
{
    // Both versions go through the same steps; what differs is the version number and the bytes of
    // the accented letter, two in UTF-8 and one in the code page.
    for (bool utf8 : {false, true}) {
        files.files.clear();
        // The counter belongs to the access object and survives clearing the files, so without the
        // reset the second pass would count 2.
        files.creates = 0;
        cu::CCVUserFilterObj written(&files, &resources);
        ASSERT_TRUE(written.SetPath(kPath));
        written.SetUtf8(utf8);
        written.SetItemKind(cu::kItemKindAll);
        written.Tuples().push_back(MakeTuple(13, "[Subject]", 20, "contains", 13, utf8 ? "caf\xC3\xA9" : "caf\xE9"));
        // The value given here must not reach the file: the tuple is expected back with an empty
        // value text.
        written.Tuples().push_back(MakeTuple(kPrivate.fieldKind, kPrivate.field, 22, "True", 14, "ignored"));
        cu::CUserFilterTuple zone = MakeTuple(7, "[Start]", 17, "is on", 7, "2005/12/31");
        zone.SetFlag(true);
        zone.SetFieldId(0x8012ABCD);
        zone.SetTimeZone(cu::FilterTimeZone{-5, 0, -1});
        written.Tuples().push_back(zone);
        ASSERT_TRUE(written.WriteFilter(12, 3, 7, cu::ByteView(), "Round trip", 0));
        EXPECT_EQ(1, files.creates);  // the missing file was created ...
        EXPECT_EQ(cu::kFilterFileRecordCapacity, static_cast<long>(File().records.size()));  // ... with room
        // The new file has free slots from 0 on, and the object takes over the number of the slot
        // it was written to.
        EXPECT_EQ(0, written.RecordNumber());

        const std::string& record = File().records[0];
        uint16_t version = 0;
        ASSERT_TRUE(cu::IsTaggedFilterRecord(record, &version));
        EXPECT_EQ(utf8 ? 0x405 : 0x404, version);
        // Tag and version take the first 6 bytes. The 74 characters after them are the name padded
        // to 64, then table 12 as "0c", data type 3 as "03", field list index 7 as "0007", and one
        // digit each for filter kind and item kind.
        EXPECT_EQ(Padded("Round trip", 64) + "0c030007" + "00", record.substr(6, 74));
        // The third tuple's fixed part: flag, field id, hours -5, 0, -1 as +30.
        EXPECT_NE(std::string::npos, record.find("10008012abcd253029000000"));

        cu::CCVUserFilterObj loaded(&files, &resources);
        ASSERT_TRUE(loaded.LoadFilter(0, kPath));
        EXPECT_EQ(utf8, loaded.IsUtf8());
        EXPECT_EQ("Round trip", loaded.Name());
        EXPECT_EQ(7, loaded.FieldListIndex());
        ASSERT_EQ(3u, loaded.Tuples().size());
        EXPECT_EQ(written.Tuples()[0].Value().Text(), loaded.Tuples()[0].Value().Text());
        ExpectTuple(kPrivate, loaded.Tuples()[1], "boolean test has no value part");
        const cu::CUserFilterTuple& back = loaded.Tuples()[2];
        EXPECT_TRUE(back.Flag());
        EXPECT_EQ(0x8012ABCDu, back.FieldId());
        EXPECT_EQ(-5, back.TimeZone().bias);
        EXPECT_EQ(0, back.TimeZone().standardBias);
        EXPECT_EQ(-1, back.TimeZone().daylightBias);

        // Writing the loaded object again replaces its record with the same bytes.
        ASSERT_TRUE(loaded.WriteFilter(12, 3, 7, cu::ByteView(), "Round trip", 0));
        // A loaded object remembers its record number and writes there again. If it searched for a
        // free record instead, slot 1 would be filled and the filter would exist twice.
        EXPECT_EQ(record, File().records[0]);
        EXPECT_FALSE(File().present[1]);
    }
}

TEST_F(UserFilterObj, GroupsRoundTrip)
{
    cu::CCVUserFilterObj written(&files, &resources);
    ASSERT_TRUE(written.SetPath(kPath));
    // With this item kind the conditions live in Groups(), and Tuples() has to come back empty.
    written.SetItemKind(cu::kItemKindGroups);
    written.Groups().resize(2);
    written.Groups()[0].Tuples().push_back(MakeTuple(13, "[Subject]", 20, "contains", 13, "a"));
    // A boolean test closes the first group, so the reader meets the end of a group right after an
    // item that has no value part.
    written.Groups()[0].Tuples().push_back(MakeTuple(14, "[Private]", 22, "False", 14, ""));
    written.Groups()[1].Tuples().push_back(MakeTuple(16, "[Size]", 17, "is at least", 16, "100"));
    ASSERT_TRUE(written.WriteFilter(1, 0, 2, cu::ByteView(), "Groups", 0));

    cu::CCVUserFilterObj loaded(&files, &resources);
    ASSERT_TRUE(loaded.LoadFilter(written.RecordNumber(), kPath));
    EXPECT_EQ(2, loaded.ItemKind());
    EXPECT_TRUE(loaded.Tuples().empty());
    ASSERT_EQ(2u, loaded.Groups().size());
    ASSERT_EQ(2u, loaded.Groups()[0].Tuples().size());
    ASSERT_EQ(1u, loaded.Groups()[1].Tuples().size());
    ExpectTuple({14, "[Private]", 22, "False", 14, ""}, loaded.Groups()[0].Tuples()[1], "group 0");
    ExpectTuple({16, "[Size]", 17, "is at least", 16, "100"}, loaded.Groups()[1].Tuples()[0], "group 1");
}

TEST_F(UserFilterObj, EmptyFilterIsStoredAsZeroLength)
{
    cu::CCVUserFilterObj filter(&files, &resources);
    ASSERT_TRUE(filter.SetPath(kPath));
    // The index -1 is stored as "ffff", the four hexadecimal digits of its 16-bit form. No items
    // means a bare "0000", without a query section behind it. An object whose settings were not
    // touched writes version 0x404 and item kind 0.
    ASSERT_TRUE(filter.WriteFilter(2, 4, -1, cu::ByteView(), "Nothing", 1));
    EXPECT_EQ(TaggedRecord(0x404, "Nothing", "02", "04", "ffff", '1', '0', "0000"), File().records[0]);
    cu::CCVUserFilterObj loaded(&files, &resources);
    ASSERT_TRUE(loaded.LoadFilter(0, kPath));
    EXPECT_TRUE(loaded.Tuples().empty());
}

TEST_F(UserFilterObj, EnumerationSelectsByHeaderAndSkipsUnreadableRecords)
{
    const std::string expr = Counted(Item401Of(kSubject));
    // Slots 0, 5, 7 and 9 stay absent, so the enumeration has to step over gaps instead of
    // stopping at the first one.
    File() = MemoryFilterFile(10);
    // The trailing spaces are part of the stored name and must be gone from the returned one.
    File().Put(1, TaggedRecord(0x404, "First   ", "0c", "03", "0001", '0', '0', Counted(Prefix403() + Item401Of(kSubject))));
    File().Put(2, TaggedRecord(0x404, "Other table", "0d", "03", "0001", '0', '0', "0000"));
    File().Put(3, TaggedRecord(0x402, "Broken", "0c", "03", "0001", '0', '0', "00x9"));  // cannot convert
    File().Put(4, UntaggedRecord("Untagged", "012", "003", '0', expr));
    File().Put(6, TaggedRecord(0x405, "Other kind", "0c", "03", "0001", '1', '0', "0000"));
    File().Put(8, TaggedRecord(0x401, "Last", "0c", "03", "0001", '0', '0', expr));
    // A copy, not a reference: the record has to be compared after the enumeration had its chance
    // to change it.
    const std::string broken = File().records[3];

    cu::CCVUserFilterObj filter(&files, &resources);
    ASSERT_TRUE(filter.SetPath(kPath));
    std::vector<std::string> names;
    std::vector<long> numbers;
    // Asks for table 12, data type 3 and filter kind 0. Record 2 fails on the table (0x0d is 13),
    // record 6 on the filter kind, and record 3 matches by header but cannot be converted. Names
    // and numbers run in parallel, in record order.
    EXPECT_EQ(3, filter.EnumerateFilters(12, 3, names, numbers, 0));
    EXPECT_EQ((std::vector<std::string>{"First", "Untagged", "Last"}), names);
    EXPECT_EQ((std::vector<long>{1, 4, 8}), numbers);
    EXPECT_EQ(broken, File().records[3]);  // an unreadable record is left as it is
    EXPECT_EQ(2, File().writes);           // the two convertible older records

    // The vectors still hold the three earlier results; one name afterwards shows that each call
    // replaces their content instead of appending.
    EXPECT_EQ(1, filter.EnumerateFilters(12, 3, names, numbers, 1));
    EXPECT_EQ((std::vector<std::string>{"Other kind"}), names);

    // A read-only file is still enumerated; converted records stay in memory.
    files.files.clear();
    File().Put(0, UntaggedRecord("Untagged", "012", "003", '0', expr));
    const std::string stored = File().records[0];
    // The open for writing fails while a plain open works, so the result of 1 shows that the
    // enumeration falls back to reading.
    files.failOpenForWriting = true;
    EXPECT_EQ(1, filter.EnumerateFilters(12, 3, names, numbers, 0));
    EXPECT_EQ(stored, File().records[0]);

    // A file that cannot be opened gives the same 0 as a file without matches, and the names of
    // the previous call are cleared.
    files.failOpen = true;
    EXPECT_EQ(0, filter.EnumerateFilters(12, 3, names, numbers, 0));
    EXPECT_TRUE(names.empty());
}

TEST_F(UserFilterObj, WriteFailures)
{
    cu::CCVUserFilterObj noPath(&files, &resources);
    EXPECT_FALSE(noPath.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    // Without file access the write has to return false even though a path is set.
    cu::CCVUserFilterObj noFiles(nullptr, &resources);
    ASSERT_TRUE(noFiles.SetPath(kPath));
    EXPECT_FALSE(noFiles.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));

    cu::CCVUserFilterObj filter(&files, &resources);
    ASSERT_TRUE(filter.SetPath(kPath));
    files.failCreate = true;
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    // Looks at the map directly, because File() would create the very entry that must be missing.
    EXPECT_TRUE(files.files.empty());
    files.failCreate = false;

    // An existing file that cannot be opened for writing is never replaced.
    File() = MemoryFilterFile(2);
    File().Put(0, TaggedRecord(0x404, "Keep", "01", "01", "0001", '0', '0', "0000"));
    // Keeps a full copy for the comparison below. Create would replace the file's content, so a
    // create count of 0 matters as much as the unchanged records.
    const MemoryFilterFile before = File();
    files.failOpenForWriting = true;
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    EXPECT_EQ(0, files.creates);
    EXPECT_EQ(before.records, File().records);
    files.failOpenForWriting = false;

    files.failWrite = true;
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    // The number is taken over only when the record was stored. Otherwise the object would claim a
    // slot that is still free.
    EXPECT_EQ(-1, filter.RecordNumber());
    files.failWrite = false;

    // Header numbers that do not fit their fields are refused, not cut.
    EXPECT_FALSE(filter.WriteFilter(256, 1, 1, cu::ByteView(), "x", 0));
    // The table field has two hexadecimal digits, so 256 is the first number too large for it; the
    // filter kind has a single character, and 10 is refused. Slot 1 is still free here, so both
    // refusals come from the numbers and not from a full file.
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 10));

    // A full file has no free record.
    File().Put(1, File().records[0]);
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    // Covers all attempts since the file was set up, as Put does not count.
    EXPECT_EQ(0, File().writes);
}

TEST_F(UserFilterObj, DeleteFilter)
{
    File() = MemoryFilterFile(4);
    File().Put(2, TaggedRecord(0x404, "Gone", "01", "01", "0001", '0', '0', "0000"));
    cu::CCVUserFilterObj filter(&files, &resources);
    ASSERT_TRUE(filter.LoadFilter(2, kPath));

    // The key was not deleted, so the record still exists and the object keeps number 2; the same
    // object can then delete it once the switch is off.
    files.failDeleteKey = true;
    EXPECT_FALSE(filter.DeleteFilter());
    EXPECT_EQ(2, filter.RecordNumber());
    EXPECT_TRUE(File().present[2]);
    files.failDeleteKey = false;

    ASSERT_TRUE(filter.DeleteFilter());
    EXPECT_EQ(-1, filter.RecordNumber());
    EXPECT_FALSE(File().present[2]);
    // With the number at -1 there is no record to remove, and that counts as success.
    EXPECT_TRUE(filter.DeleteFilter());  // nothing left to delete

    File().Put(1, TaggedRecord(0x404, "Half", "01", "01", "0001", '0', '0', "0000"));
    ASSERT_TRUE(filter.LoadFilter(1, kPath));
    files.failDeleteRecord = true;
    EXPECT_FALSE(filter.DeleteFilter());
    // The memory file reports the key as deleted although the call fails with 11. Keeping the
    // number would let a later write or delete hit a slot that may belong to another filter by
    // then.
    EXPECT_EQ(-1, filter.RecordNumber());  // its number is gone all the same
}

TEST_F(UserFilterObj, TextsConvertToUtf8)
{
    // 0xE9 is a letter in the Western code pages; the expected text is what
    // the system's code page makes of it.
    std::wstring wide;
    ASSERT_TRUE(cu::CodePageToWide("Caf\xE9", CP_ACP, wide));
    const std::string utf8Name = cu::WideToUtf8(wide);
    // If the conversion left the bytes as they were, the comparisons below could not tell
    // converted texts from unconverted ones, so the test stops here.
    ASSERT_NE("Caf\xE9", utf8Name);

    File().Put(0, TaggedRecord(0x404, "Caf\xE9", "01", "01", "0001", '0', '0',
                               Counted(Prefix403() + Item401(13, "[Subject]", 20, "contains", 13, "Caf\xE9"))));
    cu::CCVUserFilterObj filter(&files, &resources);
    ASSERT_TRUE(filter.LoadFilter(0, kPath));
    EXPECT_EQ("Caf\xE9", filter.Name());
    // Has to change the object as a whole: the name, the tuple's value and the tuple's full text
    // are checked, and the flag decides which version the next write stores.
    ASSERT_TRUE(filter.ConvertTextsToUtf8());
    EXPECT_TRUE(filter.IsUtf8());
    EXPECT_EQ(utf8Name, filter.Name());
    EXPECT_EQ(utf8Name, filter.Tuples()[0].Value().Text());
    EXPECT_EQ("[Subject] contains " + utf8Name, filter.Tuples()[0].Text());

    // The object was loaded from record 0 and therefore replaces it, which is why the second
    // object reads the result from 0.
    ASSERT_TRUE(filter.WriteFilter(1, 1, 1, cu::ByteView(), filter.Name(), 0));
    cu::CCVUserFilterObj loaded(&files, &resources);
    ASSERT_TRUE(loaded.LoadFilter(0, kPath));
    EXPECT_TRUE(loaded.IsUtf8());
    EXPECT_EQ(utf8Name, loaded.Name());
}

// Every byte of valid records changed, and every truncation: each load and
// enumeration returns (true or false) without reading outside the record.
TEST_F(UserFilterObj, CorruptRecordsNeverCrash)
{
    cu::CCVUserFilterObj source(&files, &resources);
    ASSERT_TRUE(source.SetPath(kPath));
    source.SetItemKind(cu::kItemKindGroups);
    source.Groups().resize(1);
    source.Groups()[0].Tuples().push_back(MakeTuple(13, "[Subject]", 20, "contains", 13, "a"));
    source.Groups()[0].Tuples().push_back(MakeTuple(14, "[Private]", 22, "True", 14, ""));
    ASSERT_TRUE(source.WriteFilter(1, 1, 1, cu::ByteView(), "G", 0));
    // The seeds take different paths through the loader: a current record with a group, an
    // untagged one and a 0x402 one, the last two with a conversion before the parse.
    const std::vector<std::string> valid = {
        File().records[0],
        UntaggedRecord("Old", "012", "003", '1', Counted(Item401Of(kSubject) + Item401Of(kStart))),
        TaggedRecord(0x402, "F", "0c", "03", "0004", '0', '0', Counted(Prefix402() + Item401Of(kSubject))),
    };
    const char replacements[] = {'\0', '\x08', ';', '9', '\xFF'};
    long loaded = 0;
    for (const std::string& record : valid) {
        std::vector<std::string> mutations;
        for (size_t i = 0; i < record.size(); ++i) {
            for (char r : replacements) {
                std::string m = record;
                // Where the byte already equals the replacement its complement is used, so '9'
                // (0x39) becomes 0xC6 and every mutation really differs from the valid record.
                m[i] = (m[i] == r) ? static_cast<char>(~r) : r;
                mutations.push_back(m);
            }
            // Cuts the record to i bytes, from the empty record up to one byte short of the full
            // length. Together with the five replacements this gives six mutations per byte.
            mutations.push_back(record.substr(0, i));
        }
        for (const std::string& m : mutations) {
            files.files.clear();
            File().Put(0, m);
            cu::CCVUserFilterObj filter(&files, &resources);
            if (filter.LoadFilter(0, kPath)) {
                ++loaded;
                // Only that a loaded filter builds without harm matters here.
                std::string expression;
                // A refused build is as acceptable as a successful one for a damaged filter.
                cu::IgnoreResult(filter.BuildExpression(expression));
            } else {
                // A failed load must leave nothing half-parsed behind and no number that a later
                // write or delete could use.
                EXPECT_TRUE(filter.Tuples().empty() && filter.Groups().empty());
                EXPECT_EQ(-1, filter.RecordNumber());
            }
            std::vector<std::string> names;
            std::vector<long> numbers;
            ASSERT_TRUE(filter.SetPath(kPath));
            // Loading an older form may already have stored record 0 in the current form, in which
            // case the enumeration reads the converted bytes.
            filter.EnumerateFilters(1, 1, names, numbers, 0);
        }
    }
    // Without this check, a loader that refused everything would pass the test too.
    EXPECT_GT(loaded, 0);  // some mutations (inside texts) still load
}

} // namespace
