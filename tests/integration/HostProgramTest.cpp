// The host program cvupgrade.exe, run as a child process against the stand-in
// product: what it prints line by line (LF line ends), its summary and JSON
// report, the causes it names for failures and its exit statuses.
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/integration/StandInProductTest.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CompoundFileLayout.h"
#include "tests/support/FileLinks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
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

    std::vector<std::wstring> UpgradeArguments(const std::wstring& oldDir, const std::wstring& oldProfile) const
    {
        return {L"upgrade", L"--product", Product(),      L"--old",         oldDir,     L"--old-profile",
                oldProfile, L"--new",     target_.path(), L"--new-profile", kNewProfile};
    }

    // A plain substring search: it proves neither the order of lines nor their number. Expected
    // texts that end in "\n" also pin the end of the line, those without it leave the rest open.
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::vector<std::wstring> ParseArguments(const std::wstring& oldDir, const std::wstring& oldProfile) const
    {
        return {L"parse", L"--product", Product(), L"--old", oldDir, L"--old-profile", oldProfile};
    }

    static std::vector<std::wstring> With(std::vector<std::wstring> arguments, const std::vector<std::wstring>& more)
    {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    static nlohmann::json ReadJson(const std::wstring& path)
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }

    // The campaign's devices fixture: the old configuration in
    // {old}\Configurations\ with the SyncML connector's directory beside it,
    // upgraded into {target}\Configurations\ (the new SyncML connector's
    // directory beside that).
    void InstallDevices()
    {
        Install(ShapeDevicesProduct);
        ASSERT_EQ("", WriteRichOldConfiguration(old_.path(), cu::kProfileFileVersion, CampaignFixture::Devices));
        RememberOld();
    }
    std::wstring DevicesOld() const { return old_.path() + CampaignConfigurationsDirectory(CampaignFixture::Devices); }
    std::wstring DevicesNew() const
    {
        return target_.path() + CampaignConfigurationsDirectory(CampaignFixture::Devices);
    }
    std::wstring NewConnector() const { return target_ / L"SyncML Device Connector"; }
    std::vector<std::wstring> DevicesUpgrade(const std::vector<std::wstring>& more = {}) const
    {
        return With({L"upgrade", L"--product", Product(), L"--old", DevicesOld(), L"--old-profile", kCampaignOldProfile,
                     L"--new", DevicesNew(), L"--new-profile", kCampaignNewProfile},
                    more);
    }
    cu::UpgradeRecord DevicesRecord() const
    {
        cu::UpgradeRecord record;
        EXPECT_EQ(S_OK, cu::ReadUpgradeRecord(cu::UpgradeRecordPath(DevicesNew(), kCampaignNewProfile), record));
        return record;
    }

    // The lines of out that start with prefix, without it.
    static std::vector<std::string> LinesOf(const std::string& out, const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos)
                end = out.size();
            if (out.compare(at, prefix.size(), prefix) == 0)
                lines.push_back(out.substr(at + prefix.size(), end - at - prefix.size()));
            at = end + 1;
        }
        return lines;
    }
};

// cvupgrade.exe and the DLL copied into a directory of their own, so that the
// built-in log (TkTrace.log) and its options (cvoptcfg.cfg), which lie beside
// the host program, are the test's own and go with it.
class HostCopy {
public:
    HostCopy()
    {
        for (const wchar_t* file : {L"cvupgrade.exe", L"configurationupgrade.dll"}) {
            ok_ =
                ok_ && ::CopyFileW((ExecutableDirectory() + L"\\" + file).c_str(), (directory_ / file).c_str(), FALSE);
        }
    }
    bool ok() const { return ok_; }
    std::wstring Program() const { return directory_ / L"cvupgrade.exe"; }
    std::wstring Options() const { return directory_ / L"cvoptcfg.cfg"; }
    std::wstring Keep() const { return directory_ / L"cvoptcfg.cfg.cvupgrade-log"; }
    std::string Log() const
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(directory_ / L"TkTrace.log");
        return std::string(bytes.begin(), bytes.end());
    }
    ProgramRun Run(const std::vector<std::wstring>& arguments) const { return RunProgramAt(Program(), arguments); }

private:
    TempDirectory directory_;
    bool ok_ = true;
};

// This process's environment with TMP and TEMP naming directory, as a block
// for CreateProcessW.
std::vector<wchar_t> EnvironmentWithTemporaryDirectory(const std::wstring& directory)
{
    std::vector<wchar_t> block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        if (::CompareStringOrdinal(text.substr(0, 4).c_str(), -1, L"TMP=", -1, TRUE) == CSTR_EQUAL ||
            ::CompareStringOrdinal(text.substr(0, 5).c_str(), -1, L"TEMP=", -1, TRUE) == CSTR_EQUAL) {
            continue;
        }
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(L'\0');
    }
    if (strings != nullptr)
        ::FreeEnvironmentStringsW(strings);
    for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
        const std::wstring text = name + directory;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// The lines of a log, without the time stamp of a trace line ("HH:MM:SS.mmm: ").
