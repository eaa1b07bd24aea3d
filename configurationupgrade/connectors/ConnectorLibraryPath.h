// Where a connector library named by the upgrade description lies. The name is
// relative to the product directory and must stay inside it: an absolute name
// (drive, UNC or rooted), a name with a stream or device colon, or one that
// climbs out of the directory (through "..", also once the platform has
// normalised it) is refused, so that a description can never make the library
// load code from elsewhere.
#pragma once

#include <string>

namespace cu {

// true with the full path of the library in path; false when the name is
// refused or the product directory is unknown (empty).
[[nodiscard]] bool ResolveConnectorLibraryPath(const std::wstring& productDirectory, const std::wstring& libraryName,
                                               std::wstring& path);

} // namespace cu
