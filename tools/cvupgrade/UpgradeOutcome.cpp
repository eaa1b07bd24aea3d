/*
 * Turns a finished upgrade into the lines a host prints and the JSON report it saves.
 * DescribeUpgrade reads the upgrade's record, inspects both locations, compares them and
 * summarizes the result, collecting warnings on the way. UpgradeReport then joins that outcome
 * with the request, the result code and its cause. For a failure, or a run that was no upgrade,
 * the outcome holds just the new configuration's path, and its other parts stay null or empty in
 * the report.
 */
#include "tools/cvupgrade/UpgradeOutcome.h"

#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/cvinspect/CConfigurationDiff.h"
#include "tools/cvinspect/CConfigurationInspector.h"
#include "tools/cvinspect/DocumentRendering.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/toolsupport/ProductRegistration.h"
#include "tools/toolsupport/ToolCommandLine.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace cu {
namespace tools {

namespace {

using inspect::CInspectValue;

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

// The first call returns the length with the terminating null, the second without it: for C:\new
// that is 7, then 6, and the string is cut to 6. A second result of 7 or more means the path no
// longer fits (the current directory may have changed), and the path is returned as given.
std::wstring Absolute(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    full.resize(written < n ? written : 0);
    return full.empty() ? path : full;
}

// The inspection of a location; an empty object when nothing could be inspected.
CInspectValue Inspect(const std::wstring& directory, const std::wstring& profile)
{
    CInspectValue document;
    inspect::CConfigurationInspector inspector(directory, profile);
    // Whatever a failed inspection had filled in is dropped, so that the comparison and the
    // summary find no members instead of half a document.
    if (inspector.Inspect(document) != 0)
        document = CInspectValue::Object();
    return document;
}

} // namespace

// The cast gives a failure code, negative as an HRESULT, its eight hex digits: E_FAIL becomes
// 0x80004005. That is 10 characters and a null, within the 16.
std::string ResultCodeText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

UpgradeOutcome DescribeUpgrade(const UpgradeRequest& request, HRESULT hr)
{
    UpgradeOutcome outcome;
    outcome.newConfiguration = Absolute(
        ConfigurationLocation(request.newDirectory.c_str(), request.newProfile.c_str()).ConfigurationDirectory());
    // The path above is set before this return, so a failed run can still name its new
    // configuration.
    if (!request.upgrade || FAILED(hr)) {
        return outcome;
    }
    // A successful upgrade always leaves its record in the new configuration.
    UpgradeRecord record;
    const std::wstring recordFile = UpgradeRecordPath(request.newDirectory, request.newProfile);
    // An unreadable record does not make the upgrade a failure. It becomes a warning, and the
    // summary is given a null record, not a partly filled one.
    const HRESULT read = ReadUpgradeRecord(recordFile, record);
    const bool recorded = SUCCEEDED(read);
    std::vector<std::string> warnings;
    if (recorded) {
        outcome.record = Utf8(Absolute(recordFile));
        for (const SetAsidePath& moved : RecordedSetAside(record)) {
            outcome.lines.push_back("set aside: " + EscapeLineText(Utf8(moved.aside)));
            outcome.setAside.push_back({{"path", Utf8(moved.path)}, {"aside", Utf8(moved.aside)}});
        }
        warnings = record.Warnings();
    } else {
        warnings.push_back("the record of the upgrade " + Utf8(Absolute(recordFile)) +
                           " cannot be read: " + inspect::ResultMessage(read) +
                           "; what was set aside and the upgrade's own warnings are not shown");
    }

    const CInspectValue oldDocument = Inspect(request.oldDirectory, request.oldProfile);
    const CInspectValue newDocument = Inspect(request.newDirectory, request.newProfile);
    inspect::CConfigurationDiff diff(oldDocument, newDocument);
    const CInspectValue diffDocument = diff.Build(true);
    // The old document goes into the diff first and the new one second; the summary relies on that
    // to tell paired profiles from dropped ones.
    const UpgradeSummary summary = SummarizeUpgrade(newDocument, diffDocument, recorded ? &record : nullptr);
    std::istringstream summaryLines(SummaryText(summary));
    for (std::string line; std::getline(summaryLines, line);) {
        outcome.lines.push_back(line);
    }
    outcome.lines.push_back("new configuration: " + EscapeLineText(Utf8(outcome.newConfiguration)));

    const std::string unknownMain = UnknownMainConnectorWarning(request);
    if (!unknownMain.empty())
        warnings.push_back(unknownMain);
    // Counted from the diff, not from the record, so this is noticed even when the record cannot
    // be read.
    if (summary.paired.empty()) {
        warnings.push_back("the upgrade succeeded but carried no profile: no new profile has an old profile of its "
                           "data type");
        outcome.nothingCarried = true;
    }
    // Warnings are held back until here so that they follow all other lines. The lines carry them
    // escaped; the report takes the raw text, since JSON does its own escaping.
    for (const std::string& warning : warnings) {
        outcome.lines.push_back("warning: " + EscapeLineText(warning));
        outcome.warnings.push_back(warning);
    }
    outcome.summary = SummaryJson(summary);
    outcome.diff = inspect::ToJson(diffDocument);
    return outcome;
}

// header.request must not be null. The outcome is taken by value and its parts are moved out. The
// members appear in the file in the order they are assigned here.
nlohmann::ordered_json UpgradeReport(const ReportHeader& header, UpgradeOutcome outcome)
{
    const UpgradeRequest& request = *header.request;
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["tool"] = header.tool;
    document["version"] = ToolVersion();
    document["command"] = header.command;
    document["product"] = GuidText(request.product);
    document["old"] = {{"directory", Utf8(request.oldDirectory)}, {"profile", Utf8(request.oldProfile)}};
    if (request.upgrade) {
        // The directories are given as the request has them, the configuration directory as a full
        // path.
        document["new"] = {{"directory", Utf8(request.newDirectory)},
                           {"profile", Utf8(request.newProfile)},
                           {"configurationDirectory", Utf8(outcome.newConfiguration)}};
    } else {
        // Without an upgrade the same keys are there with empty strings, so a reader finds one
        // shape in both cases.
        document["new"] = {{"directory", ""}, {"profile", ""}, {"configurationDirectory", ""}};
    }
    document["result"] = {
        {"code", ResultCodeText(header.result)}, {"meaning", DescribeResult(header.result)}, {"cause", header.cause}};
    // A pointer, so that an exit status of 0 differs from having none.
    if (header.exitStatus != nullptr)
        document["exitStatus"] = *header.exitStatus;
    document["log"] = Utf8(header.log);
    document["summary"] = std::move(outcome.summary);
    document["diff"] = std::move(outcome.diff);
    document["record"] = std::move(outcome.record);
    document["setAside"] = std::move(outcome.setAside);
    document["warnings"] = std::move(outcome.warnings);
    return document;
}

} // namespace tools
} // namespace cu
