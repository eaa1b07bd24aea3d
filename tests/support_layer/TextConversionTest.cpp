// Names compared without regard to case: every character folds, not only the
// ASCII letters; 8-bit names that are not UTF-8 fold their ASCII letters only.
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct NameCase {
    const char* a;
    const char* b;
    bool equal;
};

const NameCase kNames[] = {
    {"Outlook", "OUTLOOK", true},
    {"M\xC3\xBCller", "M\xC3\x9CLLER", true},                  // Müller, MÜLLER
    {"\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x82", "\xD0\xBA\xD0\x9E\xD0\x9D\xD0\xA2", true},  // Конт, кОНТ
    {"\xCE\xA9mega", "\xCF\x89MEGA", true},                  // Ωmega, ωMEGA
    {"Stra\xC3\x9F" "e", "STRASSE", false},                   // no expansion
    {"Palm", "Palm Desktop", false},
    {"abc", "abd", false},
    {"", "", true},
    // Not UTF-8 (an 8-bit code page): the ASCII letters fold, other bytes must match.
    {"m\xFCller", "M\xFCLLER", true},
    {"M\xFCller", "M\xDCller", false},
};

TEST(TextConversion, NamesCompareWithoutRegardToCaseForEveryCharacter)
{
    for (const NameCase& c : kNames) {
        EXPECT_EQ(c.equal, cu::EqualsNoCase(std::string(c.a), std::string(c.b))) << c.a << " / " << c.b;
        EXPECT_EQ(c.equal, cu::FoldCase(c.a) == cu::FoldCase(c.b)) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(cu::EqualsNoCase(std::wstring(L"\x00E9t\x00E9"), std::wstring(L"\x00C9T\x00C9")));
    EXPECT_FALSE(cu::EqualsNoCase(std::wstring(L"\x00E9t\x00E9"), std::wstring(L"ETE")));
}

// Every ASCII character folds as the platform's invariant upper-casing folds
// it, alone and among others.
TEST(TextConversion, AsciiFoldsAsTheInvariantUpperCasing)
{
    std::string all;
    std::string expected;
    for (int c = 1; c < 0x80; ++c) {
        const wchar_t wide = static_cast<wchar_t>(c);
        wchar_t upper = 0;
        ASSERT_EQ(1, ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1, nullptr, nullptr, 0));
        ASSERT_LT(upper, 0x80);
        EXPECT_EQ(std::string(1, static_cast<char>(upper)), cu::FoldCase(std::string(1, static_cast<char>(c)))) << c;
        all += static_cast<char>(c);
        expected += static_cast<char>(upper);
    }
    EXPECT_EQ(expected, cu::FoldCase(all));
    // A text with a character beyond ASCII folds every character, its ASCII ones alike.
    EXPECT_EQ("M\xC3\x9CLLER " + expected, cu::FoldCase("m\xC3\xBCller " + all));
}

} // namespace

TEST(TextConversion, ALineTextKeepsEveryCharacterButTheControlCharacters)
{
    EXPECT_EQ("a\\r\\nresult: 0x0\\tb\\bc\\x01\\x1f\\x7f", cu::EscapeLineText("a\r\nresult: 0x0\tb\bc\x01\x1f\x7f"));
    const std::string plain = "Z:\\Configurations\\Old.CFG \xC3\xA9 \"x\"";
    EXPECT_EQ(plain, cu::EscapeLineText(plain));
    // Escaping twice changes nothing more: a text escaped once can be escaped again.
    EXPECT_EQ(cu::EscapeLineText("a\nb"), cu::EscapeLineText(cu::EscapeLineText("a\nb")));
}
