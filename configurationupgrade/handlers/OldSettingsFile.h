// Settings files that old connector versions kept in the old profile
// directory, beside or instead of their settings storage.
#pragma once

#include <windows.h>

#include <string>

namespace cu {

// The old profile directory followed by a relative path. The directory
// normally ends with a separator; one is inserted when it does not, so that the
// path still names a file of the old configuration.
std::wstring OldProfileFilePath(const std::wstring& directory, const std::wstring& relative);

// Whether path names an existing file (not a directory, nor a link, which is
// not read).
bool OldSettingsFileExists(const std::wstring& path);

// Reads section/key of an 8-bit INI file as the 8-bit services do: the value
// in the thread's ANSI code page, at most maxChars characters, "" when the
// file or the key is missing (or the file is a link).
std::string ReadOldIniString(const std::wstring& path, const char* section, const char* key, DWORD maxChars);

} // namespace cu
