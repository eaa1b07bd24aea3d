/*
 * Converts text between UTF-8, UTF-16 and 8-bit code pages, compares and folds it without regard
 * to case, and escapes control characters for single-line output. Conversions go through UTF-16
 * and two helpers that wrap the platform's calls. Comparing and folding take a short way for ASCII
 * text, use the platform's case tables for valid UTF-8, and fall back to ASCII letters for other
 * bytes.
 */
#include "configurationupgrade/support/TextConversion.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace cu {

namespace {

std::wstring MultiByteToWideText(const char* text, int length, UINT codePage, DWORD flags, bool* ok)
{
    *ok = true;
    // The platform's call treats a length of 0 as an error, so empty text is answered here, as a
    // success.
    if (length == 0) {
        return std::wstring();
    }
    // The first call only measures, the second converts. As the length is passed, NULs inside the
    // text are converted like other characters and no terminator is counted in the result.
    int needed = ::MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
    if (needed <= 0) {
        *ok = false;
        return std::wstring();
    }
    std::wstring out(static_cast<size_t>(needed), L'\0');
    int written = ::MultiByteToWideChar(codePage, flags, text, length, &out[0], needed);
    if (written <= 0) {
        *ok = false;
        return std::wstring();
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string WideToMultiByteText(const wchar_t* text, int length, UINT codePage, bool* ok)
{
    *ok = true;
    if (length == 0) {
        return std::string();
    }
    // The two null arguments are the default character and its flag; CP_UTF8 allows no others.
    int needed = ::WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        *ok = false;
        return std::string();
    }
    std::string out(static_cast<size_t>(needed), '\0');
    int written = ::WideCharToMultiByte(codePage, 0, text, length, &out[0], needed, nullptr, nullptr);
    if (written <= 0) {
        *ok = false;
        return std::string();
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

int ClampLength(size_t length)
{
    // The platform's calls take int lengths.
    return length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Text that is not UTF-8 (bytes of an 8-bit code page) folds its ASCII letters only.
bool EqualsFoldingAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// UTF-8 to UTF-16, refusing invalid sequences.
bool StrictUtf8ToWide(const std::string& text, std::wstring& out)
{
    // Invalid bytes must fail here instead of turning into U+FFFD: otherwise two different invalid
    // texts could compare as equal.
    bool ok = false;
    out = MultiByteToWideText(text.data(), ClampLength(text.size()), CP_UTF8, MB_ERR_INVALID_CHARS, &ok);
    return ok;
}

} // namespace

std::wstring Utf8ToWide(const char* text)
{
    return text == nullptr ? std::wstring() : Utf8ToWide(std::string(text));
}

std::wstring Utf8ToWide(const std::string& text)
{
    bool ok = false;
    // Without MB_ERR_INVALID_CHARS, invalid sequences become replacement characters. If the
    // conversion fails, the result is empty and the caller is not told; CodePageToWide tells it.
    return MultiByteToWideText(text.data(), ClampLength(text.size()), CP_UTF8, 0, &ok);
}

std::string WideToUtf8(const wchar_t* text)
{
    return text == nullptr ? std::string() : WideToUtf8(std::wstring(text));
}

std::string WideToUtf8(const std::wstring& text)
{
    bool ok = false;
    return WideToMultiByteText(text.data(), ClampLength(text.size()), CP_UTF8, &ok);
}

bool CodePageToWide(const std::string& text, UINT codePage, std::wstring& out)
{
    bool ok = false;
    out = MultiByteToWideText(text.data(), ClampLength(text.size()), codePage, 0, &ok);
    return ok;
}

// A character that the code page lacks is replaced by a default character and the answer is still
// true: true means converted, not converted without loss.
bool WideToCodePage(const std::wstring& text, UINT codePage, std::string& out)
{
    bool ok = false;
    out = WideToMultiByteText(text.data(), ClampLength(text.size()), codePage, &ok);
    return ok;
}

bool CodePageToUtf8(const std::string& text, UINT codePage, std::string& out)
{
    std::wstring wide;
    // Goes through UTF-16, as the platform converts only to and from it. out is emptied on failure
    // so that no earlier content is taken for a result.
    if (!CodePageToWide(text, codePage, wide)) {
        out.clear();
        return false;
    }
    return WideToCodePage(wide, CP_UTF8, out);
}

bool Utf8ToCodePage(const std::string& text, UINT codePage, std::string& out)
{
    std::wstring wide;
    if (!CodePageToWide(text, CP_UTF8, wide)) {
        out.clear();
        return false;
    }
    return WideToCodePage(wide, codePage, out);
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    // ASCII letters have ASCII case partners only: two ASCII texts compare as
    // the full comparison below would, without being converted.
    const auto ascii = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(a) && ascii(b)) {
        return EqualsFoldingAscii(a, b);
    }
    std::wstring wideA, wideB;
    // Both texts must be valid UTF-8 for the full comparison; if one is not, both are compared
    // byte by byte, with only A to Z folded.
    if (StrictUtf8ToWide(a, wideA) && StrictUtf8ToWide(b, wideB)) {
        return EqualsNoCase(wideA, wideB);
    }
    return EqualsFoldingAscii(a, b);
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    // The ordinal comparison matches the texts unit by unit, so texts of different lengths cannot
    // be equal.
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || ::CompareStringOrdinal(a.data(), ClampLength(a.size()), b.data(), ClampLength(b.size()),
                                               TRUE) == CSTR_EQUAL;
}

std::string FoldCase(const std::string& text)
{
    // An ASCII text folds as the invariant upper-casing below folds it (only
    // a to z change), without two conversions and two calls of the
    // platform's mapping: a field list folds the label of every field.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded = text;
        for (char& c : folded) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return folded;
    }
    std::wstring wide;
    // Bytes that are not UTF-8 fold to lower case, unlike the other ways, which fold to upper. The
    // result still serves as a key: "A" and "a" followed by the byte 0xFF both give "a" and 0xFF.
    if (!StrictUtf8ToWide(text, wide)) {
        std::string folded = text;
        for (char& c : folded) {
            c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
        }
        return folded;
    }
    if (wide.empty()) {
        return std::string();
    }
    const int length = ClampLength(wide.size());
    const int needed = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, nullptr, 0,
                                       nullptr, nullptr, 0);
    std::wstring upper(needed > 0 ? static_cast<size_t>(needed) : 0, L'\0');
    // If the mapping fails, the text is returned with its case unchanged.
    if (needed <= 0 || ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, &upper[0], needed,
                                       nullptr, nullptr, 0) != needed) {
        return WideToUtf8(wide);
    }
    return WideToUtf8(upper);
}

