/*
 * Turns JSON text into a tree of Json values by recursive descent and answers lookups in that
 * tree. Json::Parse resets the result, then a JsonParser walks the text with one shared cursor and
 * fills the tree's private fields. Object members sit in two parallel vectors, names_ and items_,
 * so index i of one belongs to index i of the other. A lookup that finds nothing returns a
 * reference to one static null value, so a chain of lookups can run on without checks.
 */
#include "tests/tools/JsonDocument.h"

#include <cstdlib>

namespace cutest {

namespace {

const Json& NullJson()
{
    // Static, so references handed out by failed lookups stay valid after the call.
    static const Json kNull;
    return kNull;
}

void AppendUtf8(std::string& out, uint32_t code)
{
    // The lead byte tells the length and each later byte carries six bits. 0xE9 takes the second
    // branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    bool Document(Json& out)
    {
        Space();
        if (!Value(out, 0)) return false;
        Space();
        return pos_ == text_.size();
    }
    size_t pos() const { return pos_; }

private:
    void Space()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }
    // Skips white space before looking, and leaves it skipped even when c is not there.
    bool Take(char c)
    {
        Space();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Matches at the cursor itself and moves on only after a full match. "nullx" matches "null";
    // the x left over then fails in the caller.
    bool Word(const char* word)
    {
        const std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    bool Hex4(uint32_t& code)
    {
        if (pos_ + 4 > text_.size()) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool String(std::string& out)
    {
        if (!Take('"')) return false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would
            // otherwise count as negative and be refused.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return false;
            const char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!Hex4(code)) return false;
                // A high surrogate needs its low half right behind it. D83D and DE00 give 0x10000
                // + (0x3D << 10) + 0x200 = 0x1F600.
                if (code >= 0xD800 && code < 0xDC00) {
                    uint32_t low = 0;
                    if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool Value(Json& out, int depth)
    {
        // Bounds the recursion, so deeply nested text fails instead of using up the stack.
        if (depth > 200) return false;
        Space();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            out.type_ = Json::Type::Object;
            // The empty object is settled before the loop, which demands a member on every round;
            // a comma before the closing brace therefore fails.
            if (Take('}')) return true;
            do {
                std::string name;
                Json item;
                if (!String(name) || !Take(':') || !Value(item, depth + 1)) return false;
                out.names_.push_back(name);
                out.items_.push_back(std::move(item));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++pos_;
            out.type_ = Json::Type::Array;
            if (Take(']')) return true;
            do {
                Json item;
                if (!Value(item, depth + 1)) return false;
                out.items_.push_back(std::move(item));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            out.type_ = Json::Type::String;
            return String(out.text_);
        }
        if (Word("true")) {
            out.type_ = Json::Type::Boolean;
            out.boolean_ = true;
            return true;
        }
        if (Word("false")) {
            out.type_ = Json::Type::Boolean;
            return true;
        }
        // Null and false leave the fields at their defaults, so out has to be a fresh Json.
        if (Word("null")) return true;
        // Whatever matched nothing above must be an integer. "1.5" yields 1 and leaves ".5" for
        // the caller to refuse; a lone minus sign fails.
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == start || (pos_ == start + 1 && text_[start] == '-')) return false;
        out.type_ = Json::Type::Number;
        out.number_ = std::strtoll(text_.substr(start, pos_ - start).c_str(), nullptr, 10);
        return true;
    }

    // A reference, so the text must outlive the parser.
    const std::string& text_;
    size_t pos_ = 0;
};

bool Json::Parse(const std::string& text, Json& out, size_t* errorAt)
{
    // Clears earlier content, since Value appends to the vectors. After a failure out may hold a
    // partly built tree.
    out = Json();
    JsonParser parser(text);
    const bool ok = parser.Document(out);
    if (!ok && errorAt != nullptr) *errorAt = parser.pos();
    return ok;
}

bool Json::has(const std::string& name) const
{
    for (const std::string& n : names_) {
        if (n == name) return true;
    }
    return false;
}

const Json& Json::operator[](const std::string& name) const
{
    // With duplicate names the first member wins. Values other than objects have no names, so they
    // answer null.
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return items_[i];
    }
    return NullJson();
}

const Json& Json::operator[](size_t index) const
{
    // The type test keeps object members from being reached by number. A negative int index
    // arrives as a huge size_t and answers null.
    return type_ == Type::Array && index < items_.size() ? items_[index] : NullJson();
}

const Json& Json::Where(const std::string& name, const std::string& text) const
{
    for (const Json& item : items_) {
        // The type test keeps an item without the member from matching an empty text.
        if (item[name].type() == Type::String && item[name].text() == text) return item;
    }
    return NullJson();
}

const Json& Json::Where(const std::string& name, int64_t number) const
{
    for (const Json& item : items_) {
        if (item[name].type() == Type::Number && item[name].number() == number) return item;
    }
    return NullJson();
}

} // namespace cutest
