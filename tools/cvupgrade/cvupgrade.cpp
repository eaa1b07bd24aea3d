// cvupgrade: a console host of configurationupgrade.dll. Loads the DLL from its
// own directory and drives the five exports in the host's calling order:
// UpgradeInitialize, SetUpgradeProgress, ParseOldConfiguration or
// UpgradeConfiguration, UpgradeUninitialize. Output is one fact per line
// (UTF-8, LF line ends); README.md lists the lines and the exit statuses.
#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tools/cvinspect/CConfigurationDiff.h"
#include "tools/cvinspect/CConfigurationInspector.h"
#include "tools/cvinspect/DocumentRendering.h"
#include "tools/cvupgrade/CStageReporter.h"
#include "tools/cvupgrade/CTraceOptionsForRun.h"
#include "tools/cvupgrade/CUpgradeLibrary.h"
#include "tools/cvupgrade/FailureCauses.h"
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
// Status 2 is missing here because usage errors return kExitUsage from ToolCommandLine.h.
constexpr int kExitFailed = 1;
// Replaces success when the library reports success but the summary has no paired profile.
constexpr int kExitNothingCarried = 3;
// Replaces only kExitSuccess; the other statuses outrank a report that could not be written.
constexpr int kExitReportNotWritten = 4;

// Counted in characters, not bytes. It is only the first attempt, as CallLibrary retries with a
// larger buffer when the name does not fit.
constexpr uint32_t kUserNameCapacity = 1024;

const char kShortUsage[] =
    "usage: cvupgrade parse   --product {GUID} --old DIR --old-profile NAME [options]\n"
    "       cvupgrade upgrade --product {GUID} --old DIR --old-profile NAME --new DIR --new-profile NAME\n"
    "                         [--report FILE] [options]\n"
    "       cvupgrade --help | --version\n";

// Describes lines that are written by Run, CallLibrary and SummaryText, so a change to their
// wording or to the exit statuses has to be repeated here.
const char kFooter[] =
    "Output, one fact per line:\n"
    "  stage: 2000 profiles, profile 110 (appointments) 1 of 4\n"
    "                              a stage (2000 to 2005) starts work on a profile\n"
    "  progress: N                 the sync engine's own progress\n"
    "  connector: {GUID}           (parse) the new connector of the old main connector\n"
    "  user: NAME                  (parse) the user name stored for it\n"
    "  summary: ...                (upgrade) what the new configuration holds\n"
    "  new configuration: PATH     (upgrade) the new configuration directory\n"
    "  log: PATH                   where the library's log goes\n"
    "  warning: ...                (upgrade) success, but no profile was carried\n"
    "  result: 0x........ meaning  the result of the operation\n"
    "Exit status: 0 success; 1 the operation failed; 2 usage error; 3 the upgrade\n"
    "succeeded but carried no profile; 4 it succeeded but the report could not be\n"
    "written.\n";

// Filled by ParseArguments and read-only afterwards. The texts are UTF-8 and are widened where
// Windows or the library needs them. For parse, the new directory, new profile and report stay
// empty. Components holds at least one entry once ParseArguments has answered -1.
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

// The first call answers the size needed including the terminator, the second the length without
// it: for C:\a these are 5 and 4. If the second call fails or the path has meanwhile outgrown the
// buffer, the string is emptied and the path is returned as it was given.
std::wstring Absolute(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    full.resize(written < n ? written : 0);
    return full.empty() ? path : full;
}

