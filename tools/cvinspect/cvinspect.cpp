// cvinspect: shows what a configuration location holds, or what an upgrade
// made of an old configuration, without changing anything it reads.
//
//   cvinspect DIR PROFILE [--json]
//   cvinspect diff OLDDIR OLDPROFILE NEWDIR NEWPROFILE [--brief] [--detail] [--json]
//   cvinspect --help | --version
//
// Exit status: 0 everything was read; 1 something could not be read (listed
// under "problems", the rest is shown); 2 usage error; 3 nothing could be
// inspected (no temporary workspace, out of memory).
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tools/cvinspect/CConfigurationDiff.h"
#include "tools/cvinspect/CConfigurationInspector.h"
#include "tools/cvinspect/DocumentRendering.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

using cu::inspect::CInspectValue;

// These two statuses follow HasProblems, and kExitFailed means no document came out. The usage
// error status has no constant here because it comes back from cu::tools::UsageError.
constexpr int kExitRead = 0;
constexpr int kExitProblems = 1;
constexpr int kExitFailed = 3;

const char kShortUsage[] = "usage: cvinspect DIR PROFILE [--json]\n"
                           "       cvinspect diff OLDDIR OLDPROFILE NEWDIR NEWPROFILE [--brief] [--detail] [--json]\n"
                           "       cvinspect --help | --version\n";

const char kUsage[] = "usage:\n"
                      "  cvinspect DIR PROFILE [--json]\n"
                      "  cvinspect diff OLDDIR OLDPROFILE NEWDIR NEWPROFILE [--brief] [--detail] [--json]\n"
                      "  cvinspect --help | --version\n"
                      "\n"
                      "Shows what the configuration location DIR, PROFILE holds: the configuration\n"
                      "directory DIR\\PROFILE.CFG (tables.itb, cvsync.psf, the settings storages of\n"
                      "the connectors, Settings.cfg, AppConfig.ini, FILTERS.CV) and the profile\n"
                      "directory DIR\\PROFILE (cvlink.ini, cvlink.upg, history files).\n"
                      "\n"
                      "diff shows, profile by profile, what an upgrade carried over, changed and\n"
                      "dropped from the old configuration OLDDIR, OLDPROFILE into the new one\n"
                      "NEWDIR, NEWPROFILE (\"=\" carried over, \"~\" changed, \"-\" dropped, \"+\" added);\n"
                      "--brief lists only what changed, was dropped or added. Eight or more values\n"
                      "added with the same value are one line (\"56 runtime settings values added,\n"
                      "all 0\") unless --detail lists them one by one.\n"
                      "\n"
                      "Nothing is changed: every file is read from a temporary copy. Values under\n"
                      "keys whose name says password are shown as ********. A file that cannot be\n"
                      "read is reported and the rest is shown.\n"
                      "\n"
                      "--json writes the document as JSON (its shape: tools/cvinspect/README.md).\n"
                      "Exit status: 0 all read, 1 some files or records not readable, 2 usage error,\n"
                      "3 nothing could be inspected.\n";

// UTF-8 text to a standard handle (tools/toolsupport: LF line ends, a
// console gets UTF-16).
void Write(DWORD which, const std::string& text)
{
    // Only STD_OUTPUT_HANDLE selects the output stream; any other value of which goes to the error
    // stream.
    if (which == STD_OUTPUT_HANDLE) {
        cu::tools::WriteOut(text);
    } else {
        cu::tools::WriteError(text);
    }
}

int UsageError(const std::string& message) { return cu::tools::UsageError("cvinspect", message, kShortUsage); }

int Failed(const std::string& message)
{
    // The status is returned so that a caller can write the message and leave in one statement.
    // InspectLocation ignores it and answers false instead.
    Write(STD_ERROR_HANDLE, "cvinspect: " + message + "\n");
    return kExitFailed;
}

// Inspects one location; false (with the message written) when nothing
// could be inspected.
bool InspectLocation(const std::wstring& directory, const std::wstring& profile, CInspectValue& document)
{
    // A nonzero answer from Inspect is a Win32 error that ends the run. Single files that could
    // not be read do not make this false: they are recorded in the document, where HasProblems
    // finds them later.
    cu::inspect::CConfigurationInspector inspector(directory, profile);
    const DWORD error = inspector.Inspect(document);
    if (error != 0) {
        Failed("no temporary workspace could be made: " + cu::inspect::Win32Message(error));
        return false;
    }
    return true;
}

