// What a user filter file (FILTERS.CV) holds: every filter record, decoded
// through the library's filter code (CCVUserFilterObj and the record codec)
// over a read-only access to the file.
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <string>
#include <vector>

namespace cu {
namespace inspect {

// Reads the filter file at path into the members of content: "recordNumbers"
// and "filters". A record that does not decode carries an "error" member and
// a line in notes. Answers "" when the file was read, else why it was not.
std::string ReadFilterFile(const std::wstring& path, CInspectValue& content, std::vector<std::string>& notes);

} // namespace inspect
} // namespace cu
