// Names of the folder area files of a connector directory, shared by the copy
// into the new configuration and the working copies of the old one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace cu {

// The directory of a connector under a configuration directory: the 32
// hexadecimal digits of its identifier's registry form.
std::wstring ConnectorDirectoryName(const GUID& id);

// The names (without directory) of the files of directory that match
// "fldarea_*"; none when the directory does not exist.
std::vector<std::wstring> ListFolderAreaFiles(const std::wstring& directory);

// Whether path names an existing file (not a directory).
bool IsExistingFile(const std::wstring& path);

} // namespace cu
