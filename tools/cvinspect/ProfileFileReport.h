// What a profile storage file (cvsync.psf) holds, read through the library's
// CCVXProfile: the file version as stored, every configuration's header, its
// default profile and every profile with its named fields and file map.
//
// Loading a profile converts a file of an older version to the current one,
// so the file given must be a copy; the version reported is the one the file
// had before, and "converted" tells that the profiles were read through the
// conversion.
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace inspect {

std::string ReadProfileFile(const std::wstring& path, CInspectValue& content, std::vector<std::string>& notes);

// A day number (days since 1 January 1900) as "YYYY-MM-DD".
std::string DayNumberText(uint32_t day);

} // namespace inspect
} // namespace cu
