/*
 * Converts INI texts into lists, numbers and identifiers, and copies names into a caller's
 * wide-character buffer. The functions keep no changing state between calls, and the parsers
 * report unusable text by answering false.
 */
#include "standins/cvsyncEx/EngineText.h"

#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

#include <cstdlib>
#include <cwchar>

namespace cu {

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    // The last item ends at the text's size, which puts start one past it and ends the loop. "a,
    // ,b" gives "a" and "b"; the blank middle item is dropped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        std::string item = TrimBlanks(text.substr(start, comma - start));
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        start = comma + 1;
    }
    return items;
}

bool ParseNumber(const std::string& text, long minimum, long maximum, long& out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused. On failure out keeps its earlier value.
    if (end == nullptr || *end != '\0' || value < minimum || value > maximum) {
        return false;
    }
    out = value;
    return true;
}

bool ParseBracedGuid(const std::string& text, GUID& out)
{
    std::wstring wide = Utf8ToWide(text);
    // 38 is 36 characters plus two braces. The shape is checked first because CLSIDFromString also
    // accepts program names.
    return wide.size() == 38 && wide.front() == L'{' && SUCCEEDED(::CLSIDFromString(&wide[0], &out));
}

bool IsNullGuid(const GUID& id)
{
    static const GUID none{};
    return ::IsEqualGUID(id, none) != FALSE;
}

void CopyNameOut(const std::string& name, wchar_t* out, uint32_t* length)
{
    if (out == nullptr || length == nullptr || *length == 0) {
        return;
    }
    const std::wstring wide = Utf8ToWide(name);
    // A length of 0 has already returned, so the subtraction cannot wrap. "Abcdef" with *length 4
    // copies "Abc" and reports 7.
    const size_t copied = wide.size() < *length - 1 ? wide.size() : *length - 1;
    std::wmemcpy(out, wide.c_str(), copied);
    out[copied] = L'\0';
    *length = static_cast<uint32_t>(wide.size() + 1);
}

} // namespace cu
