// cvupgrade: a console host of configurationupgrade.dll. Loads the DLL from its
// own directory and drives the five exports in the host's calling order:
// UpgradeInitialize, SetUpgradeProgress, ParseOldConfiguration or
// UpgradeConfiguration, UpgradeUninitialize. Output is one fact per line
// (UTF-8, LF line ends); README.md lists the lines and the exit statuses.
#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/cvinspect/CConfigurationDiff.h"
#include "tools/cvinspect/CConfigurationInspector.h"
#include "tools/cvinspect/DocumentRendering.h"
#include "tools/cvupgrade/CStageReporter.h"
#include "tools/cvupgrade/CTraceOptionsForRun.h"
#include "tools/cvupgrade/CUpgradeLibrary.h"
#include "tools/cvupgrade/FailureCauses.h"
#include "tools/cvupgrade/ReportFile.h"
#include "tools/cvupgrade/UpgradeSummary.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace cu::tools;
using cu::inspect::CInspectValue;

// Exit statuses (README.md, "The host program").
constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNothingCarried = 3;
constexpr int kExitReportNotWritten = 4;

constexpr uint32_t kUserNameCapacity = 1024;

const char kShortUsage[] =
    "usage: cvupgrade parse   --product {GUID} --old DIR --old-profile NAME [options]\n"
    "       cvupgrade upgrade --product {GUID} --old DIR --old-profile NAME --new DIR --new-profile NAME\n"
    "                         [--report FILE] [options]\n"
    "       cvupgrade --help | --version\n";

const char kFooter[] = "Output, one fact per line:\n"
                       "  stage: 2000 profiles, profile 110 (appointments) 1 of 4\n"
                       "                              a stage (2000 to 2005) starts work on a profile\n"
                       "  progress: N                 the sync engine's own progress\n"
                       "  connector: {GUID}           (parse) the new connector of the old main connector\n"
                       "  user: NAME                  (parse) the user name stored for it\n"
                       "  summary: ...                (upgrade) what the new configuration holds\n"
                       "  set aside: PATH             (upgrade) where what was at the new location went\n"
                       "  new configuration: PATH     (upgrade) the new configuration directory\n"
                       "  warning: ...                (upgrade) something the run skipped or did that you\n"
                       "                              should know although it succeeded\n"
                       "  log: PATH                   where the library's log goes\n"
                       "  result: 0x........ meaning  the result of the operation\n"
                       "Exit status: 0 success; 1 the operation failed; 2 usage error; 3 the upgrade\n"
                       "succeeded but carried no profile; 4 it succeeded but the report could not be\n"
                       "written.\n";

struct Options {
    std::string command;
    std::string product;
    std::string oldDirectory, oldProfile, newDirectory, newProfile;
    std::string report;
    uint16_t language = 1033;
    std::vector<uint32_t> components;
    bool log = false;
};

std::wstring Wide(const std::string& text) { return cu::Utf8ToWide(text); }
std::string Utf8(const std::wstring& text) { return cu::WideToUtf8(text); }
// A text of an argument or an old file for one line of output.
std::string Line(const std::string& text) { return cu::EscapeLineText(text); }
std::string Line(const std::wstring& text) { return cu::EscapeLineText(Utf8(text)); }

std::wstring Absolute(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    full.resize(written < n ? written : 0);
    return full.empty() ? path : full;
}

