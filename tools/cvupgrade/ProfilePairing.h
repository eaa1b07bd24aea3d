// The profiles of a new configuration that an upgrade pairs with an old
// profile, in the order the profile-driven stages work on them, read from the
// two cvsync.psf files through the inspector's reader and pairing (on copies).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace tools {

struct PairedProfile {
    int64_t id = 0;
    int64_t dataType = -1;
};

std::vector<PairedProfile> ReadPairedProfiles(const std::wstring& oldDirectory, const std::wstring& oldProfile,
                                              const std::wstring& newDirectory, const std::wstring& newProfile);

// "appointments", "contacts", "tasks", "memos", "e-mail", else "data type N".
std::string DataTypeName(int64_t dataType);

} // namespace tools
} // namespace cu
