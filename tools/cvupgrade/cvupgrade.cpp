// cvupgrade: a console host of configurationupgrade.dll. Loads the DLL from its
// own directory and drives the five exports in the host's calling order:
// UpgradeInitialize, SetUpgradeProgress, ParseOldConfiguration or
// UpgradeConfiguration, UpgradeUninitialize. Output is one fact per line
// (UTF-8, LF line ends); README.md lists the lines and the exit statuses.
#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tools/cvupgrade/CStageReporter.h"
#include "tools/cvupgrade/CTraceOptionsForRun.h"
#include "tools/cvupgrade/CUpgradeLibrary.h"
#include "tools/cvupgrade/FailureCauses.h"
#include "tools/cvupgrade/ReportFile.h"
#include "tools/cvupgrade/UpgradeOutcome.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace cu::tools;

// Exit statuses (README.md, "The host program").
constexpr int kExitSuccess = 0;
// Also the status when the DLL cannot be loaded and when memory runs out.
constexpr int kExitFailed = 1;
// The value 2 is left out of these constants: a usage error gets its status from UsageError or
// ParseCommandLine, and Run and wmain pass it on.
constexpr int kExitNothingCarried = 3;
// Takes the place of success only; a run that failed or carried nothing keeps its own status.
constexpr int kExitReportNotWritten = 4;

// In characters, the terminator's room included in the buffer. It sizes the first attempt only:
// CallLibrary asks again with the length the library names when this is too small.
constexpr uint32_t kUserNameCapacity = 1024;

// Goes with the usage errors, while the help text is built by the option parser and ends in
// kFooter.
const char kShortUsage[] =
    "usage: cvupgrade parse   --product {GUID} --old DIR --old-profile NAME [options]\n"
    "       cvupgrade upgrade --product {GUID} --old DIR --old-profile NAME --new DIR --new-profile NAME\n"
    "                         [--report FILE] [options]\n"
    "       cvupgrade --help | --version\n";

// The exit statuses told here repeat the constants above and must change together with them.
const char kFooter[] = "Output, one fact per line:\n"
                       "  stage: 2000 profiles, profile 110 (appointments) 1 of 4\n"
                       "                              a stage (2000 to 2005) starts work on a profile\n"
                       "  progress: N                 the sync engine's own progress\n"
                       "  connector: {GUID}           (parse) the new connector of the old main connector\n"
                       "  user: NAME                  (parse) the user name stored for it\n"
                       "  set aside: PATH             (upgrade) where what was at the new location went\n"
                       "  summary: ...                (upgrade) what the new configuration holds\n"
                       "  new configuration: PATH     (upgrade) the new configuration directory\n"
                       "  warning: ...                (upgrade) something the run skipped or did that you\n"
                       "                              should know although it succeeded\n"
                       "  log: PATH                   where the library's log goes\n"
                       "  result: 0x........ meaning  the result of the operation\n"
                       "A failure names its cause on standard error: cvupgrade: CAUSE\n"
                       "Exit status: 0 success; 1 the operation failed; 2 usage error; 3 the upgrade\n"
                       "succeeded but carried no profile; 4 it succeeded but the report could not be\n"
                       "written.\n";

// The texts are kept in UTF-8, as Utf8Arguments delivers them, and become wide only in Run. For
// parse, newDirectory, newProfile and report stay empty, because those options are registered with
// upgrade alone.
struct Options {
    std::string command;
    std::string product;
    std::string oldDirectory, oldProfile, newDirectory, newProfile;
    std::string report;
    // The range check in ParseArguments (1 to 0xFFFF) matches this type, so no given value is cut
    // off.
    uint16_t language = 1033;
    // Empty only until ParseArguments has ended successfully; CallLibrary can then count on at
    // least one entry.
    std::vector<uint32_t> components;
    bool log = false;
};

std::wstring Wide(const std::string& text) { return cu::Utf8ToWide(text); }
std::string Utf8(const std::wstring& text) { return cu::WideToUtf8(text); }
// A text of an argument or an old file for one line of output.
std::string Line(const std::string& text) { return cu::EscapeLineText(text); }
// Converted first, so that both overloads escape the same UTF-8 form.
std::string Line(const std::wstring& text) { return cu::EscapeLineText(Utf8(text)); }

