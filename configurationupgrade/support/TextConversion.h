// Conversions between UTF-16, UTF-8 and 8-bit code pages. Every conversion of
// the library goes through these.
#pragma once

#include <windows.h>

#include <string>

namespace cu {

// UTF-8 to UTF-16. Invalid sequences become U+FFFD. A null text gives "".
std::wstring Utf8ToWide(const char* text);
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8. A null text gives "".
std::string WideToUtf8(const wchar_t* text);
std::string WideToUtf8(const std::wstring& text);

// Text of a code page (CP_THREAD_ACP for the thread's ANSI code page) to UTF-16 and back.
// Answers false, and leaves out empty, when the text does not convert.
[[nodiscard]] bool CodePageToWide(const std::string& text, UINT codePage, std::wstring& out);
[[nodiscard]] bool WideToCodePage(const std::wstring& text, UINT codePage, std::string& out);

// 8-bit text of a code page to UTF-8 through UTF-16, and back.
[[nodiscard]] bool CodePageToUtf8(const std::string& text, UINT codePage, std::string& out);
[[nodiscard]] bool Utf8ToCodePage(const std::string& text, UINT codePage, std::string& out);

// Comparison of names without regard to case, for every character
// (CompareStringOrdinal with ignore-case). 8-bit names are UTF-8; a name that
// is not valid UTF-8 folds its ASCII letters only.
bool EqualsNoCase(const std::string& a, const std::string& b);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

// A UTF-8 name in one case (upper case of the invariant locale), so that two
// names that differ only in case give the same text; a name that is not valid
// UTF-8 folds its ASCII letters only.
std::string FoldCase(const std::string& text);

// text for one line of line-oriented output (the tools' output, the log):
// the control characters as \b, \t, \n, \r or \xHH (DEL as \x7f), so that a
// text taken from an old file or an argument can never end a line or start
// another; every other byte as it is.
std::string EscapeLineText(const std::string& text);
// The same into out (capacity bytes, terminated), without an allocation: the
// text is cut before the first escape or character that does not fit.
void EscapeLineText(const char* text, char* out, size_t capacity) noexcept;

// The value of one hexadecimal digit (either case), -1 for any other character.
inline int HexDigitValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace cu