namespace {

// The escape of one byte (empty for a byte that stands for itself).
const char* NamedEscape(unsigned char c)
{
    switch (c) {
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    default:
        return nullptr;
    }
}

// Control characters and DEL only. Bytes from 0x80 up pass, so UTF-8 sequences stay whole. A
// backslash passes too, so the escaped text is for reading, not for converting back.
bool Escaped(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Writes the escape of c into escape (at least 5 bytes); its length.
size_t EscapeOf(unsigned char c, char* escape)
{
    if (const char* named = NamedEscape(c)) {
        escape[0] = named[0];
        escape[1] = named[1];
        escape[2] = '\0';
        return 2;
    }
    // Always four characters, and the NUL makes five: 0x1B gives "\x1b".
    std::snprintf(escape, 5, "\\x%02x", c);
    return 4;
}

} // namespace

std::string EscapeLineText(const std::string& text)
{
    // The reserved size is exact when nothing needs an escape; otherwise the string grows.
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (Escaped(c)) {
            char escape[5];
            out.append(escape, EscapeOf(c, escape));
        } else {
            out += ch;
        }
    }
    return out;
}

// The form for a fixed buffer: it allocates nothing, takes a null text as empty and ends out with
// a NUL unless capacity is 0.
void EscapeLineText(const char* text, char* out, size_t capacity) noexcept
{
    if (capacity == 0) {
        return;
    }
    size_t used = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char escape[5] = {static_cast<char>(c), '\0'};
        const size_t length = Escaped(c) ? EscapeOf(c, escape) : 1;
        // An escape is written whole or not at all, and one place is kept for the NUL. With
        // capacity 4 and the text "ab" plus a line feed, used is 2 and the escape needs 2: 4 >= 4
        // stops, and out is "ab".
        if (used + length >= capacity) {
            break;
        }
        for (size_t i = 0; i < length; ++i) {
            out[used++] = escape[i];
        }
    }
    out[used] = '\0';
}

} // namespace cu