std::vector<std::string> LogTexts(const std::string& log)
{
    std::vector<std::string> texts;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 14 && line[2] == ':' && line[8] == '.' && line.compare(12, 2, ": ") == 0) {
            line = line.substr(14);
        }
        texts.push_back(line);
        start = end + 1;
    }
    return texts;
}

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
        std::string text; // expected on standard output (exit 0) or error
    };
    const std::vector<Case> cases = {
        {{}, kExitUsage, "A subcommand is required"},
        {{L"frobnicate"}, kExitUsage, "unknown command 'frobnicate'"},
        {{L"upgrade", L"--product", product, L"--old", L"x", L"--old-profile", L"y"}, kExitUsage, "--new is required"},
        {{L"parse", L"--product", product, L"--old", L"x", L"--old-profile", L"y", L"--new", L"z"},
         kExitUsage,
         "parse does not take --new (an option of upgrade)"},
        {{L"parse", L"--product", product, L"--old", L"x", L"--old-profile", L"y", L"--frob"},
         kExitUsage,
         "parse: unknown option --frob"},
        {{L"parse", L"--product", L"not-a-guid", L"--old", L"x", L"--old-profile", L"y"},
         kExitUsage,
         "--product not-a-guid: not a braced GUID"},
        {{L"--help"}, 0, "Exit status: 0 success"},
        // Every command's options, also in the tool's own help.
        {{L"--help"}, 0, "--old-profile"},
        {{L"--help"}, 0, "--report"},
        {{L"upgrade", L"--help"}, 0, "--report"},
        {{L"--version"}, 0, "configurationupgrade.dll 1.0.0.0\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Cvupgrade(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.text;
        const std::string& shown = c.exitCode == 0 ? run.out : run.err;
        EXPECT_TRUE(Has(shown, c.text)) << run.out << run.err;
        if (c.exitCode == kExitUsage) {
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
    const ProgramRun sample = RunProgram(
        L"cvsample.exe", {L"realistic", old_.path(), L"Real", L"--user", L"Pat Palmer", L"--history-items", L"300"});
    ASSERT_EQ(0u, sample.exitCode) << sample.out << sample.err;
    EXPECT_EQ("old configuration: " + WideToUtf8(old_.path()) +
                  "\\Real.CFG\n"
                  "main connector: {01D0E001-0000-4000-8000-000000000002} Palm Handheld\n",
              sample.out);
    const ProgramRun run = Cvupgrade(UpgradeArguments(old_.path(), L"Real"));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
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
    EXPECT_FALSE(DirectoryExists(old_ / L"Foreign.CFG"));
}

// --log switches the log on for one run: the upgrade's start and end lines
// reach the log that the host names, and the options are put back. The log
// holds the library's lines only, not those of the host's own readers (which
// read temporary copies), and a directory given with its closing separator is
// named with one separator. A name with a line break cannot forge a line.
TEST_F(HostProgram, LogSwitchesTheLogOnForOneRun)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    // A settings storage that only the host's readers open, damaged: the
    // readers meet it, and the log must not hear of it.
    const std::wstring stray = old_ / L"Old.CFG\\01D0E001000040008000000000000FF0";
    ASSERT_TRUE(CreateDirectories(stray) && WriteFileText(stray + L"\\userarea.cfg", "not a compound file"));
    RememberOld();
    // No conn_install.cfg beside the DLL names a product with a logger
    // library: the built-in log, whose options are beside the host.
    const HostCopy host;
    ASSERT_TRUE(host.ok());
    const ProgramRun run = host.Run(With(UpgradeArguments(old_.path() + L"\\", kOldProfile), {L"--log"}));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "log: " + WideToUtf8(host.Program().substr(0, host.Program().size() - 13)) +
                                 "TkTrace.log (switched on for this run)\n"))
        << run.out;
    const std::string log = host.Log();
    const std::string start = "UpgradeConfiguration start: old " + WideToUtf8(old_.path()) + "\\Old.CFG, new " +
                              WideToUtf8(target_.path()) + "\\New.CFG, product " + WideToUtf8(Product()) +
                              ", language 1033, components 0";
    const size_t first = log.find(start);
    ASSERT_NE(std::string::npos, first) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    const std::string end = "UpgradeConfiguration end: result 0x00000000 success\r\n";
    const size_t last = log.find(end, first);
    ASSERT_NE(std::string::npos, last);
    EXPECT_EQ(std::string::npos, log.substr(first, last - first).find("CCVXMutex:")) << "mutex traces need detail 2";
    EXPECT_EQ(log.size(), last + end.size()) << "written after the upgrade's end: " << log.substr(last);
    // The damaged storage is read by the host's readers only, from a copy that keeps its name.
    EXPECT_FALSE(Has(log, "01D0E001000040008000000000000FF0")) << "a line names a copy of the host's own readers:\n"
                                                               << log;
    EXPECT_FALSE(FileExists(host.Options()));
    EXPECT_FALSE(FileExists(host.Keep()));

    // A profile name that would end the line and forge the end of a successful
    // upgrade is refused, and logged escaped on its line.
    const std::wstring forged = L"New\r\n10:00:00.000: UpgradeConfiguration end: result 0x00000000 success";
    std::vector<std::wstring> arguments = UpgradeArguments(old_.path(), kOldProfile);
    arguments[10] = forged;
    const ProgramRun refused = host.Run(With(arguments, {L"--log"}));
    EXPECT_EQ(kExitFailed, refused.exitCode);
    EXPECT_TRUE(Has(refused.out, "result: 0x80043CA0 ")) << refused.out;
    EXPECT_TRUE(Has(refused.err, "cvupgrade: new location: the profile name \"New\\r\\n10:00:00.000: "
                                 "UpgradeConfiguration end: result 0x00000000 success\" is not one plain file name: "
                                 "it holds the control character \\x0d\n"))
        << refused.err;
    size_t successes = 0;
    bool causeLogged = false;
    for (const std::string& text : LogTexts(host.Log())) {
        successes += text.compare(0, 51, "UpgradeConfiguration end: result 0x00000000 success") == 0;
        causeLogged = causeLogged || text.find("cvupgrade: new location: the profile name \"New\\r\\n") == 0;
    }
    EXPECT_EQ(1u, successes) << host.Log();
    EXPECT_TRUE(causeLogged) << host.Log();
}

