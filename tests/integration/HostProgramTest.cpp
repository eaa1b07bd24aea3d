// The host program cvupgrade.exe, run as a child process against the stand-in
// product: what it prints line by line (LF line ends), its summary and JSON
// report, the causes it names for failures and its exit statuses.
#include "tests/integration/StandInProductTest.h"
#include "tests/support/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Exit statuses of cvupgrade.exe, declared as DWORD to match the type of a process exit code.
// Success is 0, and 4 stands for a successful upgrade whose report could not be written.
constexpr DWORD kExitFailed = 1;
constexpr DWORD kExitUsage = 2;
constexpr DWORD kExitNothingCarried = 3;

class HostProgram : public StandInProductTest {
protected:
    ProgramRun Cvupgrade(std::vector<std::wstring> arguments) { return RunProgram(L"cvupgrade.exe", arguments); }

    // Reads the id from product_, so a test calls Install() before it builds arguments.
    std::wstring Product() const { return GuidToText(product_->id()); }

    // Gives a complete upgrade command to which tests append options such as --report or --log.
    // The new profile's name is fixed; only the old side varies between cases.
    std::vector<std::wstring> UpgradeArguments(const std::wstring& oldDir, const std::wstring& oldProfile) const
    {
        return {L"upgrade", L"--product", Product(), L"--old", oldDir, L"--old-profile", oldProfile,
                L"--new", target_.path(), L"--new-profile", kNewProfile};
    }

    // A plain substring search: it proves neither the order of lines nor their number. Expected
    // texts that end in "\n" also pin the end of the line, those without it leave the rest open.
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

} // namespace

TEST_F(HostProgram, ParsePrintsTheConnectorAndTheUserName)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    const ProgramRun run =
        Cvupgrade({L"parse", L"--product", Product(), L"--old", old_.path(), L"--old-profile", kOldProfile});
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "connector: " + std::string(kNewPalmHandheldId) + "\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "user: Pat Palmer\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "result: 0x00000000 success\n")) << run.out;
}

// Every stage names the profile it works on; the summary counts what the new
// configuration holds, and the report carries the same with the diff.
TEST_F(HostProgram, UpgradeNamesStagesAndProfilesAndSumsUpInTextAndReport)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    TempDirectory reports;
    // The accented letter takes a non-ASCII path through the command line into the file that is
    // written. The escape keeps the name independent of the encoding of this source file.
    const std::wstring reportPath = reports / L"r\u00E9port.json";
    std::vector<std::wstring> arguments = UpgradeArguments(old_.path(), kOldProfile);
    arguments.insert(arguments.end(), {L"--report", reportPath});
    const ProgramRun run = Cvupgrade(arguments);
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    const std::string& out = run.out;
    // Checked first because a carriage return before the line feed would also make the
    // expectations below that end in "\n" fail, with a less telling message.
    EXPECT_FALSE(Has(out, "\r")) << "one line end, LF";
    EXPECT_TRUE(Has(out, "progress: ")) << out;
    // The two stage lines take the first profile of the first stage and the last profile of the
    // second, so both the counting and the change of stage are seen.
    EXPECT_TRUE(Has(out, "stage: 2000 profiles, profile 110 (appointments) 1 of 4\n")) << out;
    EXPECT_TRUE(Has(out, "stage: 2001 connector settings, profile 113 (memos) 4 of 4\n")) << out;
    EXPECT_TRUE(Has(out, "summary: profiles paired: 4 (110 appointments, 111 contacts, 112 tasks, 113 memos)\n"))
        << out;
    EXPECT_TRUE(Has(out, "summary: profiles not paired: 0\n")) << out;
    EXPECT_TRUE(Has(out, "summary: connector settings: 2 storages, ")) << out;
    EXPECT_TRUE(Has(out, "new configuration: " + WideToUtf8(target_ / (std::wstring(kNewProfile) + L".CFG")) + "\n"))
        << out;
    EXPECT_TRUE(Has(out, "log: ")) << out;
    EXPECT_FALSE(Has(out, "warning:")) << out;
    EXPECT_TRUE(Has(out, "result: 0x00000000 success\n")) << out;

    const std::vector<uint8_t> bytes = ReadFileBytes(reportPath);
    // The last argument, false, turns exceptions off: malformed JSON yields a discarded value, so
    // the assertion below can print the file's text.
    const nlohmann::json report = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << std::string(bytes.begin(), bytes.end());
    EXPECT_EQ("upgrade", report["command"]);
    EXPECT_EQ("0x00000000", report["result"]["code"]);
    EXPECT_EQ(0, report["exitStatus"]);
    // This has to be an assertion, since the element at index 3 is read next and operator[] on a
    // const array does not check its bounds.
    ASSERT_EQ(4u, report["summary"]["profilesPaired"].size());
    EXPECT_EQ(113, report["summary"]["profilesPaired"][3]["id"]);
    EXPECT_EQ("memos", report["summary"]["profilesPaired"][3]["dataTypeName"]);
    EXPECT_EQ(2, report["summary"]["connectorSettings"]["storages"]);
    EXPECT_EQ("diff", report["diff"]["kind"]);
    EXPECT_EQ(4u, report["diff"]["profiles"].size());
}

