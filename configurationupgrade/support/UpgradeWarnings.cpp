#include "configurationupgrade/support/UpgradeWarnings.h"

#include <algorithm>
#include <utility>

namespace cu {

namespace {
// The library runs on its host's thread only (one upgrade at a time).
std::vector<std::string> g_warnings;
} // namespace

void NoteUpgradeWarning(const std::string& text) noexcept
{
    try {
        if (std::find(g_warnings.begin(), g_warnings.end(), text) == g_warnings.end()) {
            g_warnings.push_back(text);
        }
    } catch (...) {
        // Out of memory: the allocator has counted the refusal.
    }
}

bool IsUpgradeWarningNoted(const std::string& text) noexcept
{
    return std::find(g_warnings.begin(), g_warnings.end(), text) != g_warnings.end();
}

std::vector<std::string> TakeUpgradeWarnings()
{
    std::vector<std::string> taken;
    taken.swap(g_warnings);
    return taken;
}

void ClearUpgradeWarnings() noexcept { g_warnings.clear(); }

} // namespace cu
