// cvsample: writes a sample old configuration, as the product's previous
// version left it, for a person or a script to upgrade.
//
//   cvsample palm DIR PROFILE [--user NAME | --no-user]      main connector: the old Palm handheld
//   cvsample sample DIR PROFILE [--user NAME | --no-user]    main connector: the old sample connector
//   cvsample unmapped DIR PROFILE                            main connector: one the new version does not know
//   cvsample realistic DIR PROFILE [--user NAME] [--history-items N]
//                                                            a Palm handheld - Outlook configuration as a
//                                                            typical user had it (RealisticConfiguration.h)
//
// The configuration is {DIR}\{PROFILE}.CFG (README "cvproduct and cvsample").
// An existing configuration at that location ({DIR}\{PROFILE}.CFG or
// {DIR}\{PROFILE}) is never mixed with the new one: cvsample refuses, unless
// --force asks to replace it (both directories are removed first).
// --user sets the stored user name ("PilotUserName" of the Palm handheld,
// "Username" of the sample connector), which the old version kept in the
// ANSI code page: a name that code page cannot hold is refused rather than
// stored as question marks. --no-user stores none.
//
// Output lines: "old configuration: PATH", "main connector: {GUID} NAME".
// Exit status 0 on success, 1 on failure, 2 for a usage error.
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tools/cvsample/RealisticConfiguration.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

using namespace cutest;
using namespace cu::tools;

namespace {

constexpr int kExitFailure = 1;

const char kShortUsage[] = "usage: cvsample palm|sample DIR PROFILE [--user NAME | --no-user] [--force]\n"
                           "       cvsample unmapped DIR PROFILE [--force]\n"
                           "       cvsample realistic DIR PROFILE [--user NAME] [--history-items N] [--force]\n"
                           "       cvsample --help | --version\n";

const char kFooter[] = "Writes the old configuration {DIR}\\{PROFILE}.CFG whose main connector is the old Palm\n"
                       "handheld connector (palm), the old sample connector (sample) or one that the new version\n"
                       "does not know (unmapped); realistic writes a Palm handheld - Outlook configuration with\n"
                       "calendar, contacts, tasks and memo profiles, folders, field maps, filters and history.\n"
                       "An existing configuration at DIR, PROFILE is left alone unless --force replaces it.\n"
                       "Output: \"old configuration: PATH\", \"main connector: {GUID} NAME\".\n";

struct Request {
    std::string kind;
    std::string directory;
    std::string profile;
    std::string user;
    bool userGiven = false;
    bool noUser = false;
    bool force = false;
    int historyItems = kRealisticHistoryItems;
};

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes path with everything in it; a link is removed itself, never what
// it points at. False when something is left.
bool RemoveWithoutFollowingLinks(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return ::DeleteFileW(path.c_str()) != FALSE;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found;
        cu::UniqueFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    RemoveWithoutFollowingLinks(path + L"\\" + name);
            } while (::FindNextFileW(find.get(), &found));
        }
    }
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

// The name as the old version stored it: text of the ANSI code page; false
// when that code page lacks one of its characters.
bool AnsiName(const std::string& utf8, std::string& out)
{
    const std::wstring wide = cu::Utf8ToWide(utf8);
    if (wide.empty()) {
        out.clear();
        return true;
    }
    BOOL defaulted = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, &defaulted);
    if (n <= 0 || defaulted) return false;
    out.assign(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), &out[0], n,
                          nullptr, &defaulted);
    return !defaulted;
}

int Run(const std::vector<std::string>& arguments)
{
    CLI::App app{"Writes a sample old configuration for the upgrade.", "cvsample"};
    app.set_version_flag("--version", "cvsample " + ToolVersion() + "\n");
    app.footer(kFooter);
    Request request;
    app.add_option("KIND", request.kind, "palm, sample, unmapped or realistic")
        ->required()
        ->check(CLI::IsMember({"palm", "sample", "unmapped", "realistic"}));
    app.add_option("DIR", request.directory, "the directory of the old configuration")->required();
    app.add_option("PROFILE", request.profile, "its profile name")->required();
    CLI::Option* user = app.add_option("--user", request.user, "the stored user name");
    app.add_flag("--no-user", request.noUser, "store no user name")->excludes(user);
    app.add_option("--history-items", request.historyItems, "(realistic) items per history file")
        ->check(CLI::Range(0, 1000000));
    app.add_flag("--force", request.force, "replace a configuration that is at DIR, PROFILE already");
    const int status = ParseCommandLine(app, arguments, kShortUsage, "cvsample " + ToolVersion() + "\n");
    if (status >= 0) return status;
    request.userGiven = user->count() > 0;
    if (request.kind == "unmapped" && (request.userGiven || request.noUser)) {
        return UsageError("cvsample", "unmapped stores no user name: --user and --no-user do not apply", kShortUsage);
    }
    if (request.kind != "realistic" && app.get_option("--history-items")->count() > 0) {
        return UsageError("cvsample", request.kind + " does not take --history-items", kShortUsage);
    }
    if (request.kind == "realistic" && request.noUser) {
        return UsageError("cvsample", "realistic does not take --no-user", kShortUsage);
    }

    OldConfigurationOptions options;
    if (request.userGiven && !AnsiName(request.user, options.userName)) {
        return UsageError("cvsample",
                          "--user " + request.user + ": the old version stored user names in the ANSI code page (" +
                              std::to_string(::GetACP()) + "), which lacks some of its characters",
                          kShortUsage);
    }
    options.storeUserName = !request.noUser;
    const std::wstring directory = cu::Utf8ToWide(request.directory);
    const std::wstring profile = cu::Utf8ToWide(request.profile);
    const std::wstring configurationDirectory = directory + L"\\" + profile + L".CFG";
    const std::wstring profileDirectory = directory + L"\\" + profile;
    for (const std::wstring& existing : {configurationDirectory, profileDirectory}) {
        if (!Exists(existing))
            continue;
        if (!request.force) {
            WriteError("cvsample: " + cu::EscapeLineText(cu::WideToUtf8(existing)) +
                       " exists: nothing is written (--force replaces the configuration there: " +
                       cu::EscapeLineText(cu::WideToUtf8(configurationDirectory)) + " and " +
                       cu::EscapeLineText(cu::WideToUtf8(profileDirectory)) + " are removed first)\n");
            return kExitFailure;
        }
        if (!RemoveWithoutFollowingLinks(existing)) {
            WriteError("cvsample: " + cu::EscapeLineText(cu::WideToUtf8(existing)) + " cannot be removed\n");
            return kExitFailure;
        }
    }
    std::string error;
    OldConfigurationKind kind = OldConfigurationKind::PalmHandheld;
    {
        cu::ComInitialization com;
        if (FAILED(com.result())) {
            WriteError("cvsample: COM cannot be initialised\n");
            return kExitFailure;
        }
        if (request.kind == "realistic") {
            error = WriteRealisticOldConfiguration(directory, profile, options.userName, request.historyItems);
        } else {
            ParseOldConfigurationKind(cu::Utf8ToWide(request.kind), kind);
            error = WriteSampleOldConfiguration(kind, directory, profile, options);
        }
    }
    if (!error.empty()) {
        WriteError("cvsample: " + error + "\n");
        return kExitFailure;
    }
    const OldConnector& main = OldMainConnector(kind);
    WriteOut("old configuration: " + cu::EscapeLineText(cu::WideToUtf8(configurationDirectory)) + "\n");
    WriteOut("main connector: " + std::string(main.id) + " " + main.name + "\n");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) { return Run(Utf8Arguments(argc, argv)); }
