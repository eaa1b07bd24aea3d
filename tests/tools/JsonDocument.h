// A small JSON reader for the tool tests: objects (members in order), arrays,
// strings (escapes decoded to UTF-8), integers, true, false and null. Lookups
// of missing members or items answer a shared null value, so that a test can
// write doc["a"]["b"][0].text() and check the result.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cutest {

class Json {
public:
    enum class Type { Null, Boolean, Number, String, Array, Object };

    // Parses text; false (with the offset of the fault in *errorAt) when it is
    // not one JSON value followed only by white space.
    static bool Parse(const std::string& text, Json& out, size_t* errorAt = nullptr);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool boolean() const { return boolean_; }
    int64_t number() const { return number_; }
    const std::string& text() const { return text_; }
    size_t size() const { return items_.size(); }
    bool has(const std::string& name) const;

    const Json& operator[](const std::string& name) const;
    const Json& operator[](const char* name) const { return (*this)[std::string(name)]; }
    const Json& operator[](size_t index) const;
    const Json& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<Json>& items() const { return items_; }

    // The first item of an array whose member name holds text (or number).
    const Json& Where(const std::string& name, const std::string& text) const;
    const Json& Where(const std::string& name, int64_t number) const;

private:
    friend class JsonParser;
    Type type_ = Type::Null;
    bool boolean_ = false;
    int64_t number_ = 0;
    std::string text_;
    std::vector<std::string> names_;
    std::vector<Json> items_;
};

} // namespace cutest
