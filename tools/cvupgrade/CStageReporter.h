// The host's progress callback: one line per stage and profile
//     stage: 2003 field maps, profile 112 (tasks) 3 of 4
// and the sync engine's own progress as "progress: N". The library reports
// a stage's code once for every new profile that it paired with an old one,
// in order; the reporter reads that pairing (ReadPairedProfiles) at the first
// stage report, when the new configuration exists, and names the profiles
// from it. Where the pairing cannot be read the line is "stage: 2003 field maps".
#pragma once

#include "tools/cvupgrade/ProfilePairing.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cu {
namespace tools {

class CStageReporter {
public:
    CStageReporter(std::wstring oldDirectory, std::wstring oldProfile, std::wstring newDirectory,
                   std::wstring newProfile);
    ~CStageReporter();
    CStageReporter(const CStageReporter&) = delete;
    CStageReporter& operator=(const CStageReporter&) = delete;

    // The callback to hand to SetUpgradeProgress; it reports to the reporter
    // that was made last and still lives.
    static void __cdecl OnProgress(uint32_t code, uint32_t detail);

    // The name of a stage code (2000 to 2005), or nullptr.
    static const char* StageName(uint32_t code);

private:
    std::string Line(uint32_t code);

    std::wstring oldDirectory_, oldProfile_, newDirectory_, newProfile_;
    bool pairingRead_ = false;
    std::vector<PairedProfile> paired_;
    std::map<uint32_t, size_t> reports_;
    CStageReporter* previous_ = nullptr;
};

} // namespace tools
} // namespace cu