int Run(int argc, wchar_t** argv)
{
    CLI::App app{kUsage, "cvinspect"};
    app.set_version_flag("--version", "cvinspect " + cu::tools::ToolVersion() + "\n");
    std::vector<std::string> positional;
    bool json = false;
    bool brief = false;
    bool detail = false;
    // "diff" is taken as an ordinary first word, not as a subcommand. A directory of exactly that
    // name therefore has to be written another way, such as .\diff, to be inspected as DIR.
    app.add_option("ARGUMENTS", positional, "DIR PROFILE, or diff OLDDIR OLDPROFILE NEWDIR NEWPROFILE");
    app.add_flag("--json", json, "write the document as JSON");
    app.add_flag("--brief", brief, "(diff) list only what changed, was dropped or added");
    app.add_flag("--detail", detail, "(diff) list added values one by one");
    // Unknown options are named below.
    app.allow_extras();
    const int status = cu::tools::ParseCommandLine(app, cu::tools::Utf8Arguments(argc, argv), kShortUsage,
                                                   "cvinspect " + cu::tools::ToolVersion() + "\n");
    // A negative status means that parsing succeeded and the run goes on. Zero or more is already
    // the final exit status, for instance after --help or --version.
    if (status >= 0) {
        return status;
    }
    // Because extras are allowed, the parser accepts unknown options silently, so they must be
    // refused here before anything is inspected. Only the first one is named.
    if (!app.remaining().empty()) {
        return UsageError("unknown option " + app.remaining().front());
    }
    std::vector<std::wstring> arguments;
    for (const std::string& argument : positional) {
        // The parser works on UTF-8, while the inspector takes wide paths, so each argument is
        // converted back.
        arguments.push_back(cu::Utf8ToWide(argument));
    }
    if (!arguments.empty() && arguments[0] == L"diff") {
        // The five are the word "diff" itself and the four locations after it.
        if (arguments.size() != 5) {
            return UsageError("diff needs OLDDIR OLDPROFILE NEWDIR NEWPROFILE");
        }
        CInspectValue oldDocument, newDocument;
        // The old location is inspected first, and when that fails the new one is not tried. Both
        // documents are declared outside the condition, so they outlive the diff that is built
        // from them.
        if (!InspectLocation(arguments[1], arguments[2], oldDocument) ||
            !InspectLocation(arguments[3], arguments[4], newDocument)) {
            return kExitFailed;
        }
        cu::inspect::CConfigurationDiff diff(oldDocument, newDocument);
        // Build receives the opposite of --brief: true keeps the carried over entries in the
        // result. --detail acts later and only on the text form, so it makes no difference
        // together with --json.
        const CInspectValue result = diff.Build(!brief);
        Write(STD_OUTPUT_HANDLE, json ? cu::inspect::RenderJson(result) : cu::inspect::RenderDiffText(result, detail));
        // The result has been written by now, so kExitProblems comes with usable output, not
        // instead of it.
        return cu::inspect::HasProblems(result) ? kExitProblems : kExitRead;
    }
    // Reached only without "diff". When both options are given, the message names --brief.
    if (brief || detail) {
        return UsageError(std::string(brief ? "--brief" : "--detail") + " belongs to diff");
    }
    // One argument, or three and more, get the second message, because DIR and PROFILE must both
    // be present.
    if (arguments.size() != 2) {
        return UsageError(arguments.empty() ? "no configuration location given" : "expected DIR PROFILE");
    }
    CInspectValue document;
    if (!InspectLocation(arguments[0], arguments[1], document)) {
        return kExitFailed;
    }
    Write(STD_OUTPUT_HANDLE, json ? cu::inspect::RenderJson(document) : cu::inspect::RenderText(document));
    return cu::inspect::HasProblems(document) ? kExitProblems : kExitRead;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The library's readers linked into this program work on copies: what
    // they meet is in the output, never in the log of an upgrade.
    cu::SwitchLogOffForProcess();
    // The workspaces of runs that were killed (of any tool or of the library).
    cu::RemoveAbandonedTemporaryDirectories();
    const cu::ComInitialization com;
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Failed("out of memory");
    }
}