// The library succeeds, but the new version describes no profile: the host
// warns and exits with its own status.
TEST_F(HostProgram, AnUpgradeThatCarriesNoProfileWarnsAndExitsWithItsOwnStatus)
{
    // The old configuration still holds its profiles, but with none on the engine's side there is
    // nothing to pair them with. The layout is changed before the installation is made from it.
    Install([](ProductLayout& layout) { layout.engine.profiles.clear(); });
    WriteOld(OldConfigurationKind::PalmHandheld);
    const ProgramRun run = Cvupgrade(UpgradeArguments(old_.path(), kOldProfile));
    // The result line still reports success, so a caller can tell this outcome from a full upgrade
    // only by the exit status and the warning.
    EXPECT_EQ(kExitNothingCarried, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "summary: profiles paired: 0\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "warning: the upgrade succeeded but carried no profile")) << run.out;
    EXPECT_TRUE(Has(run.out, "result: 0x00000000 success\n")) << run.out;
}

// A successful upgrade whose report cannot be written has a status of its own.
TEST_F(HostProgram, AReportThatCannotBeWrittenGivesItsOwnStatus)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    std::vector<std::wstring> arguments = UpgradeArguments(old_.path(), kOldProfile);
    // The target directory exists but the subdirectory does not, and creating a file does not
    // create its parent directories, so writing the report fails while the upgrade itself can
    // succeed.
    const std::wstring unwritable = target_ / L"no such directory\\report.json";
    arguments.insert(arguments.end(), {L"--report", unwritable});
    const ProgramRun run = Cvupgrade(arguments);
    EXPECT_EQ(4u, run.exitCode) << run.out << run.err;
    // The upgrade's own result stays on standard output as a success; the trouble with the report
    // goes to standard error.
    EXPECT_TRUE(Has(run.out, "result: 0x00000000 success\n")) << run.out;
    EXPECT_TRUE(Has(run.err, "cvupgrade: --report " + WideToUtf8(unwritable) + ": the file cannot be written"))
        << run.err;
}

