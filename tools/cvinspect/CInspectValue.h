// The document that cvinspect builds from a configuration: a tree of objects
// (members in insertion order), arrays and scalars, rendered as JSON or as
// readable text. A secret is a text whose value is kept for comparisons
// inside the process only: every rendering shows kMaskedText instead, never
// the value or its length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace inspect {

// What every rendering shows for a secret.
constexpr const char* kMaskedText = "********";

class CInspectValue {
public:
    enum class Kind { Null, Boolean, Integer, Text, Array, Object };

    CInspectValue() = default;

    static CInspectValue Boolean(bool value);
    // hex: the readable text shows the number in hexadecimal (JSON keeps the number).
    static CInspectValue Integer(int64_t value, bool hex = false);
    // Text is stored as given; callers hand in UTF-8 (see DisplayText).
    static CInspectValue Text(const std::string& value);
    static CInspectValue Secret(const std::string& value);
    static CInspectValue Array();
    static CInspectValue Object();

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsScalar() const { return kind_ != Kind::Array && kind_ != Kind::Object; }
    bool IsSecret() const { return secret_; }
    bool IsHex() const { return hex_; }
    bool BooleanValue() const { return boolean_; }
    int64_t IntegerValue() const { return integer_; }
    // The stored text (for a secret: its value; never render it).
    const std::string& TextValue() const { return text_; }

    // Object members. Set appends a member (a name given twice is appended
    // twice: builders give each name once) and answers the stored value.
    CInspectValue& Set(const std::string& name, CInspectValue value);
    const CInspectValue* Find(const std::string& name) const;
    // Member lookups with a fallback for a missing member or another kind.
    int64_t IntegerOf(const std::string& name, int64_t fallback = 0) const;
    std::string TextOf(const std::string& name) const;
    const std::vector<std::string>& Names() const { return names_; }

    // Array items (and, for an object, the values of its members in order).
    CInspectValue& Append(CInspectValue value);
    const std::vector<CInspectValue>& Items() const { return items_; }
    size_t size() const { return items_.size(); }

    // A scalar as readable text: masked for a secret, hexadecimal when asked,
    // "true"/"false", "" for null.
    std::string Display() const;
    // A scalar as the text that comparisons use (a secret's own value).
    std::string CompareText() const;

private:
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    bool hex_ = false;
    bool secret_ = false;
    int64_t integer_ = 0;
    std::string text_;
    std::vector<std::string> names_;
    std::vector<CInspectValue> items_;
};

// text as valid UTF-8: kept when it is UTF-8 already, else taken as text of the
// system's 8-bit code page and converted (bytes that do not convert become
// U+FFFD).
std::string DisplayText(const std::string& text);

// Whether a key's name says that its value is a password or another secret.
bool IsSecretKeyName(const std::string& name);

// A key/value text pair as a member of an entry: the value masked when the
// key's name says it is a secret.
CInspectValue KeyValueText(const std::string& key, const std::string& value);

// Bytes as lower-case hexadecimal text.
std::string HexBytes(const uint8_t* data, size_t size);

} // namespace inspect
} // namespace cu
