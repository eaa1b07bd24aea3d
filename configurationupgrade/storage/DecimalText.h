// Decimal numbers read from settings texts: optional blanks, an optional sign,
// then the leading digits; reading stops at the first other byte and a text
// without digits gives 0. Values beyond the result type saturate, so a corrupt
// text never overflows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cu {

int32_t LeadingDecimalInt32(const char* text, size_t length);
int32_t LeadingDecimalInt32(const std::string& text);
// Negative values give 0.
uint32_t LeadingDecimalUInt32(const char* text, size_t length);
uint32_t LeadingDecimalUInt32(const std::string& text);

} // namespace cu
