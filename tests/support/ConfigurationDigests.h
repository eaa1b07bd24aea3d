// Digests of a configuration tree, for tests that compare what two upgrades
// wrote: every file by its relative path ("dir/file", directories as "dir/"),
// a compound file expanded into its storages and streams ("file:/storage/stream")
// and compared by the streams' contents (read with the tests' own compound file
// reader), never by its bytes, which may differ in unused sectors and in the
// order of directory entries. Children are taken in name order. The one value
// that legitimately varies between runs is normalised: the date range of a
// profile record (the day numbers at offsets 583 and 587 of the "100", "110",
// ... streams), which a loaded profile computes from today's date.
#pragma once

#include <map>
#include <string>

namespace cutest {

using Digests = std::map<std::string, std::string>;

Digests DigestTree(const std::wstring& root);

} // namespace cutest