std::string HexCode(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string VersionText()
{
    const std::wstring dll = ProgramDirectory() + L"\\configurationupgrade.dll";
    const std::string version = FileVersionOf(dll);
    return "cvupgrade " + ToolVersion() + "\nconfigurationupgrade.dll " +
           (version.empty() ? std::string("(no version resource found beside the program)") : version) + "\n";
}

// The command line into options; -1 to go on, else the exit status.
int ParseArguments(const std::vector<std::string>& arguments, Options& options)
{
    CLI::App app{"Converts an old configuration through configurationupgrade.dll (beside this program).",
                 "cvupgrade"};
    app.set_version_flag("--version", VersionText());
    app.require_subcommand(1);
    app.footer(kFooter);
    const auto common = [&options](CLI::App* command) {
        command->add_option("--product", options.product, "the product's identifier, braced")->required();
        command->add_option("--old", options.oldDirectory, "the old configuration's directory")->required();
        command->add_option("--old-profile", options.oldProfile, "the old configuration's profile name")->required();
        command->add_option("--language", options.language, "Windows language identifier (default 1033)")
            ->check(CLI::Range(1, 0xFFFF));
        command->add_option("--components", options.components, "component identifiers (default 0)")
            ->delimiter(',');
        command->add_flag("--log", options.log, "switch the library's built-in log on for this run");
    };
    CLI::App* parse = app.add_subcommand(
        "parse", "print the new connector of the old configuration's main connector and its user name");
    common(parse);
    CLI::App* upgrade = app.add_subcommand(
        "upgrade", "convert {old}\\{old-profile}.CFG into a new configuration {new}\\{new-profile}.CFG");
    common(upgrade);
    upgrade->add_option("--new", options.newDirectory, "the new configuration's directory")->required();
    upgrade->add_option("--new-profile", options.newProfile, "the new configuration's profile name")->required();
    upgrade->add_option("--report", options.report, "write the summary and the diff as JSON to FILE");
    // What a command does not take is named below, in the order given.
    parse->allow_extras();
    upgrade->allow_extras();
    const int status = ParseCommandLine(app, arguments, kShortUsage, VersionText());
    if (status >= 0) return status;
    CLI::App* command = parse->parsed() ? parse : upgrade;
    options.command = command->get_name();
    const std::vector<std::string> extras = command->remaining();
    if (!extras.empty()) {
        const std::string& extra = extras.front();
        const CLI::App* other = command == parse ? upgrade : parse;
        std::string message = options.command + " does not take " + extra;
        if (extra.compare(0, 1, "-") != 0) {
            message = options.command + ": unexpected argument '" + extra + "'";
        } else if (other->get_option_no_throw(extra.substr(0, extra.find('='))) != nullptr) {
            message += " (an option of " + other->get_name() + ")";
        } else {
            message = options.command + ": unknown option " + extra;
        }
        return UsageError("cvupgrade", message, kShortUsage);
    }
    if (options.components.empty()) options.components.push_back(0);
    return -1;
}

// The inspection of a location; an empty object when nothing could be inspected.
CInspectValue Inspect(const std::wstring& directory, const std::wstring& profile)
{
    CInspectValue document;
    cu::inspect::CConfigurationInspector inspector(directory, profile);
    if (inspector.Inspect(document) != 0) document = CInspectValue::Object();
    return document;
}

// What CallLibrary found out.
struct LibraryRun {
    HRESULT hr = S_OK;
    FailedCall call = FailedCall::Operation;
    // The earlier configurations listed before and after the upgrade, for a
    // library that keeps no record of the upgrade.
    std::set<std::wstring> earlierBefore, earlierAfter;
};

// The exports in the host's calling order; the result of the operation (or
// of UpgradeInitialize when that failed). parse prints what it found.
LibraryRun CallLibrary(const CUpgradeLibrary& library, const Options& options, const UpgradeRequest& request)
{
    LibraryRun run;
    CStageReporter reporter(request.oldDirectory, request.oldProfile, request.newDirectory, request.newProfile);
    HRESULT hr = library.initialize(&request.product, static_cast<uint32_t>(options.components.size()),
                                    options.components.data(), options.language);
    if (FAILED(hr)) {
        run.call = FailedCall::Initialize;
    } else {
        library.setProgress(&CStageReporter::OnProgress);
        if (request.upgrade) {
            run.earlierBefore = cu::ListEarlierConfigurations(request.newDirectory, request.newProfile);
            hr = library.upgrade(request.oldDirectory.c_str(), request.oldProfile.c_str(), request.newDirectory.c_str(),
                                 request.newProfile.c_str());
            run.earlierAfter = cu::ListEarlierConfigurations(request.newDirectory, request.newProfile);
        } else {
            GUID connector{};
            std::vector<wchar_t> user(kUserNameCapacity, L'\0');
            uint32_t length = kUserNameCapacity;
            hr = library.parse(request.oldDirectory.c_str(), request.oldProfile.c_str(), &connector, user.data(),
                               &length);
            if (hr == cu::CU_E_BUFFER_TOO_SMALL) {
                user.assign(length, L'\0');
                hr = library.parse(request.oldDirectory.c_str(), request.oldProfile.c_str(), &connector, user.data(),
                                   &length);
            }
            if (SUCCEEDED(hr)) {
                WriteOut("connector: " + GuidText(connector) + "\n");
                if (user[0] != L'\0')
                    WriteOut("user: " + Line(std::wstring(user.data())) + "\n");
            }
        }
    }
    library.uninitialize();
    run.hr = hr;
    return run;
}

// Where what stood at the new location went: from the upgrade's record, else
// (a library that keeps none) the earlier configurations that the upgrade added.
std::vector<SetAsidePath> SetAsidePaths(const cu::UpgradeRecord* record, const LibraryRun& run)
{
    if (record != nullptr) {
        return RecordedSetAside(*record);
    }
    std::vector<SetAsidePath> moved;
    for (const std::wstring& aside : run.earlierAfter) {
        if (run.earlierBefore.count(aside) == 0)
            moved.push_back({std::wstring(), aside});
    }
    return moved;
}

int Run(const Options& options)
{
    UpgradeRequest request;
    if (FAILED(::CLSIDFromString(const_cast<wchar_t*>(Wide(options.product).c_str()), &request.product))) {
        return UsageError("cvupgrade", "--product " + Line(options.product) + ": not a braced GUID", kShortUsage);
    }
    request.upgrade = options.command == "upgrade";
    request.oldDirectory = Wide(options.oldDirectory);
    request.oldProfile = Wide(options.oldProfile);
    request.newDirectory = Wide(options.newDirectory);
    request.newProfile = Wide(options.newProfile);
    const std::wstring reportPath = Wide(options.report);
    // The report never goes where the run reads or writes, and never over a
    // file that is not a report: refused before anything runs.
    if (!options.report.empty()) {
        const std::string problem =
            ReportPathProblem(reportPath, ConfigurationPaths(request.oldDirectory, request.oldProfile,
                                                             request.upgrade ? &request.newDirectory : nullptr,
                                                             request.upgrade ? &request.newProfile : nullptr));
        if (!problem.empty()) {
            return UsageError("cvupgrade", "--report " + Line(options.report) + ": " + Line(problem), kShortUsage);
        }
    }
    const std::wstring host = ProgramDirectory();

    CUpgradeLibrary library;
    const std::wstring dllPath = host + L"\\configurationupgrade.dll";
    const DWORD loadError = library.Load(dllPath);
    if (loadError != 0) {
        const HRESULT hr = static_cast<HRESULT>(0x80070000UL | (loadError & 0xFFFFUL));
        WriteError("cvupgrade: " + Line(dllPath) +
                   " cannot be loaded: " + Line(ExplainFailure(hr, request, FailedCall::Initialize)) + "\n");
        WriteOut("result: " + HexCode(hr) + " " + cu::DescribeResult(hr) + "\n");
        return kExitFailed;
    }
    const LogFiles logFiles = FindLogFiles(library.module(), host);
    uint32_t stopped = 0;
    if (CTraceOptionsForRun::RestoreAfterStoppedRun(logFiles.options, &stopped)) {
        WriteError("cvupgrade: " + Line(logFiles.options) +
                   " was left with the log switched on by cvupgrade --log "
                   "(process " +
                   std::to_string(stopped) +
                   "), which was stopped before it ended: it is put back as "
                   "it was before that run\n");
    }
    std::unique_ptr<CTraceOptionsForRun> trace;
    bool logOn = false;
    if (options.log) {
        trace.reset(new CTraceOptionsForRun(logFiles.options));
        switch (trace->Enable()) {
        case CTraceOptionsForRun::Outcome::Enabled:
            logOn = true;
            break;
        case CTraceOptionsForRun::Outcome::OnForOther:
            logOn = true;
            WriteError("cvupgrade: the log is switched on by another cvupgrade --log that is still running; it "
                       "puts the options back when it ends\n");
            break;
        case CTraceOptionsForRun::Outcome::NotWritten:
            WriteError("cvupgrade: " + Line(logFiles.options) + " cannot be written: the log stays as it is\n");
            break;
        }
    }

    const LibraryRun run = CallLibrary(library, options, request);
    const HRESULT hr = run.hr;

    int status = SUCCEEDED(hr) ? kExitSuccess : kExitFailed;
    const std::string cause = FAILED(hr) ? ExplainFailure(hr, request, run.call) : std::string();
    if (!cause.empty()) {
        WriteError("cvupgrade: " + Line(cause) + "\n");
        // The same cause in the log of the run, while its options are still on.
        LogHostError(logFiles, cause, hr);
    }
    trace.reset();

    nlohmann::ordered_json summaryJson, diffJson;
    nlohmann::ordered_json setAsideJson = nlohmann::ordered_json::array();
    nlohmann::ordered_json warningsJson = nlohmann::ordered_json::array();
    const std::wstring newConfiguration = Absolute(
        cu::ConfigurationLocation(request.newDirectory.c_str(), request.newProfile.c_str()).ConfigurationDirectory());
    std::string recordPath;
    if (request.upgrade && SUCCEEDED(hr)) {
        cu::UpgradeRecord record;
        const std::wstring recordFile = cu::UpgradeRecordPath(request.newDirectory, request.newProfile);
        const bool recorded = SUCCEEDED(cu::ReadUpgradeRecord(recordFile, record));
        if (recorded)
            recordPath = Utf8(Absolute(recordFile));
        for (const SetAsidePath& moved : SetAsidePaths(recorded ? &record : nullptr, run)) {
            WriteOut("set aside: " + Line(moved.aside) + "\n");
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            entry["path"] = moved.path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(Utf8(moved.path));
            entry["aside"] = Utf8(moved.aside);
            setAsideJson.push_back(entry);
        }
        const CInspectValue oldDocument = Inspect(request.oldDirectory, request.oldProfile);
        const CInspectValue newDocument = Inspect(request.newDirectory, request.newProfile);
        cu::inspect::CConfigurationDiff diff(oldDocument, newDocument);
        const CInspectValue diffDocument = diff.Build(true);
        const UpgradeSummary summary = SummarizeUpgrade(newDocument, diffDocument, recorded ? &record : nullptr);
        WriteOut(SummaryText(summary));
        WriteOut("new configuration: " + Line(newConfiguration) + "\n");
        std::vector<std::string> warnings = recorded ? record.Warnings() : std::vector<std::string>();
        const std::string unknownMain = UnknownMainConnectorWarning(request);
        if (!unknownMain.empty())
            warnings.push_back(unknownMain);
        if (summary.paired.empty()) {
            warnings.push_back("the upgrade succeeded but carried no profile: no new profile has an old profile of "
                               "its data type");
            status = kExitNothingCarried;
        }
        for (const std::string& warning : warnings) {
            WriteOut("warning: " + Line(warning) + "\n");
            warningsJson.push_back(warning);
        }
        summaryJson = SummaryJson(summary);
        diffJson = cu::inspect::ToJson(diffDocument);
    }
    WriteOut("log: " + Line(logFiles.log) + (logOn ? " (switched on for this run)" : "") + "\n");
    WriteOut("result: " + HexCode(hr) + " " + cu::DescribeResult(hr) + "\n");

    if (!options.report.empty()) {
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        document["tool"] = "cvupgrade";
        document["version"] = ToolVersion();
        document["command"] = options.command;
        document["product"] = GuidText(request.product);
        document["old"] = {{"directory", options.oldDirectory}, {"profile", options.oldProfile}};
        document["new"] = {{"directory", options.newDirectory}, {"profile", options.newProfile},
                           {"configurationDirectory", Utf8(newConfiguration)}};
        document["result"] = {{"code", HexCode(hr)}, {"meaning", cu::DescribeResult(hr)}, {"cause", cause}};
        document["exitStatus"] = status;
        document["log"] = Utf8(logFiles.log);
        document["summary"] = std::move(summaryJson);
        document["diff"] = std::move(diffJson);
        document["record"] = recordPath.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(recordPath);
        document["setAside"] = std::move(setAsideJson);
        document["warnings"] = std::move(warningsJson);
        if (!WriteReportFile(reportPath, document)) {
            WriteError("cvupgrade: --report " + Line(options.report) + ": the file cannot be written\n");
            // A failed upgrade keeps its own status.
            return status == kExitSuccess ? kExitReportNotWritten : status;
        }
    }
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The library's code linked into this program only reads configurations
    // (through temporary copies) for the summary and the causes: what it
    // meets is in the output, not in the log of the upgrade that the DLL writes.
    cu::SwitchLogOffForProcess();
    const cu::ComInitialization com;
    try {
        Options options;
        const int status = ParseArguments(Utf8Arguments(argc, argv), options);
        return status >= 0 ? status : Run(options);
    } catch (const std::bad_alloc&) {
        WriteError("cvupgrade: out of memory\n");
        return kExitFailed;
    }
}
