// Text fields of old records between the thread's ANSI code page and UTF-8.
#include "configurationupgrade/legacy/FieldTextConversion.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "tests/support/TableFileSamples.h"

#include <gtest/gtest.h>

#include <string>

using namespace cu;
using namespace cutest;

namespace {

struct Case {
    LCID locale;
    const char* field;   // the field's bytes (the field is exactly this long, plus its NUL)
    size_t size;         // field size
    const char* ansiToUtf8;
    const char* utf8ToAnsi;
};

// The field after a conversion, as a string of all its bytes.
std::string Converted(int (*convert)(char*, size_t), const char* text, size_t size, int* code)
{
    std::string field(size, '\0');
    field.replace(0, std::min(size, std::string(text).size()), text, std::min(size, std::string(text).size()));
    *code = convert(&field[0], size);
    return field;
}

std::string Padded(const char* text, size_t size)
{
    std::string field(text);
    field.resize(size, '\0');
    return field;
}

TEST(FieldTextConversion, ConvertsInPlaceWithinTheField)
{
    const Case cases[] = {
        {kEnglishUs, "M\xFCller", 16, "M\xC3\xBCller", "M?ller"},
        {kEnglishUs, "\x80 5", 8, "\xE2\x82\xAC 5", "? 5"},
        {kRussian, "\xC4\xE0", 8, "\xD0\x94\xD0\xB0", "??"},
        // The last byte is forced to NUL first.
        {kEnglishUs, "abcdefgh", 8, "abcdefg", "abcdefg"},
        // A longer form loses whole characters at its end.
        {kEnglishUs, "\xFC\xFC\xFC", 4, "\xC3\xBC", "???"},  // not UTF-8: replacement characters
        {kEnglishUs, "a\xFC", 3, "a", "a?"},
        {kEnglishUs, "", 4, "", ""},
    };
    for (const Case& c : cases) {
        ThreadLocale locale(c.locale);
        int code = -1;
        EXPECT_EQ(Padded(c.ansiToUtf8, c.size), Converted(&AnsiToUtf8Field, c.field, c.size, &code)) << c.field;
        EXPECT_EQ(DF_OK, code);
        EXPECT_EQ(Padded(c.utf8ToAnsi, c.size), Converted(&Utf8ToAnsiField, c.field, c.size, &code)) << c.field;
        EXPECT_EQ(DF_OK, code);
    }
    ThreadLocale locale(kRussian);
    int code = -1;
    // The shorter form leaves the last bytes of the UTF-8 text behind its terminator.
    EXPECT_EQ(std::string("\xC4\xE0\xF2\xE0\0\x82\xD0\xB0\0", 9),
              Converted(&Utf8ToAnsiField, "\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0", 9, &code));
}

TEST(FieldTextConversion, TheBytesBehindTheConvertedTextStay)
{
    // The converted text and its terminator are written; what the field held
    // behind them is kept (the check value of a field list covers those bytes).
    struct Bytes {
        const char* what;
        std::string field;
        int (*convert)(char*, size_t);
        std::string expected;
    };
    const Bytes cases[] = {
        {"longer UTF-8 form", std::string("a\xFC\0XYZW\0", 8), &AnsiToUtf8Field, std::string("a\xC3\xBC\0YZW\0", 8)},
        {"shorter ANSI form", std::string("a\xC3\xBC\0YZW\0", 8), &Utf8ToAnsiField, std::string("a\xFC\0\0YZW\0", 8)},
        {"empty text", std::string("\0QQQ", 4), &AnsiToUtf8Field, std::string("\0QQ\0", 4)},
    };
    ThreadLocale locale(kEnglishUs);
    for (const Bytes& c : cases) {
        std::string field = c.field;
        EXPECT_EQ(DF_OK, c.convert(&field[0], field.size())) << c.what;
        EXPECT_EQ(c.expected, field) << c.what;
    }
}

TEST(FieldTextConversion, AFieldWithoutRoomIsRefused)
{
    char byte = 'x';
    EXPECT_EQ(TF_TEXT_CONVERSION, AnsiToUtf8Field(&byte, 0));
    EXPECT_EQ(TF_TEXT_CONVERSION, Utf8ToAnsiField(&byte, 0));
    EXPECT_EQ(TF_TEXT_CONVERSION, AnsiToUtf8Field(nullptr, 8));
    EXPECT_EQ('x', byte);
}

} // namespace
