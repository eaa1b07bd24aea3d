// Where an upgrade puts what already was at its new location.
//
// Before it builds the new configuration, UpgradeConfiguration moves an
// existing configuration ({directory}\{profile}.CFG holding the files of one,
// with {directory}\{profile} beside it) aside, beside them, to
//     {directory}\{profile}.before-upgrade-YYYYMMDD-HHMMSS
//     {directory}\{profile}.CFG.before-upgrade-YYYYMMDD-HHMMSS
// (local time of the upgrade; "-2", "-3", ... follow when that name is taken).
// Anything else in the way is refused and left untouched. A file of a
// connector beside the configurations directory that the upgrade changes
// ("...\SyncML Device Connector\Settings.cfg") is set aside the same way,
// beside itself, before the upgrade writes its own.
//
// A failed upgrade puts everything back; a successful one leaves it set
// aside. The upgrade's record, {directory}\{profile}.CFG\UpgradeRecord.txt
// (support/UpgradeRecord.h), lists every path it set aside or replaced with
// where it went ("setaside" and "replaced" lines), the configuration's two
// directories and the connectors' files alike. This header is for hosts too:
// it lists the earlier configurations, so that a host can say where an
// upgrade put them or bring one back.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"

#include <windows.h>

#include <set>
#include <string>

namespace cu {

// Set between the original name and the time stamp.
constexpr wchar_t kSetAsideMarker[] = L".before-upgrade-";

// Whether the set-aside configuration directory path is a complete
// configuration: it holds the files of one, and, when it holds the record of
// the upgrade that made it, that record says the upgrade was completed.
inline bool IsCompleteEarlierConfiguration(const std::wstring& path)
{
    for (const wchar_t* file : {L"\\tables.itb", L"\\cvsync.psf"}) {
        const DWORD attributes = ::GetFileAttributesW((path + file).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            return false;
        }
    }
    const std::wstring record = path + L"\\" + kUpgradeRecordFileName;
    if (::GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    UpgradeRecord read;
    return Succeeded(ReadUpgradeRecord(record, read)) && read.complete;
}

// The full paths of every set-aside {profile}.CFG in directory that is a
// complete configuration (IsCompleteEarlierConfiguration), and of the
// set-aside {profile} beside each (same time stamp). Links are not listed.
inline std::set<std::wstring> ListEarlierConfigurations(const std::wstring& directory, const std::wstring& profile)
{
    std::set<std::wstring> found;
    const std::wstring configuration = profile + L".CFG";
    const std::wstring pattern = directory + L"\\" + configuration + kSetAsideMarker + L"*";
    WIN32_FIND_DATAW entry{};
    UniqueFindHandle search(::FindFirstFileW(pattern.c_str(), &entry));
    if (!search) {
        return found;
    }
    do {
        const std::wstring path = directory + L"\\" + entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsCompleteEarlierConfiguration(path)) {
            continue;
        }
        found.insert(path);
        // Its profile directory, set aside under the same stamp.
        const std::wstring stamp = std::wstring(entry.cFileName).substr(configuration.size());
        const std::wstring profileAside = directory + L"\\" + profile + stamp;
        const DWORD attributes = ::GetFileAttributesW(profileAside.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            found.insert(profileAside);
        }
    } while (::FindNextFileW(search.get(), &entry));
    return found;
}

} // namespace cu
