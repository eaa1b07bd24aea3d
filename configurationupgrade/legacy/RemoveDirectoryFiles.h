// Removal of the files of a directory, used for the temporary directories of
// the upgrade stages and for the roll-back of a new configuration.
#pragma once

namespace cu {

constexpr long kRemoveDirectoryNoMemory = 7004;
constexpr long kRemoveDirectoryFileNotDeleted = 7015;
constexpr long kRemoveDirectoryNotRemoved = 7016;
constexpr long kRemoveDirectoryNoPath = 7017;

// Deletes every entry of directory (UTF-8) that matches pattern and is not a
// directory, then, when removeDirectory is set, the directory itself.
// Subdirectories are left alone. 0 when everything succeeded; 7015 when a file
// could not be deleted; 7016 when only the directory could not be removed;
// 7017, with nothing touched, for an empty directory text (whose pattern would
// name the root of the current drive).
long RemoveDirectoryFiles(const char* directory, const char* pattern, bool removeDirectory);

} // namespace cu
