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
    int64_t largestFile = 0;  // bytes of its largest file
    std::wstring largestName; // that file's name
};

// The memory of the benchmark's process around one UpgradeConfiguration: the
// commit charge and working set right before the call, and the highest of
// each while it ran. The working set is GetProcessMemoryInfo's; the commit
// charge the larger of its PagefileUsage and the private committed address
// space that VirtualQuery shows (the same on Windows; under Wine PagefileUsage
// counts only the pages touched). The highest values are sampled about every
// millisecond by a thread of their own, and taken from the process's peak
// counters when those rose during the call (on Windows the peak counters are
// exact; under Wine the peak commit counter is the current one).
struct BenchMemory {
    uint64_t startCommit = 0;
    uint64_t startWorkingSet = 0;
    uint64_t peakCommit = 0;
    uint64_t peakWorkingSet = 0;
    // The highest commit charge sampled in each stage.
    uint64_t peakCommitOfPhase[kBenchPhaseCount] = {};
    // What the upgrade itself added to the process's commit at its highest.
    uint64_t OwnCommit() const { return peakCommit > startCommit ? peakCommit - startCommit : 0; }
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
    // What each stage wrote (OutputIsItems says in what unit): the bytes it
    // added to the new configuration (its files' growth from the stage's first
    // report to the next stage's, taken at those reports with the clock
    // stopped), the set-up's with the upgrade's working copy of the old
    // cvsync.psf, which it writes too; the profiles and settings stages
    // rewrite records and settings in place, so theirs are items: the profile
    // records saved (one per paired profile) and the handler runs (one per
    // paired profile and side).
    int64_t output[kBenchPhaseCount] = {};
    BenchMemory memory;
    BenchCarried carried;
};

// Whether the stage's output counts items rather than bytes.
bool OutputIsItems(int phase);

// An upgrade whose new configuration lacks what the shape asks for fails
// with the error "not carried:" and the short counts.
BenchResult RunBenchUpgrade(const BenchShape& shape);

// The faster of two results, phase by phase (for repeated runs); the memory
// figures of the run with the higher peak commit.
void KeepFaster(BenchResult& best, const BenchResult& next);

} // namespace cutest
