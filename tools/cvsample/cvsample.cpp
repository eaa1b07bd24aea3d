// cvsample: writes a sample old configuration, as the product's previous
// version left it, for a person or a script to upgrade.
//
//   cvsample palm DIR PROFILE [--user NAME]       main connector: the old Palm handheld
//   cvsample sample DIR PROFILE [--user NAME]     main connector: the old sample connector
//   cvsample unmapped DIR PROFILE                 main connector: one the new version does not know
//
// The configuration is {DIR}\{PROFILE}.CFG (tables.itb, cvsync.psf,
// ProdInfo.cfg and the main connector's settings, README "The stand-in product
// installation"). --user sets the stored user name ("PilotUserName" of the Palm
// handheld, "Username" of the sample connector); --no-user stores none.
//
// Output lines: "old configuration: PATH", "main connector: {GUID} NAME".
// Exit status 0 on success, 1 on failure, 2 for a usage error.
#include "tests/support/SampleOldConfiguration.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using namespace cutest;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage:\n"
    "  cvsample palm DIR PROFILE [--user NAME | --no-user]\n"
    "  cvsample sample DIR PROFILE [--user NAME | --no-user]\n"
    "  cvsample unmapped DIR PROFILE\n"
    "  cvsample --help\n"
    "\n"
    "Writes the old configuration {DIR}\\{PROFILE}.CFG whose main connector is the old Palm\n"
    "handheld connector (palm), the old sample connector (sample) or one that the new version\n"
    "does not know (unmapped).\n"
    "Output: \"old configuration: PATH\", \"main connector: {GUID} NAME\".\n";

int UsageError(const char* message)
{
    std::fprintf(stderr, "cvsample: %s\n\n%s", message, kUsage);
    return kExitUsage;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2 || std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : 0;
    }
    OldConfigurationKind kind = OldConfigurationKind::PalmHandheld;
    if (!ParseOldConfigurationKind(argv[1], kind)) {
        return UsageError("unknown kind of configuration");
    }
    std::vector<std::wstring> positional;
    OldConfigurationOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--user" && i + 1 < argc) {
            // Stored as the old version stored it: text of the thread's ANSI code page.
            if (!cu::WideToCodePage(argv[++i], CP_THREAD_ACP, options.userName)) {
                return UsageError("the user name has characters the ANSI code page lacks");
            }
            options.storeUserName = true;
        } else if (argument == L"--no-user") {
            options.storeUserName = false;
        } else if (argument.rfind(L"--", 0) != 0) {
            positional.push_back(argument);
        } else {
            return UsageError("unknown option");
        }
    }
    if (positional.size() != 2 || positional[0].empty() || positional[1].empty()) {
        return UsageError("a directory and a profile name are needed");
    }
    std::string error;
    {
        cu::ComInitialization com;
        if (FAILED(com.result())) {
            std::fprintf(stderr, "cvsample: COM cannot be initialised\n");
            return kExitFailure;
        }
        error = WriteSampleOldConfiguration(kind, positional[0], positional[1], options);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "cvsample: %s\n", error.c_str());
        return kExitFailure;
    }
    const OldConnector& main = OldMainConnector(kind);
    std::printf("old configuration: %s\\%s.CFG\n", cu::WideToUtf8(positional[0]).c_str(),
                cu::WideToUtf8(positional[1]).c_str());
    std::printf("main connector: %s %s\n", main.id, main.name);
    return 0;
}