// A run stopped while the log was switched on for it leaves the options on;
// the next start of cvupgrade puts them back and says so.
TEST_F(HostProgram, ALogLeftOnByAStoppedRunIsPutBackAtTheNextStart)
{
    Install();
    const ProgramRun sample =
        RunProgram(L"cvsample.exe", {L"realistic", old_.path(), L"Old", L"--history-items", L"3000"});
    ASSERT_EQ(0u, sample.exitCode) << sample.err;
    RememberOld();
    const HostCopy host;
    ASSERT_TRUE(host.ok());
    const std::string options = "[cvwin]\r\nTranslatorLogVerbosity=0\r\n";
    ASSERT_TRUE(WriteFileText(host.Options(), options));

    // Stopped as soon as it has switched the log on; what the stopped run
    // leaves in its temporary directory (one of the test's own) goes with it.
    const TempDirectory temporary;
    std::wstring commandLine = L"\"" + host.Program() + L"\"";
    for (const std::wstring& argument : With(UpgradeArguments(old_.path(), kOldProfile), {L"--log"})) {
        commandLine += L" \"" + argument + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::vector<wchar_t> environment = EnvironmentWithTemporaryDirectory(temporary.path());
    ASSERT_TRUE(::CreateProcessW(host.Program().c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                                 &info));
    const cu::UniqueHandle thread(info.hThread);
    const cu::UniqueHandle process(info.hProcess);
    bool switchedOn = false;
    for (int i = 0; i < 6000 && !switchedOn; ++i) {
        switchedOn = FileExists(host.Keep()) && ReadFileBytes(host.Options()).size() > options.size();
        if (!switchedOn)
            ::Sleep(5);
    }
    ::TerminateProcess(process.get(), 9);
    ::WaitForSingleObject(process.get(), 10000);
    ASSERT_TRUE(switchedOn) << "the run ended before it was seen with the log switched on";
    ASSERT_TRUE(FileExists(host.Keep()));
    RemoveTree(target_ / L"New");
    RemoveTree(target_ / L"New.CFG");

    const ProgramRun next = host.Run(ParseArguments(old_.path(), kOldProfile));
    EXPECT_EQ(0u, next.exitCode) << next.out << next.err;
    EXPECT_TRUE(Has(next.err, "was left with the log switched on by cvupgrade --log (process " +
                                  std::to_string(info.dwProcessId) +
                                  "), which was stopped before it ended: it is put "
                                  "back as it was before that run"))
        << next.err;
    // As before the stopped run (the library adds the defaults of the keys it reads).
    const std::string file = WideToUtf8(host.Options());
    for (const char* key : {"cvwin/TranslatorLogVerbosity", "General/TraceLog", "General/TraceDetail"}) {
        const std::string name(key);
        const size_t slash = name.find('/');
        EXPECT_EQ("0", cu::ReadIniStringUtf8(name.substr(0, slash).c_str(), name.substr(slash + 1).c_str(), "<missing>",
                                             file.c_str()))
            << key;
    }
    EXPECT_FALSE(FileExists(host.Keep()));
}

// The report never goes into the configurations that the run reads or writes,
// nor over a file that is not a report: refused as a usage error before
// anything runs, the files as they were.
TEST_F(HostProgram, AReportInsideEitherConfigurationOrOverAnotherFileIsRefusedBeforeAnythingRuns)
{
    Install();
    TempDirectory base;
    const std::wstring oldDir = base / L"old\\Configurations\\";
    const std::wstring newDir = base / L"new\\Configurations\\";
    ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, oldDir, L"Old"));
    ASSERT_TRUE(CreateDirectories(base / L"new\\SyncML Device Connector"));
    ASSERT_TRUE(CreateDirectories(newDir));
    const std::wstring other = base / L"notes.txt";
    ASSERT_TRUE(WriteFileText(other, "the user's own notes"));
    const TreeSnapshot before = SnapshotTree(base.path());
    struct Case {
        std::wstring report;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {oldDir + L"Old.CFG\\tables.itb", "lies in the old configuration ("},
        {oldDir + L"Old\\report.json", "lies in the old configuration's profile directory"},
        {base / L"old\\SyncML Connector\\report.json", "lies in a connector directory of the old configuration"},
        {newDir + L"New.CFG\\cvsync.psf", "lies in the new configuration ("},
        {newDir + L"NEW.cfg", "lies in the new configuration ("},
        {base / L"new\\SyncML Device Connector\\r.json", "lies in a connector directory of the new configuration"},
        {newDir + L"New.upgrade-in-progress", "lies in the journal of the new configuration"},
        {other, "the file exists and is not a report of cvupgrade or cvmsiaction; it is left as it is"},
        {base.path(), "is a directory"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Cvupgrade({L"upgrade", L"--product", Product(), L"--old", oldDir, L"--old-profile",
                                          L"Old", L"--new", newDir, L"--new-profile", L"New", L"--report", c.report});
        EXPECT_EQ(kExitUsage, run.exitCode) << WideToUtf8(c.report);
        EXPECT_TRUE(Has(run.err, "cvupgrade: --report " + WideToUtf8(c.report) + ": " + c.cause)) << run.err;
        EXPECT_FALSE(Has(run.out, "result:")) << run.out;
    }
    EXPECT_TRUE(before == SnapshotTree(base.path())) << "a refused run changed the files";

    // A report of an earlier run is replaced.
    const std::wstring report = base / L"report.json";
    const std::vector<std::wstring> upgrade = {L"upgrade",       L"--product", Product(), L"--old", oldDir,
                                               L"--old-profile", L"Old",       L"--new",  newDir,   L"--new-profile",
                                               L"New",           L"--report",  report};
    ASSERT_EQ(0u, Cvupgrade(upgrade).exitCode);
    const ProgramRun again = Cvupgrade(upgrade);
    ASSERT_EQ(0u, again.exitCode) << again.err;
    EXPECT_EQ("cvupgrade", ReadJson(report)["tool"]);
    EXPECT_FALSE(FileExists(report + L".cvupgrade-part"));
}

