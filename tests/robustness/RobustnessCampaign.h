// The parent side of the robustness campaign: runs robustnessworker.exe over
// the inputs of a format with a time bound for each input, starts it again
// after an input that crashed it or made it hang, and counts what happened.
#pragma once

#include "tests/robustness/campaign/RobustnessFormats.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cutest {

struct CampaignFigures {
    uint64_t inputs = 0;       // inputs that ran to an end, crashed or hung
    uint64_t crashes = 0;
    uint64_t hangs = 0;
    uint64_t oldChanged = 0;
    uint64_t newLeft = 0;      // a new configuration left behind after a failed upgrade
    uint64_t upgraded = 0;     // inputs whose upgrade succeeded
    uint64_t carriedLost = 0;  // successful upgrades that did not carry the format's carried file as it was
    // Parse and upgrade results and how often each was returned.
    std::map<uint32_t, uint64_t> parseResults;
    std::map<uint32_t, uint64_t> upgradeResults;
    // What went wrong, one line per failing input (with its fixture file).
    std::vector<std::string> failures;
};

struct CampaignRun {
    const RobustnessFormat* format = nullptr;
    uint64_t seed = 1;
    uint64_t first = 0;
    uint64_t count = 0;               // 0: the unmutated input once
    std::vector<std::wstring> replay; // instead of generated inputs: these files
    DWORD inputBoundMs = 60000;       // longest time one input may take
    std::wstring out;                 // failing inputs are kept here
};

CampaignFigures RunCampaign(const CampaignRun& run);

// One line of the campaign's table: format, inputs, crashes, hangs, old
// configurations changed, new configurations left after a failure.
std::string FiguresLine(const std::string& format, const CampaignFigures& figures);

} // namespace cutest
