// Text helpers of the stand-in sync engine's INI files: lists, numbers and
// identifiers as they are written there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

// The text without leading and trailing blanks and tabs.
std::string TrimBlanks(const std::string& text);
// Items of a comma-separated list, trimmed; empty items are dropped.
std::vector<std::string> SplitList(const std::string& text);
// A decimal number within [minimum, maximum] and nothing else.
bool ParseNumber(const std::string& text, long minimum, long maximum, long& out);
// A braced identifier text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
bool ParseBracedGuid(const std::string& text, GUID& out);
bool IsNullGuid(const GUID& id);
// A UTF-8 name into a caller's buffer of *length wide characters: cut to
// *length - 1 characters and terminated; *length receives the name's full
// length + 1. A null buffer or length, or a length of 0, writes nothing.
void CopyNameOut(const std::string& name, wchar_t* out, uint32_t* length);

} // namespace cu
