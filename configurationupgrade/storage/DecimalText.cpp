/*
 * Parses the leading decimal number of a settings text into 64 bits, then clamps it to the signed
 * or unsigned 32-bit range.
 */
#include "configurationupgrade/storage/DecimalText.h"

#include <limits>

namespace cu {

namespace {

// The signed value of the leading number, held within +/- 2^33 so that every
// 32-bit conversion below saturates correctly.
int64_t LeadingDecimal(const char* text, size_t length)
{
    constexpr int64_t kLimit = int64_t(1) << 33;
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once value reaches 2^33, further digits are passed over without being added. The last
        // step that counts starts below 2^33, so value stays under 10 * 2^33 and cannot overflow
        // int64_t.
        if (value < kLimit) {
            value = value * 10 + (text[i] - '0');
        }
    }
    return negative ? -value : value;
}

} // namespace

int32_t LeadingDecimalInt32(const char* text, size_t length)
{
    // A null text reads as 0 whatever length says.
    const int64_t value = text == nullptr ? 0 : LeadingDecimal(text, length);
    // For "9999999999" the parser returns 9999999999, which becomes 2147483647 here.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t LeadingDecimalInt32(const std::string& text) { return LeadingDecimalInt32(text.data(), text.size()); }

uint32_t LeadingDecimalUInt32(const char* text, size_t length)
{
    const int64_t value = text == nullptr ? 0 : LeadingDecimal(text, length);
    // Without this test the cast would turn "-5" into 4294967291.
    if (value < 0) return 0;
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

uint32_t LeadingDecimalUInt32(const std::string& text) { return LeadingDecimalUInt32(text.data(), text.size()); }

} // namespace cu