// Each refusal of a location names the argument, the text and why, on
// standard error and in the report; a drive without a path ("C:") is refused
// before anything is written (it used to write the configuration into the
// drive's root while the summary read the current directory).
TEST_F(HostProgram, LocationRefusalsNameTheArgumentAndTheCause)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    const std::wstring drive = target_.path().substr(0, 2);
    const std::string driveText = WideToUtf8(drive);
    struct Case {
        std::vector<std::wstring> arguments;
        const char* code;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {{L"--new", drive},
         "0x80043CB0",
         "new location: the directory \"" + driveText +
             "\" is not a full path: it is relative to the current "
             "directory of drive " +
             driveText},
        {{L"--new", drive + L"name"},
         "0x80043CB0",
         "new location: the directory \"" + driveText +
             "name\" is not a "
             "full path"},
        {{L"--new", L"\\name"},
         "0x80043CB0",
         "new location: the directory \"\\name\" is not a full path: it is "
         "relative to the root of the current drive"},
        {{L"--old", drive}, "0x80043CB0", "old location: the directory \"" + driveText + "\" is not a full path"},
        {{L"--new-profile", L"a:b"},
         "0x80043CA0",
         "new location: the profile name \"a:b\" is not one plain file "
         "name: it holds the character :"},
        {{L"--new", old_.path(), L"--new-profile", kOldProfile},
         "0x80043CA2",
         "new location: " + WideToUtf8(old_.path()) + "\\Old is the old configuration's " + WideToUtf8(old_.path()) +
             "\\Old"},
    };
    TempDirectory reports;
    for (const Case& c : cases) {
        std::vector<std::wstring> arguments = UpgradeArguments(old_.path(), kOldProfile);
        for (size_t i = 0; i + 1 < c.arguments.size(); i += 2) {
            for (size_t k = 0; k + 1 < arguments.size(); ++k) {
                if (arguments[k] == c.arguments[i])
                    arguments[k + 1] = c.arguments[i + 1];
            }
        }
        const ProgramRun run = Cvupgrade(With(arguments, {L"--report", reports / L"r.json"}));
        EXPECT_EQ(kExitFailed, run.exitCode) << c.cause;
        EXPECT_TRUE(Has(run.out, std::string("result: ") + c.code + " ")) << run.out;
        EXPECT_TRUE(Has(run.err, "cvupgrade: " + c.cause)) << run.err;
        EXPECT_EQ(0u, ReadJson(reports / L"r.json")["result"]["cause"].get<std::string>().find(c.cause));
    }
    EXPECT_FALSE(DirectoryExists(drive + L"\\" + kNewProfile + L".CFG"));
    EXPECT_FALSE(DirectoryExists(drive + L"\\" + kNewProfile));
    EXPECT_TRUE(SnapshotTree(target_.path()).empty());
}

