/*
 * Packs the inputs of an upgrade into a single text and reads them back. The text is a row of
 * name=value items separated by ';', with the version first. Values are escaped before they are
 * joined, so the decoder can split at the separators first and unescape each value afterwards.
 * Decoding fills a local object and hands it over only when every expected item has passed;
 * language and components go through the two parsers that can also be called on their own.
 */
#include "tools/msiaction/UpgradeActionData.h"

#include "configurationupgrade/support/TextConversion.h"

#include <cwchar>
#include <map>

namespace cu {
namespace msiaction {

namespace {

// The decoder refuses any other version, so a text with a different set of items is not misread.
constexpr wchar_t kVersionItem[] = L"cvmsiaction";
constexpr wchar_t kVersion[] = L"1";

std::wstring Escape(const std::wstring& value)
{
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(value.size());
    for (const wchar_t c : value) {
        // Every character escaped here is below 0x80, so two hexadecimal digits are enough:
        // "50%;a" becomes "50%25%3Ba". Commas stay as they are.
        if (c < 0x20 || c == L'%' || c == L';' || c == L'=') {
            out += L'%';
            out += kHex[(c >> 4) & 0x0F];
            out += kHex[c & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// On failure out holds the part read so far, so callers must not use it then.
bool Unescape(const std::wstring& text, std::wstring& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            out += text[i];
            continue;
        }
        // Two digits have to follow the percent sign: "%41" gives "A", while "%4" at the end of
        // the text is refused.
        if (i + 2 >= text.size() || HexDigitValue(text[i + 1]) < 0 || HexDigitValue(text[i + 2]) < 0) {
            return false;
        }
        out += static_cast<wchar_t>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
        i += 2;
    }
    return true;
}

// The list {0, 5} gives "0,5". An empty list gives an empty text, which ParseComponents refuses.
std::wstring JoinNumbers(const std::vector<uint32_t>& numbers)
{
    std::wstring text;
    for (const uint32_t number : numbers) {
        if (!text.empty()) {
            text += L',';
        }
        text += std::to_wstring(number);
    }
    return text;
}

// A decimal number of at most max; false for anything else.
bool ParseNumber(const std::wstring& text, unsigned long max, unsigned long& out)
{
    // The digit check keeps out signs and blanks, which wcstoull would accept. Ten digits are
    // enough for 4294967295 and cannot overflow the 64-bit value.
    if (text.empty() || text.size() > 10 || text.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return false;
    }
    const unsigned long long value = std::wcstoull(text.c_str(), nullptr, 10);
    if (value > max) {
        return false;
    }
    out = static_cast<unsigned long>(value);
    return true;
}

} // namespace

std::wstring EncodeActionData(const UpgradeActionData& data)
{
    // The names have to match those that DecodeActionData looks up.
    const std::pair<const wchar_t*, std::wstring> items[] = {
        {L"library", data.library},
        {L"product", data.product},
        {L"oldDirectory", data.oldDirectory},
        {L"oldProfile", data.oldProfile},
        {L"newDirectory", data.newDirectory},
        {L"newProfile", data.newProfile},
        {L"language", std::to_wstring(data.language)},
        {L"components", JoinNumbers(data.components)},
        {L"report", data.report},
        {L"earlierJournalRun", data.earlierJournalRun},
        {L"earlierRecordRun", data.earlierRecordRun},
    };
    std::wstring text = std::wstring(kVersionItem) + L"=" + kVersion;
    for (const auto& item : items) {
        text += L';';
        text += item.first;
        text += L'=';
        text += Escape(item.second);
    }
    return text;
}

bool DecodeActionData(const std::wstring& text, UpgradeActionData& data, std::string& problem)
{
    std::map<std::wstring, std::wstring> items;
    size_t start = 0;
    // The comparison includes the end of the text, so a last empty item is still examined: an
    // empty text and one that ends in ';' are both refused as malformed.
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        const std::wstring item = text.substr(start, end - start);
        // Split at the first '='; Escape leaves none in a value.
        const size_t equals = item.find(L'=');
        std::wstring value;
        if (equals == std::wstring::npos || !Unescape(item.substr(equals + 1), value)) {
            problem = "the item '" + WideToUtf8(item) + "' is malformed";
            return false;
        }
        // A repeated name keeps its last value, and a name not looked up below is ignored.
        items[item.substr(0, equals)] = value;
        start = end + 1;
    }
    // A missing version item reads as an empty text here and is refused by the same test.
    if (items[kVersionItem] != kVersion) {
        problem = "it is not of version " + WideToUtf8(kVersion) + " of this library";
        return false;
    }
    UpgradeActionData decoded;
    const std::pair<const wchar_t*, std::wstring*> texts[] = {
        {L"library", &decoded.library},
        {L"product", &decoded.product},
        {L"oldDirectory", &decoded.oldDirectory},
        {L"oldProfile", &decoded.oldProfile},
        {L"newDirectory", &decoded.newDirectory},
        {L"newProfile", &decoded.newProfile},
        {L"report", &decoded.report},
        {L"earlierJournalRun", &decoded.earlierJournalRun},
        {L"earlierRecordRun", &decoded.earlierRecordRun},
    };
    for (const auto& field : texts) {
        // Looked up with find, so that an item that is present but empty, such as "report=", is
        // accepted and only an absent one is an error.
        const auto found = items.find(field.first);
        if (found == items.end()) {
            problem = "the item '" + WideToUtf8(field.first) + "' is missing";
            return false;
        }
        *field.second = found->second;
    }
    // An absent item arrives as an empty text, which the parser refuses, so it is reported as
    // malformed too.
    if (!ParseLanguage(items[L"language"], decoded.language)) {
        problem = "the item 'language' is malformed";
        return false;
    }
    if (!ParseComponents(items[L"components"], decoded.components)) {
        problem = "the item 'components' is malformed";
        return false;
    }
    // Reached only when everything was read, so data is unchanged after a failure.
    data = decoded;
    return true;
}

bool ParseLanguage(const std::wstring& text, uint16_t& out)
{
    unsigned long value = 0;
    // Accepts 1 to 65535; out is left alone otherwise.
    if (!ParseNumber(text, 0xFFFF, value) || value == 0) {
        return false;
    }
    out = static_cast<uint16_t>(value);
    return true;
}

bool ParseComponents(const std::wstring& text, std::vector<uint32_t>& out)
{
    // Collected apart, so that out keeps its old content when a later number is refused.
    std::vector<uint32_t> components;
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(L',', at);
        if (comma == std::wstring::npos) {
            comma = text.size();
        }
        unsigned long component = 0;
        // Empty parts are no numbers, so "1,,2" and "7," are both refused.
        if (!ParseNumber(text.substr(at, comma - at), 0xFFFFFFFFul, component)) {
            return false;
        }
        components.push_back(static_cast<uint32_t>(component));
        // Leaving here, and not when a comma is missing, makes sure that the last number is taken
        // in first.
        if (comma == text.size()) {
            break;
        }
        at = comma + 1;
    }
    out = components;
    return true;
}

} // namespace msiaction
} // namespace cu
