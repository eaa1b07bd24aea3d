// The host program cvupgrade.exe, run as a child process against the stand-in
// product: it prints what the exports answer, line by line.
#include "tests/integration/StandInProductTest.h"
#include "tests/support/ChildProcess.h"

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

class HostProgram : public StandInProductTest {
protected:
    ProgramRun Cvupgrade(std::vector<std::wstring> arguments) { return RunProgram(L"cvupgrade.exe", arguments); }

    std::wstring Product() const { return GuidToText(product_->id()); }

    // The output with carriage returns removed.
    static std::string Lines(const ProgramRun& run)
    {
        std::string text;
        for (char c : run.out) {
            if (c != '\r') text += c;
        }
        return text;
    }
};

} // namespace

TEST_F(HostProgram, ParsePrintsTheConnectorAndTheUserName)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    const ProgramRun run =
        Cvupgrade({L"parse", L"--product", Product(), L"--old", old_.path(), L"--old-profile", kOldProfile});
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    const std::string lines = Lines(run);
    EXPECT_NE(std::string::npos, lines.find("connector: " + std::string(kNewPalmHandheldId) + "\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("user: Pat Palmer\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("result: 0x00000000 success\n")) << lines;
}

TEST_F(HostProgram, UpgradeReportsItsStagesAndTheResult)
{
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld);
    const ProgramRun run = Cvupgrade({L"upgrade", L"--product", Product(), L"--old", old_.path(), L"--old-profile",
                                      kOldProfile, L"--new", target_.path(), L"--new-profile", kNewProfile});
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    const std::string lines = Lines(run);
    EXPECT_NE(std::string::npos, lines.find("progress: ")) << lines;
    EXPECT_NE(std::string::npos, lines.find("stage: 2000 profiles\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("stage: 2001 connector settings\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("result: 0x00000000 success\n")) << lines;
    EXPECT_TRUE(FileExists(target_ / (std::wstring(kNewProfile) + L".CFG\\cvsync.psf")));
}

TEST_F(HostProgram, FailuresAndUsageErrorsSetTheExitStatus)
{
    Install();
    const ProgramRun missing =
        Cvupgrade({L"parse", L"--product", Product(), L"--old", old_.path(), L"--old-profile", L"Missing"});
    EXPECT_EQ(1u, missing.exitCode);
    EXPECT_NE(std::string::npos,
              Lines(missing).find("result: 0x80043B21 the old configuration is missing or unusable\n"))
        << missing.out;

    EXPECT_EQ(2u, Cvupgrade({L"parse", L"--product", L"not-a-guid", L"--old", L"x", L"--old-profile", L"y"}).exitCode);
    EXPECT_EQ(2u, Cvupgrade({L"upgrade", L"--product", Product(), L"--old", L"x", L"--old-profile", L"y"}).exitCode);
    EXPECT_EQ(2u, Cvupgrade({L"frobnicate"}).exitCode);
    const ProgramRun help = Cvupgrade({L"--help"});
    EXPECT_EQ(0u, help.exitCode);
    EXPECT_NE(std::string::npos, help.out.find("cvupgrade parse")) << help.out;
}