// The product's faults each name their cause: which file, and what is wrong
// with it, or which connector has no handler and why.
TEST_F(HostProgram, ProductFaultsNameTheirCause)
{
    struct Case {
        const char* what;
        std::function<void(ProductLayout&)> shape;
        OldConfigurationKind kind;
        bool upgrade;
        const char* code;
        std::string cause; // after "cvupgrade: " and the product directory
    };
    const auto without = [](const wchar_t* file) {
        return [file](ProductLayout& layout) { layout.replacedFiles[file] = std::nullopt; };
    };
    const auto description = [](const char* text) {
        return [text](ProductLayout& layout) { layout.replacedFiles[kUpgradeDescriptionFile] = std::string(text); };
    };
    const auto handler = [](const char* library) {
        return [library](ProductLayout& layout) {
            for (DescriptionConnector& connector : layout.upgradeDescription) {
                if (!connector.customUpgradeHandler.empty())
                    connector.customUpgradeHandler = library;
            }
        };
    };
    const std::vector<Case> cases = {
        {"no engine", [](ProductLayout& layout) { layout.binaries.erase(layout.binaries.begin()); },
         OldConfigurationKind::PalmHandheld, false, "0x80043B1D", "\\cvsyncEx.dll is missing"},
        {"no description", without(kUpgradeDescriptionFile), OldConfigurationKind::PalmHandheld, true, "0x80043BD2",
         "\\configurationupgrade.xml is missing"},
        {"hostile declaration", description("<?xml version=\"1.00000000000000000000\"?><CONNECTORS/>"),
         OldConfigurationKind::PalmHandheld, true, "0x80043BD2",
         "\\configurationupgrade.xml: the XML declaration names an unknown version"},
        {"not well-formed", description("<CONNECTORS>\n<CONNECTOR SectionKey=\"x\">\n</CONNECTORS>"),
         OldConfigurationKind::PalmHandheld, false, "0x80043BD2", "\\configurationupgrade.xml: not well-formed XML"},
        {"handler climbs out", handler("..\\sampleconnector.dll"), OldConfigurationKind::SampleConnector, false,
         "0x80004005", "its CustomUpgradeHandler \"..\\sampleconnector.dll\" is refused"},
        {"handler missing", handler("absent.dll"), OldConfigurationKind::SampleConnector, false, "0x80004005",
         "its CustomUpgradeHandler \"absent.dll\" is missing"},
        {"unknown main connector", [](ProductLayout&) {}, OldConfigurationKind::Unmapped, false, "0x80004005",
         "the old main connector \"Lotus Organizer 5\" {01D0E001-0000-4000-8000-000000000004} (system 4) has no "
         "connector in the new version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.shape);
        TempDirectory old;
        ASSERT_EQ("", WriteSampleOldConfiguration(c.kind, old.path(), L"Old"));
        const ProgramRun run =
            Cvupgrade(c.upgrade ? UpgradeArguments(old.path(), L"Old") : ParseArguments(old.path(), L"Old"));
        EXPECT_EQ(kExitFailed, run.exitCode);
        EXPECT_TRUE(Has(run.out, std::string("result: ") + c.code + " ")) << run.out;
        EXPECT_TRUE(Has(run.err, c.cause)) << run.err;
        EXPECT_EQ(1u, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    }
}

// An upgrade whose old main connector the new version does not know goes on
// (the library keeps the new configuration's own main connector), where parse
// fails: the upgrade says so in a warning.
TEST_F(HostProgram, AnUpgradeOfAnUnknownMainConnectorWarns)
{
    Install();
    WriteOld(OldConfigurationKind::Unmapped);
    TempDirectory reports;
    const ProgramRun run =
        Cvupgrade(With(UpgradeArguments(old_.path(), kOldProfile), {L"--report", reports / L"r.json"}));
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == kExitNothingCarried) << run.out << run.err;
    const std::string warning = "the old main connector \"Lotus Organizer 5\" {01D0E001-0000-4000-8000-000000000004} "
                                "(system 4) has no connector in the new version";
    EXPECT_TRUE(Has(run.out, "warning: " + warning)) << run.out;
    EXPECT_EQ(0u, ReadJson(reports / L"r.json")["warnings"][0].get<std::string>().find(warning));
}

// An old cvsync.psf with a cycle in its directory tree hung the host's own
// reader (which explains the library's refusal) at full load: now refused
// with its cause, quickly.
TEST_F(HostProgram, AProfileFileWithACycleInItsDirectoryTreeIsReportedNotHungOn)
{
    Install();
    ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, old_.path(), kOldProfile));
    const std::wstring profileFile = old_ / L"Old.CFG\\cvsync.psf";
    std::vector<uint8_t> bytes = ReadFileBytes(profileFile);
    ASSERT_TRUE(MakeDirectoryTreeCycle(bytes));
    ASSERT_TRUE(WriteFileBytes(profileFile, bytes));
    RememberOld();
    for (const std::vector<std::wstring>& arguments :
         {ParseArguments(old_.path(), kOldProfile), UpgradeArguments(old_.path(), kOldProfile)}) {
        const ProgramRun run = RunProgram(L"cvupgrade.exe", arguments, 30000);
        EXPECT_EQ(kExitFailed, run.exitCode) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "result: 0x80043B21 ")) << run.out;
        EXPECT_TRUE(Has(run.err, "\\Old.CFG\\cvsync.psf unusable: damaged: ")) << run.err;
    }
}

// A new directory that is a file, lies below one, or names a device: the
// cause names the path (the result was only "Windows error" and "Write fault").
TEST_F(HostProgram, ANewLocationThatCannotBeWrittenNamesThePath)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    const std::wstring file = target_ / L"a file";
    ASSERT_TRUE(WriteFileText(file, "x"));
    struct Case {
        std::wstring directory;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {file, "--new " + WideToUtf8(file) + ": " + WideToUtf8(file) + " is a file, not a directory"},
        {file + L"\\below",
         "--new " + WideToUtf8(file) + "\\below: " + WideToUtf8(file) + " is a file, not a directory"},
        {target_ / L"NUL", "--new " + WideToUtf8(target_ / L"NUL") + ": NUL names a device, not a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> arguments = UpgradeArguments(old_.path(), kOldProfile);
        arguments[8] = c.directory;
        const ProgramRun run = Cvupgrade(arguments);
        EXPECT_EQ(kExitFailed, run.exitCode) << run.out;
        EXPECT_TRUE(Has(run.err, "cvupgrade: " + c.cause)) << run.err;
    }
}

// Texts of old files and arguments stay on their line: a user name with a
// line break cannot forge the facts that scripts read from the output.
TEST_F(HostProgram, AUserNameWithALineBreakCannotForgeOutputLines)
{
    Install();
    OldConfigurationOptions options;
    options.userName = "Pat\r\nconnector: {00000000-0000-0000-0000-000000000000}\nresult: 0x00000000 success";
    WriteOld(OldConfigurationKind::PalmHandheld, options);
    const ProgramRun run = Cvupgrade(ParseArguments(old_.path(), kOldProfile));
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "user: Pat\\r\\nconnector: {00000000-0000-0000-0000-000000000000}\\nresult: 0x00000000 "
                             "success\n"))
        << run.out;
    size_t connectors = 0, results = 0;
    for (size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
        connectors += run.out.compare(at, 11, "connector: ") == 0;
        results += run.out.compare(at, 8, "result: ") == 0;
        if (run.out.find('\n', at) == std::string::npos)
            break;
    }
    EXPECT_EQ(1u, connectors) << run.out;
    EXPECT_EQ(1u, results) << run.out;
}

