// One timed upgrade of the benchmark: a fresh stand-in product and old
// configuration of a shape, a raw copy of the old configuration's files (timed:
// the floor), then UpgradeInitialize, UpgradeConfiguration (timed) and
// UpgradeUninitialize through the real configurationupgrade.dll.
//
// The stages are timed by the host progress callback: a stage runs from the
// first report of its code (2000 to 2005) to the first report of a later code,
// the last one to the return of UpgradeConfiguration. What runs before the
// first report of 2000 (the old configuration check, the empty configuration,
// the upgrade description, the handler registry, the main connector) is the
// set-up. A step's own preparation before its first report (copies of old
// files, opening them) therefore counts to the stage before it.
#pragma once

#include "tools/cvbench/BenchConfiguration.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace cutest {

// Set-up, the six stages, in report order.
constexpr int kBenchPhaseCount = 7;
const char* PhaseName(int phase);

// What the upgrade carried into the new configuration, counted after it (not
// timed): proof that every stage did its work.
struct BenchCarried {
    int profilesSaved = 0;       // new profiles that hold the partner Palm Desktop
    int folders = 0;             // file map entries of the first new profile
    int maps = 0;                // maps of the new tables.itb
    int fields = 0;              // fields of the new Palm handheld's first field list
    int filters = 0;             // records of the new FILTERS.CV
    int translatedItems = 0;     // history items of the first history file with a translated id
};

// The files and bytes of a configuration (every file below its directory).
struct BenchTreeSize {
    int64_t bytes = 0;
    int files = 0;
};

struct BenchResult {
    std::string error;                       // "" when the run worked
    HRESULT upgradeResult = S_OK;
    double totalMs = 0;                      // UpgradeConfiguration
    // The floor: CopyFileW of every file of the old configuration into a
    // fresh directory on the same volume, just before the upgrade.
    double copyMs = 0;
    BenchTreeSize oldSize;
    BenchTreeSize newSize;
    double phaseMs[kBenchPhaseCount] = {};   // a stage that never reported has 0
    int reports[kBenchPhaseCount] = {};      // progress reports per stage (set-up: 0)
    BenchCarried carried;
};

// An upgrade whose new configuration lacks what the shape asks for fails
// with the error "not carried:" and the short counts.
BenchResult RunBenchUpgrade(const BenchShape& shape);

// The faster of two results, phase by phase (for repeated runs).
void KeepFaster(BenchResult& best, const BenchResult& next);

} // namespace cutest
