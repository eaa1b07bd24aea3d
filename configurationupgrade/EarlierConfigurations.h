// Where an upgrade puts a configuration that already was at its new location.
//
// Before it builds the new configuration, UpgradeConfiguration moves an
// existing {directory}\{profile} and {directory}\{profile}.CFG aside, beside
// them, to
//     {directory}\{profile}.before-upgrade-YYYYMMDD-HHMMSS
//     {directory}\{profile}.CFG.before-upgrade-YYYYMMDD-HHMMSS
// (local time of the upgrade; "-2", "-3", ... follow when that name is taken).
// A failed upgrade puts them back; a successful one leaves them there. This
// header is for hosts too: it lists what lies aside, so that a host can say
// where an upgrade put the earlier configuration.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <set>
#include <string>

namespace cu {

// Set between the original name and the time stamp.
constexpr wchar_t kSetAsideMarker[] = L".before-upgrade-";

// The full paths of every set-aside {profile} and {profile}.CFG in directory.
inline std::set<std::wstring> ListEarlierConfigurations(const std::wstring& directory, const std::wstring& profile)
{
    std::set<std::wstring> found;
    for (const std::wstring& name : {profile, profile + L".CFG"}) {
        const std::wstring pattern = directory + L"\\" + name + kSetAsideMarker + L"*";
        WIN32_FIND_DATAW entry{};
        UniqueFindHandle search(::FindFirstFileW(pattern.c_str(), &entry));
        if (!search) {
            continue;
        }
        do {
            found.insert(directory + L"\\" + entry.cFileName);
        } while (::FindNextFileW(search.get(), &entry));
    }
    return found;
}

} // namespace cu