// cvsample never mixes two configurations: it refuses a location that holds
// one, unless --force replaces it.
TEST_F(HostProgram, CvsampleRefusesAnExistingConfigurationUnlessForced)
{
    ASSERT_EQ(0u, RunProgram(L"cvsample.exe", {L"realistic", old_.path(), L"Old", L"--history-items", L"5"}).exitCode);
    ASSERT_TRUE(WriteFileText(old_ / L"Old.CFG\\mine.txt", "the user's own"));
    const TreeSnapshot before = SnapshotTree(old_.path());
    const ProgramRun refused = RunProgram(L"cvsample.exe", {L"palm", old_.path(), L"Old"});
    EXPECT_EQ(kExitFailed, refused.exitCode);
    EXPECT_TRUE(Has(refused.err, "cvsample: " + WideToUtf8(old_ / L"Old.CFG") + " exists: nothing is written"))
        << refused.err;
    EXPECT_TRUE(before == SnapshotTree(old_.path()));
    const ProgramRun forced = RunProgram(L"cvsample.exe", {L"palm", old_.path(), L"Old", L"--force"});
    EXPECT_EQ(0u, forced.exitCode) << forced.err;
    EXPECT_FALSE(FileExists(old_ / L"Old.CFG\\mine.txt"));
    EXPECT_FALSE(DirectoryExists(old_ / L"Old")) << "the realistic configuration's profile directory went too";
    EXPECT_TRUE(FileExists(old_ / L"Old.CFG\\cvsync.psf"));
}

// cvproduct installs into a directory again with the same identifier and
// files; an identifier registered for another directory is refused.
TEST_F(HostProgram, CvproductReinstallsTheSameProductAndRefusesOneRegisteredElsewhere)
{
    TempDirectory product;
    const auto idOf = [](const std::string& out) {
        const size_t at = out.find("product: ");
        return at == std::string::npos ? std::string() : out.substr(at + 9, 38);
    };
    const ProgramRun first = RunProgram(L"cvproduct.exe", {L"install", product.path()});
    ASSERT_EQ(0u, first.exitCode) << first.err;
    const std::string id = idOf(first.out);
    ASSERT_EQ(38u, id.size()) << first.out;
    const std::vector<uint8_t> installed = ReadFileBytes(product / L"conn_install.cfg");
    const ProgramRun again = RunProgram(L"cvproduct.exe", {L"install", product.path()});
    EXPECT_EQ(0u, again.exitCode) << again.err;
    EXPECT_EQ(id, idOf(again.out));
    EXPECT_EQ(installed, ReadFileBytes(product / L"conn_install.cfg"));

    TempDirectory elsewhere;
    const ProgramRun moved = RunProgram(L"cvproduct.exe", {L"install", elsewhere.path(), L"--product", Utf8ToWide(id)});
    EXPECT_EQ(kExitFailed, moved.exitCode);
    EXPECT_TRUE(Has(moved.err, "cvproduct: product " + id + " is registered for " + WideToUtf8(product.path())))
        << moved.err;
    EXPECT_FALSE(FileExists(elsewhere / L"conn_install.cfg"));
    const ProgramRun removed = RunProgram(L"cvproduct.exe", {L"uninstall", L"--product", Utf8ToWide(id)});
    EXPECT_TRUE(Has(removed.out, "removed: " + id)) << removed.out << removed.err;
}

// A phone's SyncML connector beside the old configurations directory: the
// summary and the report count the connector directory that the upgrade wrote
// beside the new one, created by the upgrade or there before (its files then
// replaced and set aside), and list from the upgrade's record what was set
// aside: an earlier configuration and the user's own connector files. The
// diff shows the connector's settings moved, the password masked.
TEST_F(HostProgram, TheSummaryAndReportShowTheConnectorDirectoriesAndWhatWasSetAside)
{
    InstallDevices();
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "an earlier configuration and the user's connector files there" : "nothing there");
        ASSERT_TRUE(RemoveTree(target_.path()) && CreateDirectories(target_.path()));
        if (there) {
            ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, target_ / L"Configurations",
                                                      kCampaignNewProfile));
            ASSERT_TRUE(CreateDirectories(NewConnector()));
            ASSERT_TRUE(WriteFileText(NewConnector() + L"\\Settings.cfg", "[General]\r\nMine=kept\r\n"));
            ASSERT_TRUE(WriteFileText(NewConnector() + L"\\SmlClntModel.cfg", "[Model]\r\nDeviceID=Mine\r\n"));
        }
        TempDirectory reports;
        const ProgramRun run = Cvupgrade(DevicesUpgrade({L"--report", reports / L"r.json"}));
        ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
        const nlohmann::json report = ReadJson(reports / L"r.json");
        const cu::UpgradeRecord record = DevicesRecord();
        EXPECT_EQ(WideToUtf8(cu::UpgradeRecordPath(DevicesNew(), kCampaignNewProfile)), report["record"]);

        // Every set-aside and replaced entry of the record, in its order.
        std::vector<std::string> aside;
        nlohmann::json expected = nlohmann::json::array();
        size_t replaced = 0;
        for (const cu::UpgradeRecordEntry& entry : record.entries) {
            if (entry.kind == cu::UpgradeRecordKind::SetAside || entry.kind == cu::UpgradeRecordKind::Replaced) {
                aside.push_back(WideToUtf8(entry.other));
                expected.push_back({{"path", WideToUtf8(entry.path)}, {"aside", WideToUtf8(entry.other)}});
                replaced += entry.kind == cu::UpgradeRecordKind::Replaced;
            }
        }
        EXPECT_EQ(there ? 2u : 0u, replaced) << "the user's two files";
        EXPECT_EQ(there, aside.size() > replaced) << "the earlier configuration";
        EXPECT_EQ(aside, LinesOf(run.out, "set aside: ")) << run.out;
        EXPECT_EQ(expected, report["setAside"]);
        for (const std::string& path : aside) {
            EXPECT_TRUE(FileExists(Utf8ToWide(path)) || DirectoryExists(Utf8ToWide(path))) << path;
        }

        const std::string directory = WideToUtf8(NewConnector());
        EXPECT_TRUE(Has(run.out, "summary: connector directories: 1\n")) << run.out;
        const std::vector<std::string> lines = LinesOf(run.out, "summary: connector directory: " + directory + ": ");
        ASSERT_EQ(1u, lines.size()) << run.out;
        EXPECT_TRUE(Has(lines[0],
                        there ? " created, 2 replaced; the earlier files are set aside)" : "(created by the upgrade)"))
            << lines[0];
        ASSERT_EQ(1u, report["summary"]["connectorDirectories"].size()) << report["summary"].dump();
        const nlohmann::json& counted = report["summary"]["connectorDirectories"][0];
        EXPECT_EQ(directory, counted["directory"]);
        EXPECT_GE(counted["files"].get<int>(), 4);
        EXPECT_GE(counted["values"].get<int>(), 10);
        EXPECT_EQ(!there, counted["createdByUpgrade"].get<bool>());
        EXPECT_EQ(there ? 2 : 0, counted["filesReplaced"].get<int>());
        EXPECT_GE(counted["filesCreated"].get<int>(), there ? 2 : 0);

        const nlohmann::json& moved = report["diff"]["connectorDirectories"];
        ASSERT_EQ(1u, moved.size()) << moved.dump();
        bool password = false;
        for (const nlohmann::json& change : moved[0]["changes"]) {
            if (change["item"] == "Settings.cfg: General/Password") {
                password = true;
                EXPECT_EQ("********", change["new"]);
            }
        }
        EXPECT_TRUE(password) << moved.dump();
        const std::vector<uint8_t> bytes = ReadFileBytes(reports / L"r.json");
        EXPECT_EQ(std::string::npos, std::string(bytes.begin(), bytes.end()).find("00112233445566778899"));
    }
}