// The cast keeps a negative HRESULT at eight digits: E_FAIL becomes 0x80004005, and S_OK becomes
// 0x00000000. Ten characters and the terminator fit the buffer.
std::string HexCode(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Works from the DLL's path, without needing the library that Run loads later. An empty version is
// replaced by a note, so --version still prints both lines.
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
    // Has to come before the subcommands are added: a CLI11 subcommand takes over its parent's
    // footer when it is created, and so the help of parse and upgrade ends with this text too.
    app.footer(kFooter);
    // Both commands bind the same members of options, which works because exactly one command is
    // accepted per run. CLI11 stores the values through these references during the parse.
    const auto common = [&options](CLI::App* command) {
        command->add_option("--product", options.product, "the product's identifier, braced")->required();
        command->add_option("--old", options.oldDirectory, "the old configuration's directory")->required();
        command->add_option("--old-profile", options.oldProfile, "the old configuration's profile name")->required();
        // The range keeps the value within the 16 bits of options.language and refuses 0.
        command->add_option("--language", options.language, "Windows language identifier (default 1033)")
            ->check(CLI::Range(1, 0xFFFF));
        // The delimiter lets one argument carry several values, so --components 1,2 gives two
        // entries.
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
    // With extras allowed, CLI11 collects unknown arguments in remaining() and does not throw,
    // which leaves the wording of the message to the code below. Required options are still
    // checked during the parse, so a missing one is reported before any extra argument.
    upgrade->allow_extras();
    const int status = ParseCommandLine(app, arguments, kShortUsage, VersionText());
    if (status >= 0) return status;
    // One of the two must have been parsed here, because the app requires exactly one subcommand.
    CLI::App* command = parse->parsed() ? parse : upgrade;
    options.command = command->get_name();
    const std::vector<std::string> extras = command->remaining();
    if (!extras.empty()) {
        const std::string& extra = extras.front();
        const CLI::App* other = command == parse ? upgrade : parse;
        std::string message = options.command + " does not take " + extra;
        // Only the first extra is reported, in one of three ways. Text without a leading dash is
        // an unexpected argument. An option known to the other command gets a hint: for parse,
        // --new=DIR is cut at the equals sign to --new, which upgrade has. Anything else is an
        // unknown option.
        if (extra.compare(0, 1, "-") != 0) {
            message = options.command + ": unexpected argument '" + extra + "'";
        } else if (other->get_option_no_throw(extra.substr(0, extra.find('='))) != nullptr) {
            message += " (an option of " + other->get_name() + ")";
        } else {
            message = options.command + ": unknown option " + extra;
        }
        return UsageError("cvupgrade", message, kShortUsage);
    }
    // Without --components the library is given one component with identifier 0, not an empty
    // list.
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

bool WriteReport(const std::wstring& path, const nlohmann::ordered_json& report)
{
    // The replace handler substitutes invalid UTF-8 in the report's strings. The default handler
    // would throw an exception that wmain does not catch. Other non-ASCII text is written as
    // UTF-8, not escaped.
    const std::string text = report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    cu::UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // An existing file has already been replaced at this point. Success needs an open handle, a
    // successful write and the full byte count, so a short write counts as a failure.
    DWORD written = 0;
    return file && ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// The exports in the host's calling order; the result of the operation (or
// of UpgradeInitialize when that failed). parse prints what it found.
HRESULT CallLibrary(const CUpgradeLibrary& library, const Options& options, const UpgradeRequest& request,
                    const std::wstring& newDirectory, const std::wstring& newProfile)
{
    // Declared ahead of the library calls so that it is still alive when uninitialize returns. The
    // progress function registered below is passed without a pointer to this object.
    CStageReporter reporter(request.oldDirectory, request.oldProfile, newDirectory, newProfile);
    HRESULT hr = library.initialize(&request.product, static_cast<uint32_t>(options.components.size()),
                                    options.components.data(), options.language);
    if (SUCCEEDED(hr)) {
        // Registered after initialize has succeeded and before the operation starts, so the
        // operation's progress is reported from its beginning.
        library.setProgress(&CStageReporter::OnProgress);
        if (options.command == "upgrade") {
            // The listing is taken before and after the upgrade, and only the difference is
            // printed. If A was there before and A and B are there afterwards, only B is reported
            // as set aside. This happens even when the upgrade failed.
            const std::set<std::wstring> before = cu::ListEarlierConfigurations(newDirectory, newProfile);
            hr = library.upgrade(request.oldDirectory.c_str(), request.oldProfile.c_str(), newDirectory.c_str(),
                                 newProfile.c_str());
            // Where a configuration that was at the new location went.
            for (const std::wstring& aside : cu::ListEarlierConfigurations(newDirectory, newProfile)) {
                if (before.count(aside) == 0) WriteOut("set aside: " + Utf8(aside) + "\n");
            }
        } else {
            GUID connector{};
            // Filled with zeros, so the test of user[0] below finds an empty name if the library
            // stores none.
            std::vector<wchar_t> user(kUserNameCapacity, L'\0');
            uint32_t length = kUserNameCapacity;
            hr = library.parse(request.oldDirectory.c_str(), request.oldProfile.c_str(), &connector, user.data(),
                               &length);
            // Relies on the first call having put the needed size into length. There is one retry,
            // and its result stands whatever it is.
            if (hr == cu::CU_E_BUFFER_TOO_SMALL) {
                user.assign(length, L'\0');
                hr = library.parse(request.oldDirectory.c_str(), request.oldProfile.c_str(), &connector, user.data(),
                                   &length);
            }
            if (SUCCEEDED(hr)) {
                WriteOut("connector: " + GuidText(connector) + "\n");
                if (user[0] != L'\0') WriteOut("user: " + Utf8(user.data()) + "\n");
            }
        }
    }
    // Called on every path, including after a failed initialize. The value returned stays that of
    // initialize or of the operation.
    library.uninitialize();
    return hr;
}

// Carries out one parsed command and answers the process's exit status. The order is fixed by
// dependencies: the library must be loaded before its log files can be looked up, the log must be
// switched on before the library is initialized, and the new configuration can be inspected only
// after the upgrade. The report comes last because it records the results of all the earlier
// steps.
int Run(const Options& options)
{
    UpgradeRequest request;
    // The widened text is a temporary that lives until the end of this full expression, by which
    // time the call has returned.
    if (FAILED(::CLSIDFromString(const_cast<wchar_t*>(Wide(options.product).c_str()), &request.product))) {
        return UsageError("cvupgrade", "--product " + options.product + ": not a braced GUID", kShortUsage);
    }
    request.oldDirectory = Wide(options.oldDirectory);
    request.oldProfile = Wide(options.oldProfile);
    const bool upgrade = options.command == "upgrade";
    const std::wstring newDirectory = Wide(options.newDirectory);
    const std::wstring newProfile = Wide(options.newProfile);
    const std::wstring host = ProgramDirectory();

    CUpgradeLibrary library;
    const std::wstring dllPath = host + L"\\configurationupgrade.dll";
    const DWORD loadError = library.Load(dllPath);
    if (loadError != 0) {
        // Puts the Windows error code into the low 16 bits of a failure HRESULT: error 126 becomes
        // 0x8007007E. ExplainFailure and DescribeResult can then treat it like a result of the
        // library.
        const HRESULT hr = static_cast<HRESULT>(0x80070000UL | (loadError & 0xFFFFUL));
        WriteError("cvupgrade: " + Utf8(dllPath) + " cannot be loaded: " + ExplainFailure(hr, request) + "\n");
        // Written here as well, so that standard output carries a result line even when the
        // library was never called.
        WriteOut("result: " + HexCode(hr) + " " + cu::DescribeResult(hr) + "\n");
        return kExitFailed;
    }
    const LogFiles logFiles = FindLogFiles(library.module(), host);
    const std::wstring& logPath = logFiles.log;
    // Held by pointer so that it exists only with --log and can be ended at a chosen point, before
    // this function returns.
    std::unique_ptr<CTraceOptionsForRun> trace;
    if (options.log) {
        trace.reset(new CTraceOptionsForRun(logFiles.options));
        // A failure here costs only the log; the operation still runs.
        if (!trace->Enable()) {
            WriteError("cvupgrade: " + Utf8(logFiles.options) + " cannot be written: the log stays as it is\n");
        }
    }

    const HRESULT hr = CallLibrary(library, options, request, newDirectory, newProfile);
    // Ends the log switch as soon as the library calls are over, before the inspection and the
    // report.
    trace.reset();

    int status = SUCCEEDED(hr) ? kExitSuccess : kExitFailed;
    // Stays empty on success. The same text goes to standard error and into the report's "cause"
    // member.
    const std::string cause = FAILED(hr) ? ExplainFailure(hr, request) : std::string();
    if (!cause.empty()) WriteError("cvupgrade: " + cause + "\n");

    // Both remain null for parse and for a failed upgrade, and the report then shows "summary" and
    // "diff" as null.
    nlohmann::ordered_json summaryJson, diffJson;
    const std::wstring newConfiguration = Absolute(newDirectory + L"\\" + newProfile + L".CFG");
    if (upgrade && SUCCEEDED(hr)) {
        // Both locations are read after the upgrade has finished. Inspect answers an empty object
        // when it fails, so the summary then shows zeros and the run goes on.
        const CInspectValue oldDocument = Inspect(request.oldDirectory, request.oldProfile);
        const CInspectValue newDocument = Inspect(newDirectory, newProfile);
        cu::inspect::CConfigurationDiff diff(oldDocument, newDocument);
        const CInspectValue diffDocument = diff.Build(true);
        const UpgradeSummary summary = SummarizeUpgrade(newDocument, diffDocument);
        WriteOut(SummaryText(summary));
        WriteOut("new configuration: " + Utf8(newConfiguration) + "\n");
        // Changes only the exit status; the result line below still shows the library's own
        // success code.
        if (summary.paired.empty()) {
            WriteOut("warning: the upgrade succeeded but carried no profile: no new profile has an old profile of "
                     "its data type\n");
            status = kExitNothingCarried;
        }
        summaryJson = SummaryJson(summary);
        diffJson = cu::inspect::ToJson(diffDocument);
    }
    WriteOut("log: " + Utf8(logPath) + (options.log ? " (switched on for this run)" : "") + "\n");
    WriteOut("result: " + HexCode(hr) + " " + cu::DescribeResult(hr) + "\n");

    // A report is also written when the operation failed, and it then carries the code, its
    // meaning and the cause.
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
        // Recorded before the file is written, so kExitReportNotWritten can never appear inside a
        // report.
        document["exitStatus"] = status;
        document["log"] = Utf8(logPath);
        // Moved because the documents can be large and are not used again.
        document["summary"] = std::move(summaryJson);
        document["diff"] = std::move(diffJson);
        // Only status 0 turns into 4 here. An upgrade that carried no profile keeps its 3, just as
        // a failed one keeps its 1.
        if (!WriteReport(Wide(options.report), document)) {
            WriteError("cvupgrade: --report " + options.report + ": the file cannot be written\n");
            // A failed upgrade keeps its own status.
            return status == kExitSuccess ? kExitReportNotWritten : status;
        }
    }
    return status;
}

} // namespace

// Any status of 0 or above from ParseArguments ends the program at once, which covers help,
// version and usage errors; only -1 leads on to Run. The com object is declared outside the try
// block so that it lasts until the function returns, through the catch branch too.
int wmain(int argc, wchar_t** argv)
{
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
