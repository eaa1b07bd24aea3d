// Conversions of the older stored forms of user filter records and
// expressions to the current form.
#include "configurationupgrade/steps/UserFilterConversion.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "tests/steps/UserFilterRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

// These are bare items as the 401 form stores them. The later forms are made from them by putting
// Prefix402() or Prefix403() in front of each item, so one set of items serves all the forms.
const std::string kSubject = Item401(13, "[Subject]", 20, "contains", 13, "'abc'");
const std::string kStart = Item401(7, "[Start]", 17, "is on or after", 7, "2005/12/31");
// A list of two extensions that the 403 form separated with ';'.
const std::string kExtensions = Item401(25, "[Attachment]", 20, "is in the list", 13, "doc;xls");

// One call of one converter. input and expected are whole expressions: four decimal digits for the
// length of the body, the body, and possibly text after it that the length does not count.
struct ExprCase {
    const char* name;
    bool (*convert)(const std::string&, std::string&);
    std::string input;
    std::string expected;
};

TEST(UserFilterConversion, ExpressionsConvertOneFormToTheNext)
{
    // Three fields, each ended by kBs, make the smallest whole item: 9 characters, hence "0009".
    // With the four characters of the 402 form it is 13, and with twenty more for the 403 form 33.
    const std::string item = std::string("aX") + kBs + "bY" + kBs + "cZ" + kBs;
    // The new length is counted from the items actually walked and not derived from the old
    // number. "0999" in front of a 9-character body becomes 9 + 4 = "0013", and the cut item of 3
    // characters becomes 3 + 4 = "0007" although its field said 10. Text after the body is copied
    // unchanged and stays uncounted.
    const std::vector<ExprCase> cases = {
        {"401: one item gains 0000", cu::ConvertExpr401To402, "0009" + item, "0013" + Prefix402() + item},
        {"401: every item gains 0000", cu::ConvertExpr401To402, Counted(kSubject + kStart),
         Counted(Prefix402() + kSubject + Prefix402() + kStart)},
        {"401: text after the body is kept", cu::ConvertExpr401To402, "0009" + item + "tail",
         "0013" + Prefix402() + item + "tail"},
        {"401: empty", cu::ConvertExpr401To402, "0000", "0000"},
        {"401: empty with tail", cu::ConvertExpr401To402, "0000xyz", "0000xyz"},
        {"402: twenty zeros after the first four", cu::ConvertExpr402To403, "0013" + Prefix402() + item,
         "0033" + Prefix403() + item},
        {"402: two items, own four characters kept", cu::ConvertExpr402To403,
         Counted("1234" + kSubject + "0000" + kStart) + "tail",
         Counted("1234" + std::string(20, '0') + kSubject + Prefix403() + kStart) + "tail"},
        // A body shorter than its length field says is walked to its end.
        {"401: length beyond the body", cu::ConvertExpr401To402, "0999" + item, "0013" + Prefix402() + item},
        {"402: length beyond the body", cu::ConvertExpr402To403, "0999" + Prefix402() + item,
         "0033" + Prefix403() + item},
        {"401: a cut item", cu::ConvertExpr401To402, std::string("0010aX") + kBs,
         std::string("0007") + Prefix402() + "aX" + kBs},
        {"403: semicolons become backspaces, length stays", cu::ConvertExpr403To404,
         Counted(Prefix403() + kExtensions), WithBackspaces(Counted(Prefix403() + kExtensions))},
    };
    for (const ExprCase& c : cases) {
        std::string out;
        // ASSERT ends the test at the first converter that refuses its input, since out would then
        // have nothing worth comparing.
        ASSERT_TRUE(c.convert(c.input, out)) << c.name;
        EXPECT_EQ(c.expected, out) << c.name;
    }
    // The example of the stored forms: 0009 -> 0013 -> 0033.
    std::string f402, f403;
    ASSERT_TRUE(cu::ConvertExpr401To402("0009" + item, f402));
    ASSERT_TRUE(cu::ConvertExpr402To403(f402, f403));
    // The 24 zeros are the four of the 402 step followed by the twenty of the 403 step. The output
    // of one converter has to be valid input for the next, which record conversion depends on for
    // the oldest forms.
    EXPECT_EQ("0033" + std::string(24, '0') + item, f403);
}

