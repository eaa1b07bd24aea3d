// Probes of the old configuration's files used by the manager's check.
#pragma once

#include <string>

namespace cu {

// The table file at path opens read-only and has a used record count above 0.
bool TableFileHasRecords(const std::wstring& path);

// A profile storage file at path (a temporary copy: opening may convert it)
// has a readable header.
bool ProfileFileHeaderIsReadable(const std::wstring& path);

} // namespace cu
