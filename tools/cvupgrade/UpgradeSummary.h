// What an upgrade carried into the new configuration, counted from the
// inspection documents of the old and the new configuration and their diff
// (the inspector's readers), for cvupgrade's closing summary and its report.
#pragma once

#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/cvinspect/CInspectValue.h"
#include "tools/cvupgrade/ProfilePairing.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace tools {

// A directory that a connector keeps beside the new configurations directory
// (SyncML, Windows Mobile), as the new configuration holds it and as the
// upgrade's record names what the upgrade did in it.
struct ConnectorDirectorySummary {
    std::string directory;
    int64_t files = 0;             // files in it (its device directories included)
    int64_t values = 0;            // entries of its INI files
    bool recorded = false;         // the record of the upgrade was read
    bool createdByUpgrade = false; // the upgrade made the directory
    int64_t filesCreated = 0;      // files (and directories) the upgrade made in it
    int64_t filesReplaced = 0;     // files it changed, their earlier bytes set aside
};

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
    std::vector<ConnectorDirectorySummary> connectorDirectories;
};

// record: the upgrade's record (UpgradeRecord.h), or null when there is none;
// then every connector directory of the new configuration is listed.
UpgradeSummary SummarizeUpgrade(const inspect::CInspectValue& newDocument, const inspect::CInspectValue& diff,
                                const UpgradeRecord* record);

// What stood at the new location and where the upgrade put it: the record's
// set-aside entries (an earlier configuration) and replaced entries (an
// earlier file of a connector directory and its copy), in the record's order.
struct SetAsidePath {
    std::wstring path;
    std::wstring aside;
};
std::vector<SetAsidePath> RecordedSetAside(const UpgradeRecord& record);

// "summary: ..." lines, one per count.
std::string SummaryText(const UpgradeSummary& summary);

nlohmann::ordered_json SummaryJson(const UpgradeSummary& summary);

} // namespace tools
} // namespace cu
