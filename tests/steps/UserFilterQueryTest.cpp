// The query section of user filter expressions: operator keywords found
// through the words of the real language resource library, value rendering
// and the query tokens of whole filters.
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/CUserFilterQueryBuilder.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "tests/steps/UserFilterRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

// The English words of the language resource library (bin/1033/cvcoreres.dll).
struct Word {
    unsigned id;
    const char* text;
};
// The ids have gaps: 0xCF2A, for one, must yield an empty text. "is between" has no entry, as the
// range tests get along without a word for it.
const Word kEnglish[] = {
    {0xCF0C, "starts with"},     {0xCF0D, "contains"},          {0xCF0E, "does not contain"},
    {0xCF0F, "is"},              {0xCF10, "is not"},            {0xCF11, "is empty"},
    {0xCF12, "is not empty"},    {0xCF13, "True"},              {0xCF14, "False"},
    {0xCF15, "is on"},           {0xCF16, "is not on"},         {0xCF17, "is after"},
    {0xCF18, "is before"},       {0xCF19, "is on or after"},    {0xCF1A, "is on or before"},
    {0xCF1B, "(no condition)"},  {0xCF1C, "is in the last (days)"}, {0xCF1D, "is in the next (days)"},
    {0xCF1E, "is at"},           {0xCF1F, "is not at"},         {0xCF20, "is in the last (hours)"},
    {0xCF21, "is in the next (hours)"}, {0xCF22, "equals"},     {0xCF23, "is at most"},
    {0xCF24, "is at least"},     {0xCF25, "does not equal"},    {0xCF26, "is less than"},
    {0xCF27, "is greater than"}, {0xCF28, "and"},               {0xCF29, "or"},
    {0xCF2B, "Today"},           {0xCF2C, "Now"},               {0xCF2F, "is in the list"},
    {0xCF30, "is not in the list"}, {0xCF31, "has a size in bytes of"},
    {0xCF32, "does not have a size in bytes of"},
};

class UserFilterQuery : public ::testing::Test {
protected:
    // The library is loaded once, on first use, and shared by the tests of this fixture; the
    // static bool exists just to run Load a single time. Tests must therefore not change this
    // object, and the missing-library test uses its own.
    static cu::CFilterLanguageResources& Resources()
    {
        static cu::CFilterLanguageResources resources;
        static const bool loaded = resources.Load(cu::CFilterLanguageResources::LibraryPath(1033));
        (void)loaded;
        return resources;
    }
    // Takes the word from the loaded library and not from kEnglish, so the keyword tests do not
    // depend on the spelling listed above.
    const std::string& W(unsigned id) { return Resources().Utf8(id); }

    cu::CUserFilterQueryBuilder Builder() { return cu::CUserFilterQueryBuilder(&Resources(), true); }

    static cu::CUserFilterTuple Tuple(int fieldKind, const std::string& field, int operatorKind, const std::string& op,
                                      int valueKind, const std::string& value)
    {
        cu::CUserFilterTuple t;
        EXPECT_TRUE(t.Build(fieldKind, field, operatorKind, op, valueKind, value));
        return t;
    }

    // Builds one comparison token: the byte 5, the kinds of field, operator and value as raw
    // bytes, then the text. Term(13, 20, 13, ...) starts with 05 0D 14 0D.
    static std::string Term(int fk, int ok, int vk, const std::string& text)
    {
        return std::string(1, '\x05') + static_cast<char>(fk) + static_cast<char>(ok) + static_cast<char>(vk) + text;
    }
    // Puts no separator after an empty first token, because out is still empty then. Expected
    // strings that start with an empty token are therefore written out by hand in the tests below.
    static std::string Join(const std::vector<std::string>& tokens)
    {
        std::string out;
        for (const std::string& t : tokens) {
            if (!out.empty()) out += kBs;
            out += t;
        }
        return out;
    }
};

TEST_F(UserFilterQuery, LanguageLibraryLoadsWithEveryWord)
{
    ASSERT_TRUE(Resources().IsLibraryLoaded()) << "bin\\1033\\cvcoreres.dll";
    for (const Word& w : kEnglish) {
        EXPECT_EQ(w.text, Resources().Utf8(w.id)) << std::hex << w.id;
        // The words are plain ASCII, so both encodings must give the same bytes.
        EXPECT_EQ(w.text, Resources().Ansi(w.id)) << std::hex << w.id;
    }
    EXPECT_TRUE(Resources().Utf8(0xCF2A).empty());  // not a word of the filters
    EXPECT_TRUE(Resources().Utf8(0x1234).empty());

    cu::CFilterLanguageResources missing;
    // There is no language folder of this number, so Load has to fail and leave the object usable,
    // with empty texts.
    EXPECT_FALSE(missing.Load(cu::CFilterLanguageResources::LibraryPath(9999)));
    EXPECT_FALSE(missing.IsLibraryLoaded());
    EXPECT_TRUE(missing.Utf8(0xCF0D).empty());  // the test program holds no such texts
}

