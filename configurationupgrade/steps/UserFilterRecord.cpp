/*
 * Reads and writes the byte layout of stored filter records and the four-digit length fields of
 * their expressions. DecodeFilterRecord is the entry for stored data: it passes current records
 * through and sends older ones to ConvertRecord, which in turn uses the tag, text and length
 * helpers here. Its result suits ReadFilterRecordHeader, which refuses versions up to 0x403, and
 * FilterRecordExpression, which counts on the 80-byte header. BuildFilterRecord goes the other
 * way, reaching the same offsets by appending the fields in order.
 */
#include "configurationupgrade/steps/UserFilterRecord.h"

#include "configurationupgrade/steps/CFilterBase.h"
#include "configurationupgrade/steps/UserFilterConversion.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/Log.h"

#include <cstdio>
#include <new>

namespace cu {

namespace {

int DigitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    // Letters drop out for base 10, since 'a' is 10 and not below the base.
    return value < base ? value : -1;
}

// The number of the leading digits of record[offset, offset + size).
long FieldNumber(const std::string& record, size_t offset, size_t size, int base)
{
    // The caller must have checked that the whole field lies inside the record. "1f" gives 31 in
    // base 16 but 1 in base 10, and a field without a leading digit gives 0.
    long value = 0;
    for (size_t i = 0; i < size; ++i) {
        const int digit = DigitValue(record[offset + i], base);
        if (digit < 0) {
            break;
        }
        value = value * base + digit;
    }
    return value;
}

void AppendNumber(std::string& out, const char* format, unsigned long value, size_t width)
{
    // Exactly width characters are taken, so the format must pad to width and the value must fit
    // it; a longer number would lose its last digits.
    char text[16];
    std::snprintf(text, sizeof(text), format, value);
    out.append(text, width);
}

void LogUnreadableRecord(const std::string& stored)
{
    // Zero filling lets a record shorter than four bytes be logged too. For an untagged record the
    // logged numbers are the first six bytes of its name.
    uint8_t first[4] = {};
    for (size_t i = 0; i < 4 && i < stored.size(); ++i) {
        first[i] = static_cast<uint8_t>(stored[i]);
    }
    uint16_t version = 0;
    if (stored.size() >= TaggedFilterRecord::kVersionOffset + 2) {
        version = LoadU16(reinterpret_cast<const uint8_t*>(stored.data()) + TaggedFilterRecord::kVersionOffset);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "Error in ConvertRecord [%lx] [%lx]", static_cast<unsigned long>(LoadU32(first)),
                  static_cast<unsigned long>(version));
    TkSSLog_Error_S(kUserFilterLogSource, __LINE__, text, kUserFilterBadRecord);
}

} // namespace

// The version stays 0 when the tag is missing or the version cannot be read. A tagged record
// without a readable version still answers true; as 0 counts as an old version, it goes to
// conversion, where the header size test refuses it.
bool IsTaggedFilterRecord(const std::string& record, uint16_t* version)
{
    if (version != nullptr) {
        *version = 0;
    }
    const ByteView view(record.data(), record.size());
    uint32_t tag = 0;
    if (!view.U32(TaggedFilterRecord::kTagOffset, tag) || tag != kFilterRecordTag) {
        return false;
    }
    uint16_t stored = 0;
    if (version != nullptr && view.U16(TaggedFilterRecord::kVersionOffset, stored)) {
        *version = stored;
    }
    return true;
}

std::string FilterRecordText(const std::string& record, size_t offset)
{
    // substr throws for an offset past the end, so that case is answered here. A text without a
    // NUL runs to the end of the record.
    if (offset >= record.size()) {
        return std::string();
    }
    const size_t end = record.find('\0', offset);
    return record.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
}

