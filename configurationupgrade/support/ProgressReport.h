// Progress reports to the host. The host's callback is kept in the upgrade
// context by the exports and handed from there to each stage, so that no
// stage reaches up for it; the stages send one of the codes below per
// matched profile.
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

// Host progress callback: (code, detail), C calling convention; result ignored.
typedef void(__cdecl UpgradeProgressCallback)(uint32_t code, uint32_t detail);

// Progress codes sent by the stages (detail 0), once per matched profile.
constexpr uint32_t kProgressProfiles = 2000;
constexpr uint32_t kProgressConnectorSettings = 2001;
constexpr uint32_t kProgressSyncPairs = 2002;
constexpr uint32_t kProgressFieldMaps = 2003;
constexpr uint32_t kProgressFilters = 2004;
constexpr uint32_t kProgressHistory = 2005;

// Calls callback with (code, detail) when one is given; always answers 0.
HRESULT ReportProgress(UpgradeProgressCallback* callback, uint32_t code, uint32_t detail);

} // namespace cu