TEST_F(UserFilterQuery, LibraryPathIsTheLanguageFolderBesideTheModule)
{
    EXPECT_EQ(L"C:\\prod\\1031\\cvcoreres.dll", cu::CFilterLanguageResources::LibraryPath(L"C:\\prod", 1031));
    // A folder with a trailing backslash must not produce a double one.
    EXPECT_EQ(L"C:\\prod\\1033\\cvcoreres.dll", cu::CFilterLanguageResources::LibraryPath(L"C:\\prod\\", 1033));
    const std::wstring own = cu::CFilterLanguageResources::LibraryPath(1033);
    // "\1033\cvcoreres.dll" is 19 characters long. The size is checked first, as the subtraction
    // would wrap around on a shorter path.
    ASSERT_GT(own.size(), 24u);
    EXPECT_EQ(L"\\1033\\cvcoreres.dll", own.substr(own.size() - 19));
}

// Every row of every operator table leads from its word to its keyword: the
// words of one table differ, so the first match is the row itself.
TEST_F(UserFilterQuery, EveryOperatorWordFindsItsKeyword)
{
    struct Row {
        std::vector<int> fieldKinds;
        unsigned id;
        const char* keyword;
    };
    // Field kinds that share an operator table are listed together, and every row is tried with
    // each kind of its list.
    const std::vector<int> dates = {7, 8, 9}, times = {10, 11, 12}, text = {13}, booleans = {14, 15},
                           numbers = {16}, lists = {25};
    // One word may lead to different places in different tables, so the field kind belongs to the
    // lookup. Keywords such as "GE TODAY -" are unfinished by design: the number of the value
    // follows them, as in "GE TODAY - 7". True and False share "IS", since the truth is stated
    // after it.
    const std::vector<Row> rows = {
        {dates, 0xCF15, "EQ"}, {dates, 0xCF16, "NE"}, {dates, 0xCF17, "GT"}, {dates, 0xCF18, "LT"},
        {dates, 0xCF19, "GE"}, {dates, 0xCF1A, "LE"}, {dates, 0xCF1B, "????"},
        {dates, 0xCF1C, "GE TODAY -"}, {dates, 0xCF1D, "LE TODAY +"},
        {times, 0xCF1E, "EQ"}, {times, 0xCF1F, "NE"}, {times, 0xCF17, "GT"}, {times, 0xCF18, "LT"},
        {times, 0xCF19, "GE"}, {times, 0xCF1A, "LE"}, {times, 0xCF1B, "????"},
        {times, 0xCF20, "GE NOW -"}, {times, 0xCF21, "LE NOW +"},
        {text, 0xCF0C, "STARTS_WITH"}, {text, 0xCF0D, "CONTAINS"}, {text, 0xCF0E, "DOES_NOT_CONTAIN"},
        {text, 0xCF0F, "EQ"}, {text, 0xCF10, "NE"}, {text, 0xCF11, "IS_EMPTY"}, {text, 0xCF12, "IS_NOT_EMPTY"},
        {text, 0xCF1B, "????"}, {text, 0xCF31, "SIZE_BYTES_EQ"}, {text, 0xCF32, "SIZE_BYTES_NE"},
        {text, 0xCF23, "LE"}, {text, 0xCF24, "GE"}, {text, 0xCF26, "LT"}, {text, 0xCF27, "GT"},
        {booleans, 0xCF13, "IS"}, {booleans, 0xCF14, "IS"},
        {numbers, 0xCF22, "EQ"}, {numbers, 0xCF23, "LE"}, {numbers, 0xCF24, "GE"}, {numbers, 0xCF25, "NE"},
        {numbers, 0xCF26, "LT"}, {numbers, 0xCF27, "GT"},
        {lists, 0xCF11, "IS_EMPTY"}, {lists, 0xCF12, "IS_NOT_EMPTY"}, {lists, 0xCF22, "EQ"},
        {lists, 0xCF23, "LE"}, {lists, 0xCF24, "GE"}, {lists, 0xCF25, "NE"}, {lists, 0xCF26, "LT"},
        {lists, 0xCF27, "GT"}, {lists, 0xCF2F, "EXT_IN_LIST"}, {lists, 0xCF30, "EXT_NOT_IN_LIST"},
    };
    const cu::CUserFilterQueryBuilder builder = Builder();
    for (const Row& row : rows) {
        for (int kind : row.fieldKinds) {
            const char* keyword = builder.FindOperatorKeyword(kind, W(row.id));
            ASSERT_NE(nullptr, keyword) << kind << " " << W(row.id);
            EXPECT_STREQ(row.keyword, keyword) << kind << " " << W(row.id);
        }
    }
    // A word of another table, an unknown field kind and an empty text find nothing.
    EXPECT_EQ(nullptr, builder.FindOperatorKeyword(13, W(0xCF15)));
    // Field kind 6 has no table, so even a valid word finds nothing.
    EXPECT_EQ(nullptr, builder.FindOperatorKeyword(6, W(0xCF0D)));
    EXPECT_EQ(nullptr, builder.FindOperatorKeyword(13, ""));
    EXPECT_EQ(nullptr, builder.FindOperatorKeyword(13, "Contains"));  // exact comparison
    // Without the language words no keyword is known.
    const cu::CUserFilterQueryBuilder bare(nullptr, true);
    EXPECT_EQ(nullptr, bare.FindOperatorKeyword(13, "contains"));
}

