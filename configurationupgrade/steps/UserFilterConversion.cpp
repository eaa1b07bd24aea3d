/*
 * Brings stored filter records up to the 0x404 form by passing the expression through a chain of
 * steps, each reading the output of the one before. ConvertRecord picks the path by the tag: an
 * untagged record gets a newly built 80-byte header, while a tagged one up to 0x403 keeps its
 * header and has only the version bytes changed. The first two expression steps share one item
 * walker that recomputes the length field; the last only swaps characters. Running out of memory
 * is caught in the public functions and answered with false.
 */
#include "configurationupgrade/steps/UserFilterConversion.h"

#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "configurationupgrade/support/Log.h"

#include <cstdio>
#include <new>

namespace cu {

namespace {

enum class ItemPrefix {
    Add402,   // "0000" in front of every item
    Pad403,   // the item's own four characters, then twenty "0"
};

// Walks the counted body of an expression item by item and rebuilds it with
// each item's prefix changed. Linear in the size of the expression.
bool RebuildItems(const std::string& in, ItemPrefix prefix, std::string& out)
{
    // The input and out must be different strings, because out is cleared before the characters
    // after the body are copied from the input. When the answer is false, out has not been
    // touched.
    size_t length = 0;
    if (!ReadExprLength(in, 0, length)) {
        return false;
    }
    const size_t bodyStart = kExprLengthDigits;
    // A body shorter than its length field says is walked to its end.
    const size_t available = in.size() - bodyStart;
    std::string body;
    body.reserve((length < available ? length : available) * 2 + 32);
    size_t consumed = 0;
    // A NUL ends the body early even when the length field promises more; the rest is then copied
    // as the tail.
    auto more = [&]() { return consumed < length && consumed < available && in[bodyStart + consumed] != '\0'; };
    auto copyOne = [&]() {
        const char c = in[bodyStart + consumed];
        body += c;
        ++consumed;
        return c;
    };
    // An item whose three groups have two text characters each takes 3 * 4 = 12 characters: "0012"
    // becomes "0016" with the prefix, and "0036" once the twenty zeros are added.
    while (more()) {
        if (prefix == ItemPrefix::Add402) {
            body.append(kExpr402ItemPrefix, '0');
        } else {
            for (size_t i = 0; i < kExpr402ItemPrefix && more(); ++i) {
                copyOne();
            }
            // The twenty zeros fill the field id (8), time zones (6) and reserved part (6) of the
            // 404 tuple head; the four characters before them are its flag.
            body.append(kExpr403ItemPadding, '0');
        }
        for (size_t group = 0; group < kExprGroupsPerItem && more(); ++group) {
            copyOne();  // code character
            while (more() && copyOne() != kExprSeparator) {
                // the group's text, then its backspace
            }
        }
    }
    // A body that fitted can outgrow the length field: 600 items of 12 characters go from 7200 to
    // 9600 in the first step, but would need 21600 in the second.
    if (body.size() > kExprMaxSectionLength) {
        return false;
    }
    out.clear();
    out.reserve(kExprLengthDigits + body.size() + (in.size() - bodyStart - consumed));
    AppendExprLength(out, body.size());
    out += body;
    out.append(in, bodyStart + consumed, std::string::npos);
    return true;
}

bool LogStepFailure(const char* text)
{
    TkSSLog_Error_S(kUserFilterLogSource, __LINE__, text, kUserFilterBadRecord);
    return false;
}

bool LogNoMemory()
{
    TkSSLog_Error_S(kUserFilterLogSource, __LINE__, "Memory allocation error", kUserFilterNoMemory);
    return false;
}

// Runs the conversions from the given form up to the 404 form.
bool ConvertExpressionFrom(uint16_t version, const std::string& expression, std::string& out)
{
    std::string current = expression;
    std::string next;
    // The tests are not exclusive: a 401 text runs through all three steps, a 403 text only
    // through the last. A version below 0x401 is treated as 0x401.
    if (version <= kFilterVersion401) {
        if (!ConvertExpr401To402(current, next)) {
            return LogStepFailure("Error in ConvertExpr401To402");
        }
        current.swap(next);
    }
    if (version <= kFilterVersion402) {
        if (!ConvertExpr402To403(current, next)) {
            return LogStepFailure("Error in ConvertExpr402To403");
        }
        current.swap(next);
    }
    if (!ConvertExpr403To404(current, next)) {
        return LogStepFailure("Error in ConvertExpr403To404");
    }
    out.swap(next);
    return true;
}

// "%02x" of the decimal digits of an untagged record's field; a number that
// does not fit two hexadecimal digits makes the record unconvertible.
bool DecimalFieldToHex2(const std::string& record, size_t offset, size_t size, std::string& out)
{
    // Reading stops at the first other character: "017" gives 17 and appends "11", while "256" is
    // refused. A field without a leading digit gives "00".
    long value = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = record[offset + i];
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 0xFF) {
        return false;
    }
    char text[3];
    std::snprintf(text, sizeof(text), "%02lx", value);
    out.append(text, 2);
    return true;
}

bool ConvertUntagged(const std::string& record, std::string& converted)
{
    namespace U = UntaggedFilterRecord;
    if (record.size() < U::kExpressionOffset) {
        return false;
    }
    std::string header;
    header.reserve(TaggedFilterRecord::kHeaderSize);
    AppendFilterRecordTag(header, kFilterVersion404);
    header.append(record, U::kNameOffset, U::kNameSize);
    if (!DecimalFieldToHex2(record, U::kTableIdOffset, U::kTableIdSize, header) ||
        !DecimalFieldToHex2(record, U::kDataTypeOffset, U::kDataTypeSize, header)) {
        return false;
    }
    // The untagged form has neither field: "ffff" reads back as index -1, and the filter kind
    // becomes 0. The header then adds up to 6 + 64 + 2 + 2 + 4 + 1 + 1 = 80 bytes, where the
    // expression has to start.
    header += "ffff";
    header += '0';
    header += record[U::kItemKindOffset];
    std::string expression;
    if (!ConvertExpressionFrom(kFilterVersion401, FilterRecordText(record, U::kExpressionOffset), expression)) {
        return false;
    }
    converted.clear();
    converted.reserve(header.size() + expression.size() + 1);
    converted += header;
    converted += expression;
    converted += '\0';
    return true;
}

bool ConvertTagged(const std::string& record, uint16_t version, std::string& converted)
{
    namespace T = TaggedFilterRecord;
    if (record.size() < T::kHeaderSize) {
        return false;
    }
    if (version > kFilterVersion403) {
        // The current forms, and any later one, are used as they are.
        converted = FilterRecordText(record, 0);
        converted += '\0';
        return true;
    }
    std::string expression;
    if (!ConvertExpressionFrom(version, FilterRecordText(record, T::kExpressionOffset), expression)) {
        return false;
    }
    converted.clear();
    converted.reserve(T::kHeaderSize + expression.size() + 1);
    // The header must be copied before the version is set, because SetFilterRecordVersion ignores
    // strings shorter than six bytes. record must not be the string just cleared.
    converted.append(record, 0, T::kHeaderSize);
    SetFilterRecordVersion(converted, kFilterVersion404);
    converted += expression;
    converted += '\0';
    return true;
}

} // namespace

bool ConvertExpr401To402(const std::string& expression, std::string& out)
{
    try {
        return RebuildItems(expression, ItemPrefix::Add402, out);
    } catch (const std::bad_alloc&) {
        return LogNoMemory();
    }
}

bool ConvertExpr402To403(const std::string& expression, std::string& out)
{
    try {
        return RebuildItems(expression, ItemPrefix::Pad403, out);
    } catch (const std::bad_alloc&) {
        return LogNoMemory();
    }
}

bool ConvertExpr403To404(const std::string& expression, std::string& out)
{
    try {
        out = expression;
    } catch (const std::bad_alloc&) {
        return LogNoMemory();
    }
    // One character replaces one character, so the length field stays right without being
    // rewritten.
    for (char& c : out) {
        if (c == kExprOldSeparator) {
            c = kExprSeparator;
        }
    }
    return true;
}

bool ConvertRecord(const std::string& record, std::string& converted)
{
    try {
        uint16_t version = 0;
        if (!IsTaggedFilterRecord(record, &version)) {
            return ConvertUntagged(record, converted);
        }
        return ConvertTagged(record, version, converted);
    } catch (const std::bad_alloc&) {
        return LogNoMemory();
    }
}

} // namespace cu