std::string VersionText()
{
    // Asks the file beside the program by its path, so the answer does not depend on the library
    // being loaded; Run loads it much later.
    const std::wstring dll = ProgramDirectory() + L"\\configurationupgrade.dll";
    const std::string version = FileVersionOf(dll);
    return "cvupgrade " + ToolVersion() + "\nconfigurationupgrade.dll " +
           (version.empty() ? std::string("(no version resource found beside the program)") : version) + "\n";
}

// The command line into options; -1 to go on, else the exit status.
int ParseArguments(const std::vector<std::string>& arguments, Options& options)
{
    // The parser writes straight into options, through references that must stay valid until
    // ParseCommandLine returns.
    CLI::App app{"Converts an old configuration through configurationupgrade.dll (beside this program).", "cvupgrade"};
    app.set_version_flag("--version", VersionText());
    // Exactly one command must be given, which is why "not parse" can be taken to mean upgrade
    // further down.
    app.require_subcommand(1);
    app.footer(kFooter);
    // Both commands bind these options to the same fields. That does not clash, since only one
    // command is accepted in a run.
    const auto common = [&options](CLI::App* command) {
        command->add_option("--product", options.product, "the product's identifier, braced")->required();
        command->add_option("--old", options.oldDirectory, "the old configuration's directory")->required();
        command->add_option("--old-profile", options.oldProfile, "the old configuration's profile name")->required();
        command->add_option("--language", options.language, "Windows language identifier (default 1033)")
            ->check(CLI::Range(1, 0xFFFF));
        // With the comma as delimiter, "--components 5,7" gives the two entries 5 and 7.
        command->add_option("--components", options.components, "component identifiers (default 0)")->delimiter(',');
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
    upgrade->add_option("--report", options.report,
                        "write the run's report as JSON to FILE: the result and its cause, the summary, what was set "
                        "aside, the warnings and the diff");
    // What a command does not take is named below, in the order given.
    parse->allow_extras();
    // Without the extras allowed on both commands, the parser would refuse an unknown argument
    // with its own message and the code below would never see it.
    upgrade->allow_extras();
    // A status of 0 or more ends the program here, for instance after the help or version text; a
    // negative one means that the command line was accepted.
    const int status = ParseCommandLine(app, arguments, kShortUsage, VersionText());
    if (status >= 0)
        return status;
    CLI::App* command = parse->parsed() ? parse : upgrade;
    options.command = command->get_name();
    const std::vector<std::string> extras = command->remaining();
    if (!extras.empty()) {
        // Only the first extra is reported. For "--new X" given to parse that is the option and
        // not its value.
        const std::string& extra = extras.front();
        const CLI::App* other = command == parse ? upgrade : parse;
        std::string message = options.command + " does not take " + extra;
        // An argument without a leading dash, an empty one included, counts as a stray value.
        // Otherwise the name is cut at '=' and looked up in the other command: "--new=D" given to
        // parse is searched as "--new", found, and reported as an option of upgrade. What neither
        // command knows is an unknown option.
        if (extra.compare(0, 1, "-") != 0) {
            message = options.command + ": unexpected argument '" + extra + "'";
        } else if (other->get_option_no_throw(extra.substr(0, extra.find('='))) != nullptr) {
            message += " (an option of " + other->get_name() + ")";
        } else {
            message = options.command + ": unknown option " + extra;
        }
        return UsageError("cvupgrade", message, kShortUsage);
    }
    // The default is added after parsing, so that given identifiers replace the 0 instead of
    // joining it.
    if (options.components.empty())
        options.components.push_back(0);
    return -1;
}

// What CallLibrary found out.
struct LibraryRun {
    // The result of UpgradeInitialize when that failed, else that of the operation; call says
    // which of the two it is, so that ExplainFailure can look for the cause in the right place.
    HRESULT hr = S_OK;
    FailedCall call = FailedCall::Operation;
};

// The exports in the host's calling order; the result of the operation (or
// of UpgradeInitialize when that failed). parse prints what it found.
LibraryRun CallLibrary(const CUpgradeLibrary& library, const Options& options, const UpgradeRequest& request)
{
    LibraryRun run;
    // Made before the first call into the library and destroyed after the last one, so it exists
    // throughout the time in which OnProgress may be called.
    CStageReporter reporter(request.oldDirectory, request.oldProfile, request.newDirectory, request.newProfile);
    HRESULT hr = library.initialize(&request.product, static_cast<uint32_t>(options.components.size()),
                                    options.components.data(), options.language);
    // After a failed initialization neither the progress callback nor the operation is tried, but
    // control still reaches uninitialize below.
    if (FAILED(hr)) {
        run.call = FailedCall::Initialize;
    } else {
        library.setProgress(&CStageReporter::OnProgress);
        if (request.upgrade) {
            hr = library.upgrade(request.oldDirectory.c_str(), request.oldProfile.c_str(), request.newDirectory.c_str(),
                                 request.newProfile.c_str());
        } else {
            // The user name is fetched by size negotiation: length goes in as the buffer's
            // capacity in characters and comes back as the length needed when that was too small.
            GUID connector{};
            std::vector<wchar_t> user(kUserNameCapacity, L'\0');
            uint32_t length = kUserNameCapacity;
            hr = library.parse(request.oldDirectory.c_str(), request.oldProfile.c_str(), &connector, user.data(),
                               &length);
            // The second call gets a buffer of exactly the length named, zeroed again. There is no
            // third attempt: if this one fails too, its result is reported like any other failure.
            if (hr == cu::CU_E_BUFFER_TOO_SMALL) {
                user.assign(length, L'\0');
                hr = library.parse(request.oldDirectory.c_str(), request.oldProfile.c_str(), &connector, user.data(),
                                   &length);
            }
            if (SUCCEEDED(hr)) {
                // Nothing is printed for a failed parse, so a connector line on the output means
                // that the library delivered one.
                WriteOut("connector: " + GuidText(connector) + "\n");
                // An empty user name leaves its line out instead of printing an empty one.
                if (user[0] != L'\0')
                    WriteOut("user: " + Line(std::wstring(user.data())) + "\n");
            }
        }
    }
    // Reached on every path above, after a failed initialization too. hr keeps the result of the
    // earlier call and is not touched by this one.
    library.uninitialize();
    run.hr = hr;
    return run;
}

// The order of the steps matters: the arguments are checked before the library is loaded, its log
// options are set before it is called and put back after it, and only then is the new
// configuration described and the report written. Standard output carries the facts, standard
// error the causes and warnings.
int Run(const Options& options)
{
    UpgradeRequest request;
    // The temporary wide text lives until the end of the whole condition, so the pointer stays
    // valid during the call.
    if (FAILED(::CLSIDFromString(const_cast<wchar_t*>(Wide(options.product).c_str()), &request.product))) {
        return UsageError("cvupgrade", "--product " + Line(options.product) + ": not a braced GUID", kShortUsage);
    }
    // From here on this flag, and not the command's name, decides between the two operations.
    request.upgrade = options.command == "upgrade";
    request.oldDirectory = Wide(options.oldDirectory);
    request.oldProfile = Wide(options.oldProfile);
    request.newDirectory = Wide(options.newDirectory);
    request.newProfile = Wide(options.newProfile);
    const std::wstring reportPath = Wide(options.report);
    // The report never goes where the run reads or writes, and never over a
    // file that is not a report: refused before anything runs.
    if (!options.report.empty()) {
        // The paths of the new configuration are passed as null when the run has none, which keeps
        // the empty texts of the request from being taken for a location.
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
        // Builds the HRESULT of a Win32 error: 126 (module not found) becomes 0x8007007E. Zero,
        // which would need a case of its own, has been ruled out above.
        const HRESULT hr = static_cast<HRESULT>(0x80070000UL | (loadError & 0xFFFFUL));
        WriteError("cvupgrade: " + Line(dllPath) +
                   " cannot be loaded: " + Line(ExplainFailure(hr, request, FailedCall::Initialize)) + "\n");
        // The result line is printed here as well, so that a reader of the output finds one even
        // though no export was called.
        WriteOut("result: " + ResultCodeText(hr) + " " + cu::DescribeResult(hr) + "\n");
        return kExitFailed;
    }
    // Needs the loaded module, so it cannot move above Load.
    const LogFiles logFiles = FindLogFiles(library.module(), host);
    uint32_t stopped = 0;
    // Comes before this run's own Enable, and without regard to --log. Otherwise Enable would meet
    // the options that the stopped run left switched on, and take them for the state to go back
    // to.
    if (CTraceOptionsForRun::RestoreAfterStoppedRun(logFiles.options, &stopped)) {
        WriteError("cvupgrade: " + Line(logFiles.options) +
                   " was left with the log switched on by cvupgrade --log "
                   "(process " +
                   std::to_string(stopped) +
                   "), which was stopped before it ended: it is put back as "
                   "it was before that run\n");
    }
    // Stays null without --log. Held by a smart pointer, the object is also destroyed when an
    // exception leaves Run in the middle of the library's work.
    std::unique_ptr<CTraceOptionsForRun> trace;
    bool logOn = false;
    if (options.log) {
        trace.reset(new CTraceOptionsForRun(logFiles.options));
        switch (trace->Enable()) {
        case CTraceOptionsForRun::Outcome::Enabled:
            logOn = true;
            break;
        case CTraceOptionsForRun::Outcome::OnForOther:
            // The log is on although this run did not switch it on, so the log line below says so
            // as well.
            logOn = true;
            WriteError("cvupgrade: the log is switched on by another cvupgrade --log that is still running; it "
                       "puts the options back when it ends\n");
            break;
        case CTraceOptionsForRun::Outcome::NotWritten:
            // Only a warning: the conversion goes on without the log, and the exit status is not
            // affected.
            WriteError("cvupgrade: " + Line(logFiles.options) + " cannot be written: the log stays as it is\n");
            break;
        }
    }

    const LibraryRun run = CallLibrary(library, options, request);
    const HRESULT hr = run.hr;

    // A first value only: an upgrade that carried nothing and a report that could not be written
    // can still change it below.
    int status = SUCCEEDED(hr) ? kExitSuccess : kExitFailed;
    // ExplainFailure is asked for failures only, so an empty cause stands for success here and in
    // the report.
    const std::string cause = FAILED(hr) ? ExplainFailure(hr, request, run.call) : std::string();
    if (!cause.empty()) {
        WriteError("cvupgrade: " + Line(cause) + "\n");
        // The same cause in the log of the run, while its options are still on.
        LogHostError(logFiles, cause, hr);
    }
    // The options go back as soon as the cause is logged, before the configurations are read for
    // the summary. Does nothing when --log was not given.
    trace.reset();

    // Called for parse and for failed runs too; the request and the result tell it what there is
    // to describe.
    UpgradeOutcome outcome = DescribeUpgrade(request, hr);
    for (const std::string& line : outcome.lines) {
        WriteOut(line + "\n");
    }
    // Status 3 replaces the success set above, while the result line still shows the library's own
    // code.
    if (outcome.nothingCarried)
        status = kExitNothingCarried;
    // The path is printed whether the log is on or not; the words in parentheses tell the two
    // apart.
    WriteOut("log: " + Line(logFiles.log) + (logOn ? " (switched on for this run)" : "") + "\n");
    // Printed before the report is tried, so the result is out even when writing the file fails.
    WriteOut("result: " + ResultCodeText(hr) + " " + cu::DescribeResult(hr) + "\n");

    if (!options.report.empty()) {
        ReportHeader header;
        header.tool = "cvupgrade";
        header.command = options.command;
        // The header holds pointers to this function's request and status, so it must not outlive
        // them.
        header.request = &request;
        header.result = hr;
        header.cause = cause;
        header.log = logFiles.log;
        // What the report can see here is 0, 1 or 3. Status 4 is decided only once writing has
        // failed, so no written report can hold it.
        header.exitStatus = &status;
        // The outcome is moved away here; its lines and its nothingCarried flag have to be read
        // before this point.
        if (!WriteReportFile(reportPath, UpgradeReport(header, std::move(outcome)))) {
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
    // The workspaces of runs that were killed (of any tool or of the library),
    // before this run makes its own.
    cu::RemoveAbandonedTemporaryDirectories();
    // Declared outside the try block, so that COM stays initialized until everything made in Run
    // is gone, also when an exception ends it.
    const cu::ComInitialization com;
    try {
        Options options;
        const int status = ParseArguments(Utf8Arguments(argc, argv), options);
        // Statuses from ParseArguments are 0 or more when the run is already over (help, version,
        // usage error).
        return status >= 0 ? status : Run(options);
    } catch (const std::bad_alloc&) {
        // By now unwinding has destroyed Run's objects, among them the library and the log options
        // of the run.
        WriteError("cvupgrade: out of memory\n");
        return kExitFailed;
    }
}
