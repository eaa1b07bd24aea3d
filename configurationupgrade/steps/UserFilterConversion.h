// Conversion of the older stored forms of user filter records and expressions
// to the current form (record version 0x404, expression in the 404 form).
//
// Expression forms:
//   401  "%04d" body length, then items of three groups (code character, text,
//        backspace);
//   402  as 401 with "0000" in front of every item;
//   403  as 402 with twenty "0" after the first four characters of every item;
//   404  as 403 with every ';' replaced by a backspace.
// Characters after the counted body are kept as they are by every conversion.
//
// All functions bound every read by the given text and answer false for a text
// that does not parse (length field not four digits, a result whose length no
// longer fits four digits), with a log line of source unit "UserFilt". A body
// shorter than its length field says is walked to its end (or its NUL).
#pragma once

#include <string>

namespace cu {

[[nodiscard]] bool ConvertExpr401To402(const std::string& expression, std::string& out);
[[nodiscard]] bool ConvertExpr402To403(const std::string& expression, std::string& out);
[[nodiscard]] bool ConvertExpr403To404(const std::string& expression, std::string& out);

// Converts a stored record of the untagged form or of a tagged version up to
// 0x403 (those below 0x401 as 0x401) into a record of version 0x404 (80-byte
// header, expression, NUL). A tagged record of version 0x404 or later is handed
// back unchanged. Every failure of a step answers false (the failing step's
// error line is logged).
[[nodiscard]] bool ConvertRecord(const std::string& record, std::string& converted);

} // namespace cu