TEST_F(UserFilterQuery, ValuesRenderInQueryNotation)
{
    struct Case {
        int kind;
        std::string text;
        std::string rendered;
    };
    // Booleans give TRUE or FALSE, and other texts give nothing. Kinds 7 and 10 lose their
    // separators and gain quotes, which are not doubled when already there; a value of just two
    // quotes is wrapped as it stands, giving four. Field names in brackets pass unchanged. Kinds 9
    // and 12 turn "Today" and "Now" into keywords by exact spelling, so "today" stays as it is.
    const std::vector<Case> cases = {
        {14, "True", "TRUE"},           {15, "False", "FALSE"},        {14, "yes", ""},
        {14, "", ""},                   {7, "2005/12/31", "'20051231'"}, {7, "'2005/12/31'", "'20051231'"},
        {7, "[Due]", "[Due]"},          {7, "''", "''''"},             {10, "12:30:00", "'123000'"},
        {10, "'08:15'", "'0815'"},      {9, "Today", "TODAY"},         {9, "2005/01/02", "2005/01/02"},
        {12, "Now", "NOW"},             {12, "today", "today"},        {13, "'abc'", "'abc'"},
        {13, "[Subject]", "[Subject]"}, {16, "42", "42"},              {13, "[", "["},
    };
    const cu::CUserFilterQueryBuilder builder = Builder();
    for (const Case& c : cases) {
        EXPECT_EQ(c.rendered, builder.RenderValue(c.kind, c.text)) << c.kind << " " << c.text;
    }
}

TEST_F(UserFilterQuery, TupleTerms)
{
    const cu::CUserFilterQueryBuilder builder = Builder();
    EXPECT_EQ(Term(13, 20, 13, "[Subject] CONTAINS 'abc'"),
              builder.TupleQuery(Tuple(13, "[Subject]", 20, "contains", 13, "'abc'")));
    // An operator without a value ends the term right after the keyword, with no trailing space.
    EXPECT_EQ(Term(13, 20, 13, "[Body] IS_EMPTY"), builder.TupleQuery(Tuple(13, "[Body]", 20, "is empty", 13, "")));
    EXPECT_EQ(Term(7, 17, 7, "[Start] GE '20051231'"),
              builder.TupleQuery(Tuple(7, "[Start]", 17, "is on or after", 7, "2005/12/31")));
    // A boolean test states the truth that its operator word holds.
    EXPECT_EQ(Term(14, 22, 14, "[Private] IS FALSE"), builder.TupleQuery(Tuple(14, "[Private]", 22, "False", 14, "")));
    // Operators relative to today and now keep their number.
    EXPECT_EQ(Term(7, 18, 16, "[Start] GE TODAY - 7"),
              builder.TupleQuery(Tuple(7, "[Start]", 18, "is in the last (days)", 16, "7")));
    // The sign comes from the keyword and the number from the value, which is of kind 16 and so
    // stays unquoted.
    EXPECT_EQ(Term(10, 19, 16, "[Due] LE NOW + 2"),
              builder.TupleQuery(Tuple(10, "[Due]", 19, "is in the next (hours)", 16, "2")));
    // An unknown operator word gives an empty string, not a partial term; the whole-filter tests
    // build on this.
    EXPECT_EQ("", builder.TupleQuery(Tuple(13, "[Subject]", 20, "sounds like", 13, "x")));
}