// Each reason for 0x80043B21, a product that is not registered, and a Windows
// error: the message on standard error names the argument or file and the cause.
TEST_F(HostProgram, FailuresNameTheirCause)
{
    Install();
    TempDirectory broken;
    // Starts from a complete sample and then spoils a single file, so that this file alone can be
    // the cause. Null bytes remove the file, other bytes replace its content. A failed ASSERT in
    // here leaves only the lambda, not the test.
    const auto writeBroken = [&broken](const wchar_t* profile, const wchar_t* file, const char* bytes) {
        // The writer returns the text of its error, so an empty string means success.
        ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, broken.path(), profile));
        const std::wstring path = broken / (std::wstring(profile) + L".CFG\\" + file);
        if (bytes == nullptr) {
            ASSERT_TRUE(RemoveTree(path));
        } else {
            ASSERT_TRUE(WriteFileText(path, bytes));
        }
    };
    writeBroken(L"NoTables", L"tables.itb", nullptr);
    writeBroken(L"BadTables", L"tables.itb", "not a record file");
    writeBroken(L"NoProfiles", L"cvsync.psf", nullptr);
    writeBroken(L"BadProfiles", L"cvsync.psf", "not a compound file");

    struct Case {
        std::wstring oldDir;
        const wchar_t* oldProfile;
        std::string cause;
    };
    const std::string dir = WideToUtf8(broken.path());
    // The order matters: cases[2], the missing tables.itb, is used again below for the report.
    // Causes that end in "unusable: " leave the detail after it open. The first two cases differ
    // in what is absent: the directory itself, or only the profile within it.
    const std::vector<Case> cases = {
        {broken / L"absent", L"Old", "--old " + dir + "\\absent: directory missing"},
        {broken.path(), L"Absent", "--old-profile Absent: profile missing (no directory " + dir + "\\Absent.CFG)"},
        {broken.path(), L"NoTables", dir + "\\NoTables.CFG\\tables.itb missing or unusable: the file does not exist"},
        {broken.path(), L"BadTables", dir + "\\BadTables.CFG\\tables.itb missing or unusable: "},
        {broken.path(), L"NoProfiles", dir + "\\NoProfiles.CFG\\cvsync.psf unusable: the file does not exist"},
        {broken.path(), L"BadProfiles", dir + "\\BadProfiles.CFG\\cvsync.psf unusable: "},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Cvupgrade(UpgradeArguments(c.oldDir, c.oldProfile));
        EXPECT_EQ(kExitFailed, run.exitCode) << c.cause;
        // All six cases share this result code, so only the cause on standard error tells them
        // apart.
        EXPECT_TRUE(Has(run.out, "result: 0x80043B21 the old configuration is missing or unusable\n")) << run.out;
        EXPECT_TRUE(Has(run.err, "cvupgrade: " + c.cause)) << run.err;
    }

    // The report of a failed upgrade carries the result and its cause, no summary.
    const std::wstring reportPath = broken / L"report.json";
    std::vector<std::wstring> reported = UpgradeArguments(broken.path(), L"NoTables");
    reported.insert(reported.end(), {L"--report", reportPath});
    EXPECT_EQ(kExitFailed, Cvupgrade(reported).exitCode);
    const std::vector<uint8_t> bytes = ReadFileBytes(reportPath);
    const nlohmann::json report = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ("0x80043B21", report["result"]["code"]);
    // The comparison is exact, unlike the substring search on standard error: the report holds the
    // bare cause, without the "cvupgrade: " prefix or a line end.
    EXPECT_EQ(cases[2].cause, report["result"]["cause"]);
    // The summary is expected as an explicit null, not as an empty object, so readers of the
    // report can tell that no upgrade was summed up.
    EXPECT_TRUE(report["summary"].is_null());
    EXPECT_EQ(1, report["exitStatus"]);

    // The GUID is well formed, so it passes the check of --product and the run fails at the
    // registry lookup. That gives the status of a failure, 1, not the 2 of a usage error.
    const std::string unknown = "{0BADC0DE-0000-4000-8000-00000000BEEF}";
    const ProgramRun unregistered = Cvupgrade(
        {L"parse", L"--product", Utf8ToWide(unknown), L"--old", broken.path(), L"--old-profile", L"NoTables"});
    EXPECT_EQ(kExitFailed, unregistered.exitCode);
    EXPECT_TRUE(Has(unregistered.err,
                    "cvupgrade: product " + unknown + " is not registered (HKCR\\CLSID\\" + unknown + "\\ProductPath)"))
        << unregistered.out << unregistered.err;

    // Without the engine's description the engine answers 0x80070002; the
    // host adds the platform's own text of it.
    ASSERT_TRUE(RemoveTree(product_->directory() + L"\\cvsyncEx.ini"));
    const ProgramRun windows = Cvupgrade(UpgradeArguments(broken.path(), L"NoTables"));
    EXPECT_EQ(kExitFailed, windows.exitCode);
    EXPECT_TRUE(Has(windows.out, "result: 0x80070002 ")) << windows.out;
    // The wording of the system's message depends on the language of Windows, so the check asks
    // only for some text beyond the prefix and the line feed.
    EXPECT_TRUE(Has(windows.err, "cvupgrade: ") && windows.err.size() > std::string("cvupgrade: \n").size())
        << windows.err;
}