// What the upgrade skipped, as its record notes it, is a warning line and in
// the report's warnings: a SyncML device identifier that is not one plain
// file name, an old Settings.cfg that is not a runtime settings file, an old
// file that is a link.
TEST_F(HostProgram, TheRecordsWarningsAreWarningLinesAndInTheReport)
{
    InstallDevices();
    const std::wstring model = old_ / L"SyncML Connector\\SmlClntModel.cfg";
    ASSERT_TRUE(WriteFileText(model, "[Model]\r\nDeviceID=..\\Nokia 6310\r\n"));
    ASSERT_TRUE(WriteFileText(DevicesOld() + L"Old.CFG\\Settings.cfg", "not a compound file"));
    TempDirectory elsewhere;
    ASSERT_TRUE(WriteFileText(elsewhere / L"history", "not the old configuration's"));
    const std::wstring history = DevicesOld() + L"Old\\7.ish";
    ASSERT_TRUE(::DeleteFileW(history.c_str()));
    std::unique_ptr<ScopedLink> link(new ScopedLink(history, elsewhere / L"history", false));
    RememberOld();

    TempDirectory reports;
    const ProgramRun run = Cvupgrade(DevicesUpgrade({L"--report", reports / L"r.json"}));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    const std::vector<std::string> recorded = DevicesRecord().Warnings();
    std::vector<std::string> expected = {"the device identifier of " + WideToUtf8(model) +
                                             " is not one plain file name; the device's directory and files are not "
                                             "carried",
                                         "Settings.cfg does not read as runtime settings"};
    if (link->made())
        expected.push_back("7.ish of the old configuration is a link; not read");
    for (const std::string& part : expected) {
        EXPECT_EQ(
            1, std::count_if(recorded.begin(), recorded.end(), [&part](const std::string& w) { return Has(w, part); }))
            << part << "\n"
            << ::testing::PrintToString(recorded);
    }
    std::vector<std::string> escaped;
    for (const std::string& warning : recorded)
        escaped.push_back(cu::EscapeLineText(warning));
    EXPECT_EQ(escaped, LinesOf(run.out, "warning: ")) << run.out;
    EXPECT_EQ(nlohmann::json(recorded), ReadJson(reports / L"r.json")["warnings"]);
    // The linked file goes from the old fixture with its link.
    link.reset();
    RememberOld();
}