TEST_F(UserFilterQuery, RangesBecomeTwoComparisons)
{
    const cu::CUserFilterQueryBuilder builder = Builder();
    // The upper text bound is padded with 0xFF bytes inside the quotes. Compared byte by byte,
    // 'mz' lies above a plain 'm' but below the padded bound, so texts that begin with the bound
    // stay in the range.
    const std::string high = "'m\xFF\xFF\xFF'";
    // The literals "\x04" and "AND" are split on purpose: a hexadecimal escape takes in every hex
    // digit that follows, so "\x04AND" would start with the escape \x04A. The tuple's operator
    // kind 23 does not appear in the output; both halves carry 17.
    EXPECT_EQ(Join({"\x01(", Term(13, 17, 13, "[Name] GE 'a'"), "\x04" "AND", Term(13, 17, 13, "[Name] LE " + high),
                    "\x02)"}),
              builder.TupleQuery(Tuple(13, "[Name]", 23, "is between", 13, "'a' and 'm'")));
    // Each half is rendered as a date of its own, and no padding is added, unlike for texts.
    EXPECT_EQ(Join({"\x01(", Term(7, 17, 7, "[Start] GE '20050101'"), "\x04" "AND",
                    Term(7, 17, 7, "[Start] LE '20051231'"), "\x02)"}),
              builder.TupleQuery(Tuple(7, "[Start]", 23, "is between", 7, "2005/01/01 and 2005/12/31")));
    // Without the separator the whole text is the low part.
    EXPECT_EQ(Join({"\x01(", Term(16, 17, 16, "[Size] GE 5"), "\x04" "AND", Term(16, 17, 16, "[Size] LE"), "\x02)"}),
              builder.TupleQuery(Tuple(16, "[Size]", 23, "is between", 16, "5")));
    // Even without a high part the text bound gets its padding, so the second comparison holds
    // three 0xFF bytes alone.
    EXPECT_EQ(Join({"\x01(", Term(13, 17, 13, "[Name] GE 'a'"), "\x04" "AND",
                    Term(13, 17, 13, "[Name] LE '\xFF\xFF\xFF'"), "\x02)"}),
              builder.TupleQuery(Tuple(13, "[Name]", 23, "is between", 13, "'a'")));
}

TEST_F(UserFilterQuery, WholeFiltersJoinTheirItems)
{
    const cu::CUserFilterTuple subject = Tuple(13, "[Subject]", 20, "contains", 13, "'x'");
    const cu::CUserFilterTuple big = Tuple(16, "[Size]", 17, "is at least", 16, "100");
    const cu::CUserFilterTuple unknown = Tuple(13, "[Body]", 20, "sounds like", 13, "y");
    const std::string subjectTerm = Term(13, 20, 13, "[Subject] CONTAINS 'x'");
    const std::string bigTerm = Term(16, 17, 16, "[Size] GE 100");
    struct Case {
        const char* name;
        int itemKind;
        std::vector<cu::CUserFilterTuple> tuples;
        std::vector<std::vector<cu::CUserFilterTuple>> groups;
        std::string query;
    };
    // Item kind 0 joins with byte 4 and "and", kind 1 with byte 3 and "or", both in the library's
    // lower-case words. Kind 2 puts each group in bracket tokens, joins inside a group with a
    // fixed upper-case "AND" and joins the groups with "or". An empty group keeps its pair of
    // brackets.
    const std::vector<Case> cases = {
        {"all", 0, {subject, big}, {}, Join({subjectTerm, "\x04" "and", bigTerm})},
        {"any", 1, {subject, big}, {}, Join({subjectTerm, "\x03" "or", bigTerm})},
        // A condition without keyword keeps its place and its connector.
        {"a condition without keyword", 1, {unknown, subject, unknown}, {},
         std::string(1, kBs) + "\x03" "or" + kBs + subjectTerm + kBs + "\x03" "or" + kBs},
        {"groups", 2, {}, {{subject, big}, {big}},
         Join({"\x01(", subjectTerm, "\x04" "AND", bigTerm, "\x02)", "\x03" "or", "\x01(", bigTerm, "\x02)"})},
        {"an empty group and a group without keywords", 2, {}, {{}, {unknown, big}},
         Join({"\x01(", "\x02)", "\x03" "or", "\x01(", std::string(1, kBs) + "\x04" "AND", bigTerm, "\x02)"})},
    };
    for (const Case& c : cases) {
        // Building an expression needs no file access, so null is enough here.
        cu::CCVUserFilterObj filter(nullptr, &Resources());
        filter.SetItemKind(c.itemKind);
        filter.SetUtf8(true);
        filter.Tuples() = c.tuples;
        for (const auto& members : c.groups) {
            filter.Groups().emplace_back();
            filter.Groups().back().Tuples() = members;
        }
        std::string expression;
        ASSERT_TRUE(filter.BuildExpression(expression)) << c.name;
        // The expression is two counted sections in a row: four decimal digits and the items, then
        // four digits and the query. The query section thus starts at 4 + itemLength, and 8 +
        // itemLength is the least possible size.
        size_t itemLength = std::stoul(expression.substr(0, 4));
        ASSERT_GE(expression.size(), 8 + itemLength) << c.name;
        EXPECT_EQ(Counted(c.query), expression.substr(4 + itemLength)) << c.name;
    }
}

