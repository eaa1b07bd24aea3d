// Builders of stored user filter records and expressions of every form, for
// the user filter tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cutest {

constexpr char kBs = '\x08';

// One item of the 401 form: three groups of code character, text, backspace.
inline std::string Item401(int fieldKind, const std::string& field, int operatorKind, const std::string& op,
                           int valueKind, const std::string& value)
{
    std::string item;
    item += static_cast<char>(fieldKind);
    item += field;
    item += kBs;
    item += static_cast<char>(operatorKind);
    item += op;
    item += kBs;
    item += static_cast<char>(valueKind);
    item += value;
    item += kBs;
    return item;
}

// "%04d" of the body's length, then the body.
inline std::string Counted(const std::string& body)
{
    char length[8];
    std::snprintf(length, sizeof(length), "%04u", static_cast<unsigned>(body.size()));
    return length + body;
}

inline std::string Padded(const std::string& name, size_t size)
{
    std::string out = name.substr(0, size);
    out.resize(size, ' ');
    return out;
}

// Untagged record: name (64, blank padded), 3 decimal table id digits, 3 data
// type digits, item kind character, 401 expression, NUL.
inline std::string UntaggedRecord(const std::string& name, const std::string& tableDigits,
                                  const std::string& dataTypeDigits, char itemKind, const std::string& expression)
{
    return Padded(name, 64) + tableDigits + dataTypeDigits + itemKind + expression + std::string(1, '\0');
}

// Tagged record of the given version.
inline std::string TaggedRecord(uint16_t version, const std::string& name, const std::string& tableHex,
                                const std::string& dataTypeHex, const std::string& fieldListHex, char filterKind,
                                char itemKind, const std::string& expression)
{
    std::string record = "\x99\xAA\x0B\xF0";
    record += static_cast<char>(version & 0xFF);
    record += static_cast<char>(version >> 8);
    record += Padded(name, 64) + tableHex + dataTypeHex + fieldListHex + filterKind + itemKind;
    record += expression;
    record += '\0';
    return record;
}

// The prefix that the 402 form puts in front of every item, and the one of the
// 403 and 404 forms.
inline std::string Prefix402() { return "0000"; }
inline std::string Prefix403() { return "0000" + std::string(20, '0'); }

inline std::string WithBackspaces(std::string text)
{
    for (char& c : text) {
        if (c == ';') c = kBs;
    }
    return text;
}

} // namespace cutest
