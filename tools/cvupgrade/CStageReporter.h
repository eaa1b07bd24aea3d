// The host's progress callback: one line per stage and profile
//     stage: 2003 field maps, profile 112 (tasks) 3 of 4
// and the sync engine's own progress as "progress: N". The library reports
// a stage's code once for every new profile that it paired with an old one,
// in order; the reporter reads that pairing (ReadPairedProfiles) at the first
// stage report, when the new configuration exists, and names the profiles
// from it. Where the pairing cannot be read the line is "stage: 2003 field maps".
// The lines go to standard output, or to a sink that the host gives (with
// where the report stands, for a progress bar).
#pragma once

#include "tools/cvupgrade/ProfilePairing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cu {
namespace tools {

// One report of the library: a stage's code (2000 to 2005) with the place of
// its profile among the paired ones (index from 0; count 0 when the pairing is
// not known), or the sync engine's own progress value.
struct StageReport {
    uint32_t code = 0;
    bool stage = false;
    size_t index = 0;
    size_t count = 0;
};

class CStageReporter {
public:
    // Receives each line with its LF.
    typedef std::function<void(const std::string& line, const StageReport& report)> LineSink;

    CStageReporter(std::wstring oldDirectory, std::wstring oldProfile, std::wstring newDirectory,
                   std::wstring newProfile, LineSink sink = LineSink());
    ~CStageReporter();
    CStageReporter(const CStageReporter&) = delete;
    CStageReporter& operator=(const CStageReporter&) = delete;

    // The callback to hand to SetUpgradeProgress; it reports to the reporter
    // that was made last and still lives.
    static void __cdecl OnProgress(uint32_t code, uint32_t detail);

    // The name of a stage code (2000 to 2005), or nullptr.
    static const char* StageName(uint32_t code);

private:
    std::string Line(uint32_t code, StageReport& report);

    std::wstring oldDirectory_, oldProfile_, newDirectory_, newProfile_;
    bool pairingRead_ = false;
    std::vector<PairedProfile> paired_;
    std::map<uint32_t, size_t> reports_;
    LineSink sink_;
    CStageReporter* previous_ = nullptr;
};

} // namespace tools
} // namespace cu
