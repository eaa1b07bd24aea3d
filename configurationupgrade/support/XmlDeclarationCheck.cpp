/*
 * Reads the first characters of a document as plain text and walks through its XML declaration
 * field by field, stopping at the first fault. LeadingText turns the supported byte layouts into
 * one 8-bit text, so CheckXmlDeclaration parses only a single form. The result is null or a
 * pointer to a string literal, so the caller has nothing to free. No state is kept between calls.
 */
#include "configurationupgrade/support/XmlDeclarationCheck.h"

#include <cstring>
#include <string>

namespace cu {

namespace {

constexpr size_t kMaxDeclarationLength = 256;

// The encodings a description may declare (compared without regard to case).
constexpr const char* kKnownEncodings[] = {
    "UTF-8",        "UTF-16",       "US-ASCII",     "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-15",
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1257",
};

// Only the ASCII letters A to Z are folded, so the result does not depend on the locale. The
// lengths are compared first, which keeps b[i] within its string.
bool SameNoCase(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of the document's start as 8-bit characters: byte order marks are
// skipped and UTF-16 is narrowed (a declaration is ASCII); at most limit
// characters.
std::string LeadingText(const std::vector<uint8_t>& bytes, size_t limit)
{
    size_t start = 0;
    size_t step = 1;
    size_t low = 0;  // offset of the significant byte in a UTF-16 unit
    // The marks are tried before the patterns without a mark. A document without a mark is taken
    // as UTF-16 when its first two bytes are '<' and zero, in either order; anything else is read
    // byte by byte.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        start = 2, step = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        start = 2, step = 2, low = 1;
    } else if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == 0) {
        step = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == '<') {
        step = 2, low = 1;
    }
    std::string text;
    // The bound i + step drops an odd last byte of UTF-16 text, so bytes[i + 1] is never read past
    // the end.
    for (size_t i = start; i + step <= bytes.size() && text.size() < limit; i += step) {
        // The index picks the other byte of the unit: with low 0 (little-endian) it is i + 1, with
        // low 1 (big-endian) it is i.
        if (step == 2 && bytes[i + 1 - low] != 0) {
            text.push_back('\x7F');  // not ASCII: never part of a sound declaration
        } else {
            text.push_back(static_cast<char>(bytes[i + low]));
        }
    }
    return text;
}

} // namespace

const char* CheckXmlDeclaration(const std::vector<uint8_t>& bytes)
{
    const std::string text = LeadingText(bytes, kMaxDeclarationLength + 1);
    // The blank after "<?xml" matters: "<?xml-stylesheet" starts alike but is no declaration, so
    // it gives null. Text shorter than six characters does too.
    if (text.compare(0, 5, "<?xml") != 0 || text.size() < 6 || !IsXmlSpace(text[5])) return nullptr;
    const size_t end = text.find("?>");
    if (end == std::string::npos) return "the XML declaration is not closed within 256 characters";
    // The six characters of "<?xml" and its blank are cut off, so "<?xml version='1.0'?>" leaves
    // "version='1.0'".
    const std::string declaration = text.substr(6, end - 6);
    bool versionSeen = false;
    size_t i = 0;
    while (i < declaration.size()) {
        while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
        if (i == declaration.size()) break;
        const size_t nameStart = i;
        while (i < declaration.size() && declaration[i] != '=' && !IsXmlSpace(declaration[i])) ++i;
        const std::string name = declaration.substr(nameStart, i - nameStart);
        while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
        if (i == declaration.size() || declaration[i] != '=') return "the XML declaration is malformed";
        ++i;
        while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
        if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
            return "the XML declaration is malformed";
        }
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside it.
        const size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string::npos) return "the XML declaration is malformed";
        const std::string value = declaration.substr(i + 1, close - i - 1);
        i = close + 1;
        if (name == "version") {
            if (value != "1.0" && value != "1.1") return "the XML declaration names an unknown version";
            versionSeen = true;
        } else if (name == "encoding") {
            bool known = false;
            for (const char* encoding : kKnownEncodings) known = known || SameNoCase(value, encoding);
            if (!known) return "the XML declaration names an unknown encoding";
        } else if (name == "standalone") {
            if (value != "yes" && value != "no") return "the XML declaration's standalone value is wrong";
        } else {
            return "the XML declaration holds an unknown field";
        }
    }
    // Only the version is required; encoding and standalone may be absent.
    return versionSeen ? nullptr : "the XML declaration has no version";
}


} // namespace cu
