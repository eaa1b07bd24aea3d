// What an upgrade carried into the new configuration, counted from the
// inspection documents of the old and the new configuration and their diff
// (the inspector's readers), for cvupgrade's closing summary and its report.
#pragma once

#include "tools/cvinspect/CInspectValue.h"
#include "tools/cvupgrade/ProfilePairing.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace tools {

struct UpgradeSummary {
    std::vector<PairedProfile> paired;     // new profiles paired with an old one
    std::vector<PairedProfile> notPaired;  // new profiles without an old one
    int64_t droppedOldProfiles = 0;        // old profiles that no new profile took up
    int64_t settingsStorages = 0;          // connector settings storages of the new configuration
    int64_t settingsValues = 0;            // values in them
    int64_t folders = 0;                   // entries of the new profiles' file maps (both sides)
    int64_t fieldMaps = 0;                 // maps of the new tables.itb
    int64_t filters = 0;                   // filters of the new FILTERS.CV
    int64_t historyFiles = 0;              // history files of the new profile directory
    int64_t historyEntries = 0;            // of them entered in its cvlink.upg (the new version reads those)
    std::vector<std::string> problems;     // what the inspector could not read of the new configuration
};

UpgradeSummary SummarizeUpgrade(const inspect::CInspectValue& newDocument, const inspect::CInspectValue& diff);

// "summary: ..." lines, one per count.
std::string SummaryText(const UpgradeSummary& summary);

nlohmann::ordered_json SummaryJson(const UpgradeSummary& summary);

} // namespace tools
} // namespace cu
