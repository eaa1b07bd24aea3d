// File services shared by the legacy-format code and the upgrade manager.
#pragma once

#include <windows.h>

namespace cu {

// Empties directory (UTF-8) recursively, clearing read-only marks where needed;
// the directory itself stays. Entries that cannot be removed are logged and
// left. Always answers 0.
[[nodiscard]] long DeleteTree(const char* directory);

// Attributes of the file path (UTF-8): 0 and *attributes, or 7000 when they
// cannot be read.
[[nodiscard]] long GetFileAttributesUtf8(const char* path, DWORD* attributes);

} // namespace cu
