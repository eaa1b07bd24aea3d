// Names and paths of the settings storage layout: identifier texts and the
// platform's path-making rule (the splitting of paths into directory and name
// is DirectoryOf and FileNameOf of support/ConfigurationPaths.h). Paths are
// 8-bit (UTF-8) inside the storage layer and limited to the platform's 260
// characters.
#pragma once

#include "configurationupgrade/support/ConfigurationPaths.h"

#include <windows.h>

#include <string>

namespace cu {

// Longest path, in UTF-16 characters without the terminator, that the layout builds.
constexpr size_t kMaxStoragePathChars = MAX_PATH - 1;

// The identifier in registry form, upper-case with braces and dashes (38
// characters), as 8-bit text: "{00000000-0000-0000-C000-000000000046}".
std::string IdentifierText(const GUID& id);
// The letters and digits of an identifier text in order, at most 32 (the 32
// hexadecimal digits of a registry-form text).
std::string IdentifierHexDigits(const std::string& identifierText);

// directory + name + extension by the platform's path-making rule: a backslash
// between directory and name unless the directory is empty or already ends in
// a separator, and a dot before a non-empty extension that lacks one. Answers
// false (out unchanged) when the result would exceed kMaxStoragePathChars.
[[nodiscard]] bool MakeStoragePath(const std::string& directory, const std::string& name, const std::string& extension,
                                   std::string& out);

} // namespace cu