void AppendFilterRecordTag(std::string& out, uint16_t version)
{
    // Four tag bytes and two version bytes end at offset 6, where the name begins, so callers
    // append the name next.
    uint8_t bytes[6];
    StoreU32(bytes, kFilterRecordTag);
    StoreU16(bytes + 4, version);
    out.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

void SetFilterRecordVersion(std::string& record, uint16_t version)
{
    if (record.size() >= TaggedFilterRecord::kVersionOffset + 2) {
        // The low byte comes first: 0x405 is stored as 05 04.
        record[TaggedFilterRecord::kVersionOffset] = static_cast<char>(version & 0xFF);
        record[TaggedFilterRecord::kVersionOffset + 1] = static_cast<char>(version >> 8);
    }
}

bool ReadExprLength(const std::string& text, size_t offset, size_t& length)
{
    // The offset is tested first because the subtraction would wrap past the end. On failure
    // length is left alone. Whether the text really holds that many characters is not checked;
    // callers limit the length themselves.
    if (offset > text.size() || text.size() - offset < kExprLengthDigits) {
        return false;
    }
    size_t value = 0;
    for (size_t i = 0; i < kExprLengthDigits; ++i) {
        const char c = text[offset + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    length = value;
    return true;
}

void AppendExprLength(std::string& out, size_t length)
{
    // The remainder holds the output to four digits. RebuildItems and AppendExprSection refuse
    // lengths above 9999 beforehand, so for them it changes nothing: 36 becomes "0036".
    AppendNumber(out, "%04lu", static_cast<unsigned long>(length % (kExprMaxSectionLength + 1)), kExprLengthDigits);
}

bool AppendExprSection(std::string& out, const std::string& section)
{
    if (section.size() > kExprMaxSectionLength) {
        return false;
    }
    AppendExprLength(out, section.size());
    out += section;
    return true;
}

bool ReadFilterRecordHeader(const std::string& record, UserFilterRecordHeader& header)
{
    namespace T = TaggedFilterRecord;
    uint16_t version = 0;
    // Older records must go through DecodeFilterRecord first. The size test covers every fixed
    // offset read below.
    if (!IsTaggedFilterRecord(record, &version) || record.size() < T::kHeaderSize || version <= kFilterVersion403) {
        return false;
    }
    header.version = version;
    std::string name = record.substr(T::kNameOffset, T::kNameSize);
    const size_t nul = name.find('\0');
    if (nul != std::string::npos) {
        name.resize(nul);
    }
    const size_t last = name.find_last_not_of(' ');
    // A name made up of blanks has no last character to find and becomes empty.
    name.resize(last == std::string::npos ? 0 : last + 1);
    header.name.swap(name);
    header.tableId = static_cast<int16_t>(FieldNumber(record, T::kTableIdOffset, T::kTableIdSize, 16));
    header.dataTypeValue = static_cast<int16_t>(FieldNumber(record, T::kDataTypeOffset, T::kDataTypeSize, 16));
    // "ffff" is 65535, which becomes -1 in 16 signed bits, the index for no field list.
    header.fieldListIndex = static_cast<int16_t>(FieldNumber(record, T::kFieldListOffset, T::kFieldListSize, 16));
    header.filterKind = static_cast<int32_t>(FieldNumber(record, T::kFilterKindOffset, 1, 10));
    header.itemKind = static_cast<int32_t>(FieldNumber(record, T::kItemKindOffset, 1, 10));
    return true;
}

std::string FilterRecordExpression(const std::string& record)
{
    return FilterRecordText(record, TaggedFilterRecord::kExpressionOffset);
}

bool BuildFilterRecord(const UserFilterRecordHeader& header, const std::string& expression, std::string& record)
{
    namespace T = TaggedFilterRecord;
    // Two hexadecimal digits hold 0 to 0xFF; the field list index is stored as
    // its 16 bits ("ffff" for -1); the kinds are single digits.
    if (header.tableId < 0 || header.tableId > 0xFF || header.dataTypeValue < 0 || header.dataTypeValue > 0xFF ||
        header.filterKind < 0 || header.filterKind > 9 || header.itemKind < 0 || header.itemKind > 9) {
        return false;
    }
    // record is emptied before expression is appended, so the two must be different strings.
    record.clear();
    record.reserve(T::kHeaderSize + expression.size() + 1);
    AppendFilterRecordTag(record, header.version);
    std::string name = CutFilterText(header.name, T::kNameSize);
    // Padding to exactly 64 bytes keeps the later fields at their offsets.
    name.resize(T::kNameSize, ' ');
    record += name;
    AppendNumber(record, "%02lx", static_cast<unsigned long>(header.tableId), T::kTableIdSize);
    AppendNumber(record, "%02lx", static_cast<unsigned long>(header.dataTypeValue), T::kDataTypeSize);
    // Narrowing to 16 bits first makes -2 come out as "fffe"; widened directly, it would have more
    // digits and the first four would be "ffff".
    AppendNumber(record, "%04lx", static_cast<unsigned long>(static_cast<uint16_t>(header.fieldListIndex)),
                 T::kFieldListSize);
    AppendNumber(record, "%01lu", static_cast<unsigned long>(header.filterKind), 1);
    AppendNumber(record, "%01lu", static_cast<unsigned long>(header.itemKind), 1);
    record += expression;
    record += '\0';
    return true;
}

bool DecodeFilterRecord(const std::string& stored, std::string& current, bool* converted)
{
    if (converted != nullptr) {
        *converted = false;
    }
    try {
        uint16_t version = 0;
        const bool tagged = IsTaggedFilterRecord(stored, &version);
        // Only the forms up to 0x403 are converted; the current forms and any
        // later one are used as they are.
        if (tagged && version > kFilterVersion403) {
            // These records bypass ConvertRecord and its header size test, so the size is tested
            // here.
            if (stored.size() < TaggedFilterRecord::kHeaderSize) {
                LogUnreadableRecord(stored);
                return false;
            }
            current = stored;
            return true;
        }
        if (!ConvertRecord(stored, current)) {
            LogUnreadableRecord(stored);
            return false;
        }
    } catch (const std::bad_alloc&) {
        // ConvertRecord catches its own allocation failures; this covers the plain copy of a
        // current record.
        TkSSLog_Error_S(kUserFilterLogSource, __LINE__, "Memory allocation error", kUserFilterNoMemory);
        return false;
    }
    if (converted != nullptr) {
        *converted = true;
    }
    return true;
}

} // namespace cu
