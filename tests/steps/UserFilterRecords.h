// Builders of stored user filter records and expressions of every form, for
// the user filter tests.
#pragma once

#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

using FilterRecords = std::vector<std::pair<long, std::string>>;

// A condition "[field] contains value" of the 401 form.
inline std::string ContainsItem(const std::string& field, const std::string& value)
{
    return Item401(13, "[" + field + "]", 20, "contains", 13, value);
}

// A tagged record of table 01, data type 00, field list 0001, filter and item kind '0'.
inline std::string TaggedFilter(uint16_t version, const std::string& name, const std::string& expression)
{
    return TaggedRecord(version, name, "01", "00", "0001", '0', '0', expression);
}

// Records 0 to 5: one filter of each stored form (untagged, 401 to 405), on
// the fields Ort, Schluss and Weg, with names and values in ANSI and UTF-8.
inline FilterRecords OneFilterOfEachStoredForm()
{
    const std::string prefix = Prefix403();
    return {
        {0, UntaggedRecord("Untagged", "001", "000", '0', Counted(ContainsItem("Ort", "a")))},
        {1, TaggedFilter(0x401, "V401", Counted(ContainsItem("Ort", "b")))},
        {2, TaggedFilter(0x402, "V402", Counted(Prefix402() + ContainsItem("Ort", "c")))},
        {3, TaggedFilter(0x403, "V403", Counted(prefix + ContainsItem("Schluss", "d")))},
        {4, TaggedFilter(0x404, "R\xE9union",
                         Counted(prefix + ContainsItem("Ort", "B\xFCro") + kBs + prefix + ContainsItem("Weg", "z")))},
        {5, TaggedFilter(0x405, "V405 \xC3\xA9", Counted(prefix + ContainsItem("Ort", "\xC3\xA9t\xC3\xA9")))},
    };
}

// A new filter file at path holding records under their numbers; false when
// any part of that fails.
inline bool WriteFilterFile(const std::wstring& path, const FilterRecords& records)
{
    cu::CUserFilterDataFileAccess access;
    const std::string file = cu::WideToUtf8(path);
    if (access.Create(file, 100) != 0) return false;
    std::unique_ptr<cu::IUserFilterRecordFile> open;
    if (access.Open(file, true, open) != 0) return false;
    for (const auto& record : records) {
        if (open->WriteRecord(record.first, record.second) != 0) return false;
    }
    return open->Close() == 0;
}

} // namespace cutest
