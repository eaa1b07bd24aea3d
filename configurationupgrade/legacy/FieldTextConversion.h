// Conversion of the text fields of old table records between the ANSI code page
// of the thread and UTF-8. Version-4 table files hold their texts in the ANSI
// code page of the system that wrote them; the library works in UTF-8.
#pragma once

#include <windows.h>

#include <cstddef>

namespace cu {

// Both convert a NUL-terminated text in a field of size bytes in place, from
// or to the ANSI code page of the thread (CP_THREAD_ACP). The last byte of the
// field is forced to NUL first; the result is cut at a character boundary so
// that it fits with its terminator, and the bytes behind the terminator stay
// as they were. 0, or TF_TEXT_CONVERSION (56) when the text does not convert
// or the field has no room at all.
int AnsiToUtf8Field(char* field, size_t size);
int Utf8ToAnsiField(char* field, size_t size);

} // namespace cu