// Each refusal of the new location's guard names, on standard error and in
// the report, what is in the way and why, with the library's own checks:
// what is not a configuration, which path is a link, which location another
// upgrade holds, what an interrupted upgrade left to undo and where, which
// journal cannot be read. Nothing at the location is changed.
TEST_F(HostProgram, TheNewLocationsRefusalsNameWhatIsInTheWay)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    const std::wstring config = target_ / L"New.CFG";
    const std::wstring profile = target_ / L"New";
    const std::wstring journal = cu::UpgradeJournalPath(target_.path(), kNewProfile);
    TempDirectory elsewhere;
    ASSERT_TRUE(CreateDirectories(elsewhere / L"directory"));
    const auto writeJournal = [&journal](const std::vector<cu::UpgradeRecordEntry>& entries) {
        cu::CUpgradeRecordWriter writer;
        ASSERT_EQ(S_OK, writer.Create(journal));
        for (const cu::UpgradeRecordEntry& entry : entries)
            ASSERT_EQ(S_OK, writer.Append(entry));
    };
    // A file that the undo of a stopped run cannot remove while it is held.
    cu::UniqueFile held;
    std::unique_ptr<ScopedLink> link;
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* code;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"a file where the configuration goes", [&] { ASSERT_TRUE(WriteFileText(config, "mine")); }, "0x80043CA4",
         "new location: " + WideToUtf8(config) +
             " is a file, not a configuration's directory; it is left untouched (move it away, or give another --new "
             "or --new-profile)"},
        {"a directory without a configuration's files",
         [&] {
             ASSERT_TRUE(CreateDirectories(config));
             ASSERT_TRUE(WriteFileText(config + L"\\cvsync.psf", "only one of them"));
         },
         "0x80043CA4",
         "new location: " + WideToUtf8(config) +
             " is in the way and is not a configuration: it holds no file tables.itb"},
        {"a folder of the profile's name", [&] { ASSERT_TRUE(CreateDirectories(profile + L"\\Letters")); },
         "0x80043CA4",
         "new location: " + WideToUtf8(profile) +
             " is in the way and is not a configuration: it has no New.CFG beside it"},
        {"the configuration directory a link",
         [&] { link.reset(new ScopedLink(config, elsewhere / L"directory", true)); }, "0x80043CA5",
         "new location: " + WideToUtf8(config) + " is a link (or a directory on its way is one)"},
        {"a journal that is not a record", [&] { ASSERT_TRUE(WriteFileText(journal, "not a record\n")); }, "0x80043CA8",
         "new location: the journal " + WideToUtf8(journal) +
             " of an earlier upgrade into the location cannot be read: it is not an upgrade record"},
        {"a journal that names a directory outside the location",
         [&] {
             writeJournal({cu::RecordStarted("2027-01-01T10:00:00", 42),
                           cu::RecordPath(cu::UpgradeRecordKind::Created, elsewhere / L"directory")});
         },
         "0x80043CA8",
         "new location: the journal " + WideToUtf8(journal) + " of an earlier upgrade names " +
             WideToUtf8(elsewhere / L"directory") + ", which lies outside the location"},
        {"a stopped run whose configuration cannot be removed",
         [&] {
             ASSERT_TRUE(CreateDirectories(config));
             ASSERT_TRUE(WriteFileText(config + L"\\tables.itb", "held"));
             writeJournal({cu::RecordStarted("2027-01-01T10:00:00", 42),
                           cu::RecordPath(cu::UpgradeRecordKind::Created, config)});
             held.reset(::CreateFileW((config + L"\\tables.itb").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
             ASSERT_TRUE(held.valid());
         },
         "0x80043CA7",
         "new location: an earlier upgrade into " + WideToUtf8(config) +
             " was stopped, and what it did cannot all be undone now (the library's log names what failed, such as a "
             "file open in another program); its journal " +
             WideToUtf8(journal) + " lists what is left to undo: removing " + WideToUtf8(config) +
             "; the next upgrade into the location goes on with it"},
    };
    TempDirectory reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        if (link && !link->made()) {
            link.reset();
            continue; // no links on this platform
        }
        const TreeSnapshot before = SnapshotTree(target_.path());
        const ProgramRun run =
            Cvupgrade(With(UpgradeArguments(old_.path(), kOldProfile), {L"--report", reports / L"r.json"}));
        EXPECT_EQ(kExitFailed, run.exitCode) << run.out;
        EXPECT_TRUE(Has(run.out, std::string("result: ") + c.code + " ")) << run.out;
        EXPECT_TRUE(Has(run.err, "cvupgrade: " + c.cause)) << run.err;
        EXPECT_EQ(0u, ReadJson(reports / L"r.json")["result"]["cause"].get<std::string>().find(c.cause));
        EXPECT_TRUE(before == SnapshotTree(target_.path())) << "the refused run changed the new location";
        held.reset();
        link.reset();
        for (const auto& entry : SnapshotTree(target_.path())) {
            const size_t separator = entry.first.find(L'\\');
            if (separator == std::wstring::npos || separator == entry.first.size() - 1) {
                ASSERT_TRUE(RemoveTree(target_ / entry.first));
            }
        }
    }
}

// An upgrade into a location that another upgrade holds names that upgrade's
// process and journal.
TEST_F(HostProgram, AnUpgradeIntoALocationThatAnotherHoldsNamesIt)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    TempDirectory signal;
    const std::wstring pause = signal / L"first";
    BackgroundProgram first(std::wstring(L"..\\") + kTestDoublesFolder + L"\\upgraderun.exe",
                            {L"--dll", ExecutableDirectory() + L"\\configurationupgrade.dll", L"--product", Product(),
                             L"--old", old_.path(), L"--old-profile", kOldProfile, L"--new", target_.path(),
                             L"--new-profile", kNewProfile, L"--pause-at", L"1", L"--signal", pause});
    ASSERT_TRUE(first.started());
    for (int waited = 0; waited < 1200 && !FileExists(pause + L".paused"); ++waited)
        ::Sleep(50);
    ASSERT_TRUE(FileExists(pause + L".paused")) << first.Wait().out;

    const ProgramRun run = Cvupgrade(UpgradeArguments(old_.path(), kOldProfile));
    EXPECT_EQ(kExitFailed, run.exitCode) << run.out;
    EXPECT_TRUE(Has(run.out, "result: 0x80043CA6 ")) << run.out;
    EXPECT_TRUE(Has(run.err, "cvupgrade: new location: another upgrade into " + WideToUtf8(target_ / L"New.CFG") +
                                 " is running (process "))
        << run.err;
    EXPECT_TRUE(Has(run.err, "; its journal " + WideToUtf8(cu::UpgradeJournalPath(target_.path(), kNewProfile)) +
                                 "): it holds the location until it ends"))
        << run.err;
    ASSERT_TRUE(WriteFileText(pause + L".go", ""));
    EXPECT_EQ(0u, first.Wait().exitCode);
}
