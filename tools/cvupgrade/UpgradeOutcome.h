// What a host says of one upgrade once the library has answered, the same in
// cvupgrade and in the installer's custom action: after a success, where what
// stood at the new location went and the warnings (from the upgrade's record,
// support/UpgradeRecord.h), the summary of the new configuration and the diff
// (the inspector's readers); and the report that holds all of it with the
// result and its cause.
#pragma once

#include "tools/cvupgrade/FailureCauses.h"
#include "tools/cvupgrade/UpgradeSummary.h"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <string>
#include <vector>

namespace cu {
namespace tools {

// "0x80043B21"
std::string ResultCodeText(HRESULT hr);

struct UpgradeOutcome {
    // The lines of a success, in order, each escaped and without its LF:
    // "set aside: PATH", "summary: ...", "new configuration: PATH", "warning: TEXT".
    std::vector<std::string> lines;
    // The upgrade succeeded but no new profile took up an old one.
    bool nothingCarried = false;
    std::wstring newConfiguration; // the full path of {new}\{profile}.CFG
    // For the report: null (a failure), or what the lines say.
    nlohmann::ordered_json summary, diff, record;
    nlohmann::ordered_json setAside = nlohmann::ordered_json::array();
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
};

// What an upgrade of request that answered hr did; the lines and the report's
// parts are empty or null when it failed.
UpgradeOutcome DescribeUpgrade(const UpgradeRequest& request, HRESULT hr);

// The report of a run (README.md, "The host program"): tool ("cvupgrade",
// "cvmsiaction"), the arguments as given, the result and its cause, the log,
// and the outcome; exitStatus is left out when it is null.
struct ReportHeader {
    std::string tool;
    std::string command;
    const UpgradeRequest* request = nullptr;
    HRESULT result = S_OK;
    std::string cause;
    std::wstring log;
    const int* exitStatus = nullptr;
};
nlohmann::ordered_json UpgradeReport(const ReportHeader& header, UpgradeOutcome outcome);

} // namespace tools
} // namespace cu