TEST(UserFilterConversion, MalformedExpressionsFail)
{
    // The length field has to be four decimal digits. This differs from a length that is merely
    // too large, which the test above accepts.
    const std::vector<std::string> bad = {
        "",          // no length field
        "00",        // short length field
        "00x9aX",    // length not decimal
    };
    for (const std::string& input : bad) {
        std::string out = "untouched";
        EXPECT_FALSE(cu::ConvertExpr401To402(input, out)) << input;
        EXPECT_FALSE(cu::ConvertExpr402To403(input, out)) << input;
    }
    // A result whose length no longer fits four digits.
    std::string many;
    while (many.size() < 9990) many += kSubject;
    std::string out;
    // The input is 9990 to 9999 characters long and so still has a valid length. Each item gains
    // four characters, so three items already add 12 and push the result past 9999. The conversion
    // has to fail instead of writing a fifth digit or a cut number.
    EXPECT_FALSE(cu::ConvertExpr401To402(Counted(many.substr(0, 9999)), out));
}

struct RecordCase {
    const char* name;
    std::string stored;
    std::string expected;
};

TEST(UserFilterConversion, EveryRecordFormBecomesTheCurrentForm)
{
    // The three bodies hold the same two items in three forms, so the older records below all have
    // to end in the one expression current. kExtensions is among them because its ';' makes the
    // last step, from 403 to 404, visible.
    const std::string body401 = kSubject + kExtensions;
    const std::string body402 = Prefix402() + kSubject + Prefix402() + kExtensions;
    const std::string body403 = Prefix403() + kSubject + Prefix403() + kExtensions;
    const std::string current = WithBackspaces(Counted(body403));
    // Untagged records have decimal header numbers and tagged ones hexadecimal: "012" becomes "0c"
    // and "255" becomes "ff". What the untagged form lacks is filled in as "ffff" and '0'. Older
    // records are raised to 0x404 and no further, while 0x404, 0x405 and 0x406 keep their tag and
    // their text.
    const std::vector<RecordCase> cases = {
        {"untagged", UntaggedRecord("Mail filter", "012", "003", '1', Counted(body401)),
         TaggedRecord(0x404, "Mail filter", "0c", "03", "ffff", '0', '1', current)},
        {"untagged, text after the body", UntaggedRecord("Mail filter", "255", "000", '0', Counted(body401) + "~~"),
         TaggedRecord(0x404, "Mail filter", "ff", "00", "ffff", '0', '0', current + "~~")},
        {"0x401", TaggedRecord(0x401, "F", "0c", "03", "0002", '0', '1', Counted(body401)),
         TaggedRecord(0x404, "F", "0c", "03", "0002", '0', '1', current)},
        {"0x402", TaggedRecord(0x402, "F", "0c", "03", "0002", '1', '0', Counted(body402)),
         TaggedRecord(0x404, "F", "0c", "03", "0002", '1', '0', current)},
        {"0x403", TaggedRecord(0x403, "F", "0c", "03", "0002", '0', '1', Counted(body403)),
         TaggedRecord(0x404, "F", "0c", "03", "0002", '0', '1', current)},
        {"0x404 unchanged", TaggedRecord(0x404, "F", "0c", "03", "0002", '0', '1', current),
         TaggedRecord(0x404, "F", "0c", "03", "0002", '0', '1', current)},
        {"0x405 unchanged", TaggedRecord(0x405, "F", "0c", "03", "0002", '0', '1', current),
         TaggedRecord(0x405, "F", "0c", "03", "0002", '0', '1', current)},
        {"0x406 unchanged", TaggedRecord(0x406, "F", "0c", "03", "0002", '0', '1', current),
         TaggedRecord(0x406, "F", "0c", "03", "0002", '0', '1', current)},
        {"0x400 as 0x401", TaggedRecord(0x400, "F", "0c", "03", "0002", '0', '1', Counted(body401)),
         TaggedRecord(0x404, "F", "0c", "03", "0002", '0', '1', current)},
        {"0x402, body shorter than its length",
         TaggedRecord(0x402, "F", "0c", "03", "0002", '1', '0', "0999" + body402),
         TaggedRecord(0x404, "F", "0c", "03", "0002", '1', '0', current)},
    };
    for (const RecordCase& c : cases) {
        std::string converted;
        ASSERT_TRUE(cu::ConvertRecord(c.stored, converted)) << c.name;
        EXPECT_EQ(c.expected, converted) << c.name;

        std::string decoded;
        // Starts as true so that the unchanged records prove that DecodeFilterRecord sets the flag
        // to false. For the others it must be true, which is the case when stored and expected
        // differ.
        bool wasConverted = true;
        ASSERT_TRUE(cu::DecodeFilterRecord(c.stored, decoded, &wasConverted)) << c.name;
        EXPECT_EQ(c.expected, decoded) << c.name;
        // The flag has to agree with an actual difference in the text, not just with the version
        // the record came from.
        EXPECT_EQ(c.stored != c.expected, wasConverted) << c.name;
    }
}