TEST_F(UserFilterQuery, WithoutLanguageWordsEveryItemKeepsItsPlace)
{
    // No operator keyword and no connector word is known: the section still
    // holds one (empty) text per item and a connector token between them.
    cu::CCVUserFilterObj filter(nullptr, nullptr);
    filter.SetItemKind(0);
    filter.Tuples() = {Tuple(13, "[Subject]", 20, "contains", 13, "'x'"),
                       Tuple(16, "[Size]", 17, "is at least", 16, "1")};
    std::string expression;
    ASSERT_TRUE(filter.BuildExpression(expression));
    const size_t itemLength = std::stoul(expression.substr(0, 4));
    // Two empty item texts around a connector without its word: separator, byte 4, separator, so
    // the counted length is 3.
    EXPECT_EQ(Counted(std::string(1, kBs) + '\x04' + kBs), expression.substr(4 + itemLength));
    // One item only: nothing to join, the section is empty.
    filter.Tuples().resize(1);
    ASSERT_TRUE(filter.BuildExpression(expression));
    // With an empty query the expression ends in the section's bare length, which makes the last
    // four characters enough to check.
    EXPECT_EQ("0000", expression.substr(expression.size() - 4));
}

TEST_F(UserFilterQuery, FullExpressionBytes)
{
    cu::CCVUserFilterObj filter(nullptr, &Resources());
    filter.SetItemKind(1);
    cu::CUserFilterTuple subject = Tuple(13, "[Subject]", 20, "contains", 13, "'x'");
    subject.SetFieldId(0x37);
    subject.SetTimeZone(cu::FilterTimeZone{-5, 0, -1});
    cu::CUserFilterTuple flag = Tuple(14, "[Private]", 22, "True", 14, "");
    flag.SetFlag(true);
    flag.SetFieldId(0x8001);
    flag.SetTimeZone(cu::FilterTimeZone{1, 0, -1});
    filter.Tuples() = {subject, flag};
    std::string expression;
    ASSERT_TRUE(filter.BuildExpression(expression));
    // Each item opens with 24 characters: four that start with the flag, eight hexadecimal digits
    // of the field id, three two-digit hours raised by 30 and six zeros. The hours -5, 0, -1 give
    // 253029, and 1, 0, -1 give 313029. A kind byte precedes each text, 0x14 being 20 and 0x16
    // being 22. The boolean item ends with its operator word and has no value group.
    const std::string items = std::string("000000000037253029000000") + '\x0D' + "[Subject]" + kBs + '\x14' +
                              "contains" + kBs + '\x0D' + "'x'" + kBs + "100000008001313029000000" + '\x0E' +
                              "[Private]" + kBs + '\x16' + "True";
    const std::string query =
        Join({Term(13, 20, 13, "[Subject] CONTAINS 'x'"), "\x03" "or", Term(14, 22, 14, "[Private] IS TRUE")});
    EXPECT_EQ(Counted(items) + Counted(query), expression);
}

TEST_F(UserFilterQuery, ExpressionsBeyondFourDigitLengthsAreRefused)
{
    cu::CCVUserFilterObj filter(nullptr, &Resources());
    filter.SetItemKind(0);
    const cu::CUserFilterTuple t = Tuple(13, "[Subject]", 20, "contains", 13, std::string(200, 'v'));
    filter.Tuples().assign(45, t);  // about 11000 characters of items
    std::string expression;
    EXPECT_FALSE(filter.BuildExpression(expression));
    // An item takes about 247 characters, so 30 of them come to about 7400, and their query
    // section to about 6900. Both stay below the 9999 that four digits can state, while 45 items
    // exceed it.
    filter.Tuples().resize(30);
    EXPECT_TRUE(filter.BuildExpression(expression));
}

} // namespace