TEST_F(HostProgram, UsageErrorsNameWhatIsWrongAndPrintTheShortUsageOnce)
{
    Install();
    const std::wstring product = Product();
    struct Case {
        std::vector<std::wstring> arguments;
        DWORD exitCode;
        std::string text;  // expected on standard output (exit 0) or error
    };
    // Each faulty command has one thing wrong; where another option is under test, the product is
    // the registered one. The directories "x" and "y" are placeholders, and the expected status 2
    // shows that the options are judged before anything is looked for on disk.
    const std::vector<Case> cases = {
        {{}, kExitUsage, "A subcommand is required"},
        {{L"frobnicate"}, kExitUsage, "unknown command 'frobnicate'"},
        {{L"upgrade", L"--product", product, L"--old", L"x", L"--old-profile", L"y"}, kExitUsage, "--new is required"},
        {{L"parse", L"--product", product, L"--old", L"x", L"--old-profile", L"y", L"--new", L"z"},
         kExitUsage, "parse does not take --new (an option of upgrade)"},
        {{L"parse", L"--product", product, L"--old", L"x", L"--old-profile", L"y", L"--frob"},
         kExitUsage, "parse: unknown option --frob"},
        {{L"parse", L"--product", L"not-a-guid", L"--old", L"x", L"--old-profile", L"y"},
         kExitUsage, "--product not-a-guid: not a braced GUID"},
        {{L"--help"}, 0, "Exit status: 0 success"},
        {{L"upgrade", L"--help"}, 0, "--report"},
        {{L"--version"}, 0, "configurationupgrade.dll 1.0.0.0\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Cvupgrade(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.text;
        // Help and version are answers that were asked for and go to standard output, while usage
        // errors go to standard error.
        const std::string& shown = c.exitCode == 0 ? run.out : run.err;
        EXPECT_TRUE(Has(shown, c.text)) << run.out << run.err;
        if (c.exitCode == kExitUsage) {
            // The second search starts one character after the first hit, so it finds only a
            // repetition. If there was no hit, first + 1 wraps round to 0 and the whole text is
            // searched again; the check before it has then already failed.
            const size_t first = run.err.find("usage: cvupgrade");
            EXPECT_NE(std::string::npos, first) << run.err;
            EXPECT_EQ(std::string::npos, run.err.find("usage: cvupgrade", first + 1)) << run.err;
        }
    }
}

// The demo's configuration, written by cvsample, shows every stage and
// carries its maps, filters and history.
TEST_F(HostProgram, TheRealisticSampleGoesThroughAllSixStages)
{
    Install();
    const ProgramRun sample =
        RunProgram(L"cvsample.exe", {L"realistic", old_.path(), L"Real", L"--user", L"Pat Palmer", L"--history-items",
                                     L"300"});
    ASSERT_EQ(0u, sample.exitCode) << sample.out << sample.err;
    // The whole output is compared, so any extra line from cvsample fails the test.
    EXPECT_EQ("old configuration: " + WideToUtf8(old_.path()) + "\\Real.CFG\n"
              "main connector: {01D0E001-0000-4000-8000-000000000002} Palm Handheld\n",
              sample.out);
    const ProgramRun run = Cvupgrade(UpgradeArguments(old_.path(), L"Real"));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    // Looking for the last profile, 4 of 4, in each of the six stages shows that every stage ran
    // through to its end and not merely that it began.
    for (const char* stage : {"2000 profiles", "2001 connector settings", "2002 sync pairs and folders",
                              "2003 field maps", "2004 filters", "2005 history"}) {
        EXPECT_TRUE(Has(run.out, "stage: " + std::string(stage) + ", profile 113 (memos) 4 of 4\n")) << stage;
    }
    EXPECT_TRUE(Has(run.out, "summary: folders: 12\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "summary: field maps: 4\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "summary: filters: 6\n")) << run.out;
    // Copied, and entered in cvlink.upg: both connectors of every pair have a handler.
    EXPECT_TRUE(Has(run.out, "summary: history files: 4 copied, 4 entered in cvlink.upg\n")) << run.out;

    // A user name that the old version's ANSI code page cannot hold is
    // refused, not stored as question marks.
    const ProgramRun foreign =
        RunProgram(L"cvsample.exe", {L"palm", old_.path(), L"Foreign", L"--user", L"\u65E5\u672C"});
    EXPECT_EQ(kExitUsage, foreign.exitCode) << foreign.out;
    EXPECT_TRUE(Has(foreign.err, "the old version stored user names in the ANSI code page")) << foreign.err;
    // The refusal must come before anything is written, so no partly made configuration is left
    // behind.
    EXPECT_FALSE(DirectoryExists(old_ / L"Foreign.CFG"));
}

// --log switches the log on for one run: the upgrade's start and end lines
// reach the log that the host names, and the options are put back.
TEST_F(HostProgram, LogSwitchesTheLogOnForOneRun)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    // No conn_install.cfg beside the DLL names a product with a logger
    // library: the built-in log, whose options are beside the host.
    const std::wstring options = ExecutableDirectory() + L"\\cvoptcfg.cfg";
    // Existence and content are kept apart: a file that was absent must be absent again
    // afterwards, and one that was there must come back byte for byte.
    const bool existed = FileExists(options);
    const std::vector<uint8_t> before = existed ? ReadFileBytes(options) : std::vector<uint8_t>();
    std::vector<std::wstring> arguments = UpgradeArguments(old_.path(), kOldProfile);
    arguments.push_back(L"--log");
    const ProgramRun run = Cvupgrade(arguments);
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    const std::string marker = "log: ";
    const size_t at = run.out.find(marker);
    ASSERT_NE(std::string::npos, at) << run.out;
    // Takes the text between "log: " and the end of its line. With the marker at 0 and "C:\a.log
    // (switched on for this run)" behind it, the line feed is at 40, so 40 - 0 - 5 = 35 characters
    // are taken.
    const std::string line = run.out.substr(at + marker.size(), run.out.find('\n', at) - at - marker.size());
    const std::string suffix = " (switched on for this run)";
    // The length is compared first, because line.size() - suffix.size() is unsigned and would wrap
    // round for a shorter line.
    ASSERT_TRUE(line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        << line;
    // Removing the suffix leaves the path: 35 - 27 = 8 characters, "C:\a.log" in the example
    // above. The host prints UTF-8, so the path is converted back to wide characters before the
    // file is opened.
    const std::vector<uint8_t> bytes = ReadFileBytes(Utf8ToWide(line.substr(0, line.size() - suffix.size())));
    const std::string log(bytes.begin(), bytes.end());
    // The start line names this run's own directories, so it is found even if the log also holds
    // text from other runs. The search for the end line begins there, and only the part between
    // the two is examined for mutex traces.
    const std::string start = "UpgradeConfiguration start: old " + WideToUtf8(old_.path()) + "\\Old.CFG, new " +
                              WideToUtf8(target_.path()) + "\\New.CFG, product " + WideToUtf8(Product()) +
                              ", language 1033, components 0";
    const size_t first = log.find(start);
    // A failure prints at most the last 4000 characters of the log.
    ASSERT_NE(std::string::npos, first) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    const size_t last = log.find("UpgradeConfiguration end: result 0x00000000 success", first);
    ASSERT_NE(std::string::npos, last);
    EXPECT_EQ(std::string::npos, log.substr(first, last - first).find("CCVXMutex:")) << "mutex traces need detail 2";
    // The child process has ended by now, so the options must already be back as they were.
    EXPECT_EQ(existed, FileExists(options));
    if (existed) {
        EXPECT_EQ(before, ReadFileBytes(options));
    }
}
