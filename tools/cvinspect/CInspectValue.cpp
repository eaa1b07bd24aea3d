/*
 * Holds a tree of values in one class: the factory functions fix the kind, Set and Append grow
 * objects and arrays, and the lookups read them back. An object keeps its names and values in two
 * vectors with matching indexes, which every change must keep in step. A secret is a text with a
 * flag, so Display masks it while CompareText and TextOf give its real value. The free functions
 * at the end prepare raw bytes and texts for the tree.
 */
#include "tools/cvinspect/CInspectValue.h"

#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <cstdio>

namespace cu {
namespace inspect {

CInspectValue CInspectValue::Boolean(bool value)
{
    CInspectValue v;
    v.kind_ = Kind::Boolean;
    v.boolean_ = value;
    return v;
}

CInspectValue CInspectValue::Integer(int64_t value, bool hex)
{
    CInspectValue v;
    v.kind_ = Kind::Integer;
    v.integer_ = value;
    v.hex_ = hex;
    return v;
}

CInspectValue CInspectValue::Text(const std::string& value)
{
    CInspectValue v;
    v.kind_ = Kind::Text;
    v.text_ = value;
    return v;
}

CInspectValue CInspectValue::Secret(const std::string& value)
{
    CInspectValue v = Text(value);
    v.secret_ = true;
    return v;
}

CInspectValue CInspectValue::Array()
{
    CInspectValue v;
    v.kind_ = Kind::Array;
    return v;
}

CInspectValue CInspectValue::Object()
{
    CInspectValue v;
    v.kind_ = Kind::Object;
    return v;
}

// The returned reference holds until the next Set on the same value, which may move the items.
CInspectValue& CInspectValue::Set(const std::string& name, CInspectValue value)
{
    names_.push_back(name);
    items_.push_back(std::move(value));
    return items_.back();
}

const CInspectValue* CInspectValue::Find(const std::string& name) const
{
    if (kind_ != Kind::Object) {
        return nullptr;
    }
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return &items_[i];
        }
    }
    return nullptr;
}

int64_t CInspectValue::IntegerOf(const std::string& name, int64_t fallback) const
{
    const CInspectValue* v = Find(name);
    return v != nullptr && v->kind_ == Kind::Integer ? v->integer_ : fallback;
}

// A secret passes here unmasked, as its kind is Text too, so the result must not be rendered.
std::string CInspectValue::TextOf(const std::string& name) const
{
    const CInspectValue* v = Find(name);
    return v != nullptr && v->kind_ == Kind::Text ? v->text_ : std::string();
}

CInspectValue& CInspectValue::Append(CInspectValue value)
{
    items_.push_back(std::move(value));
    return items_.back();
}

std::string CInspectValue::Display() const
{
    switch (kind_) {
    case Kind::Boolean:
        return boolean_ ? "true" : "false";
    case Kind::Integer:
        // At least four digits are shown: 10 becomes 0x000A. A negative number appears as its
        // 64-bit pattern, -1 as sixteen F digits, which still fits the buffer.
        if (hex_) {
            char text[32];
            std::snprintf(text, sizeof(text), "0x%04llX", static_cast<unsigned long long>(integer_));
            return text;
        }
        return std::to_string(integer_);
    case Kind::Text:
        return secret_ ? std::string(kMaskedText) : text_;
    default:
        return std::string();
    }
}

std::string CInspectValue::CompareText() const
{
    return kind_ == Kind::Text ? text_ : Display();
}

namespace {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, at
// most U+10FFFF).
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t follow = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The whole sequence must lie within the text: a lone C3 at the end leaves 1 byte while
        // follow is 1, so it is refused before text[i + k] is read.
        if (n - i <= follow) {
            return false;
        }
        for (size_t k = 1; k <= follow; ++k) {
            const unsigned char f = static_cast<unsigned char>(text[i + k]);
            if ((f & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 = 233,
            // which is U+00E9.
            code = (code << 6) | (f & 0x3F);
        }
        // Some bad forms show only in the decoded number: E0 80 80 gives 0, below 0x800 and so
        // overlong, and ED A0 80 gives D800, a surrogate.
        if ((follow == 2 && code < 0x800) || (follow == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += follow + 1;
    }
    return true;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

std::string DisplayText(const std::string& text)
{
    // UTF-8 is tested first, since a code page conversion could accept UTF-8 bytes as well and
    // garble them.
    if (IsUtf8(text)) {
        return text;
    }
    std::string converted;
    if (CodePageToUtf8(text, CP_ACP, converted)) {
        return converted;
    }
    return WideToUtf8(Utf8ToWide(text));
}

bool IsSecretKeyName(const std::string& name)
{
    static const char* const kWords[] = {"password", "passwd", "pwd", "passphrase", "secret"};
    const std::string lower = LowerAscii(name);
    for (const char* word : kWords) {
        // A match anywhere in the name is enough, so "DbPasswordHint" counts as a secret too.
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

CInspectValue KeyValueText(const std::string& key, const std::string& value)
{
    const std::string text = DisplayText(value);
    return IsSecretKeyName(key) ? CInspectValue::Secret(text) : CInspectValue::Text(text);
}

std::string HexBytes(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

} // namespace inspect
} // namespace cu