TEST(UserFilterConversion, UntaggedHeaderFieldsReadBack)
{
    std::string converted;
    // Reading the converted record back checks that the header fields stand where
    // ReadFilterRecordHeader looks for them, which comparing texts built by a test helper does not
    // show.
    ASSERT_TRUE(cu::ConvertRecord(UntaggedRecord("Contacts in town", "012", "003", '2', "0000"), converted));
    cu::UserFilterRecordHeader header;
    ASSERT_TRUE(cu::ReadFilterRecordHeader(converted, header));
    EXPECT_EQ(0x404, header.version);
    EXPECT_EQ("Contacts in town", header.name);
    // "012" is decimal 12, stored as "0c" and read as hexadecimal again. Taken as octal it would
    // have given 10.
    EXPECT_EQ(12, header.tableId);
    EXPECT_EQ(3, header.dataTypeValue);
    // The "ffff" filled in for an untagged record reads back as -1, so it is taken as a signed
    // 16-bit value and not as 65535.
    EXPECT_EQ(-1, header.fieldListIndex);
    EXPECT_EQ(0, header.filterKind);
    EXPECT_EQ(2, header.itemKind);
    EXPECT_EQ("0000", cu::FilterRecordExpression(converted));
}

TEST(UserFilterConversion, UnconvertibleRecordsGiveNoResult)
{
    // Each case fails at a different point. Decimal 300 is 12c in hexadecimal and does not fit the
    // two digits of the table id; "12" is too short for a length field; and the tagged record is
    // cut to 40 characters.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", std::string()},
        {"untagged, shorter than its header", std::string(70, 'x')},
        {"untagged, table id beyond two hex digits", UntaggedRecord("F", "300", "003", '0', "0000")},
        {"untagged, broken expression", UntaggedRecord("F", "012", "003", '0', "12")},
        {"tagged, no header", TaggedRecord(0x401, "F", "0c", "03", "0001", '0', '0', "").substr(0, 40)},
    };
    for (const auto& c : cases) {
        std::string converted = "untouched";
        EXPECT_FALSE(cu::ConvertRecord(c.second, converted)) << c.first;
        bool wasConverted = false;
        // DecodeFilterRecord has to refuse the same records as ConvertRecord and may not pass the
        // stored text on as if it were current.
        EXPECT_FALSE(cu::DecodeFilterRecord(c.second, converted, &wasConverted)) << c.first;
    }
}

} // namespace
