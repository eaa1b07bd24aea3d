// The robustness campaign through the real DLL: damaged inputs of every file
// format that an upgrade reads, each run in a worker process with a time
// bound. Every run returns, leaves the old configuration byte for byte as it
// was, and succeeds or leaves no new configuration behind.
//
// Budget and seed come from the environment, so that make test runs a few
// inputs per format and make fuzz many:
//     CU_ROBUSTNESS_INPUTS   inputs per format (default 10)
//     CU_ROBUSTNESS_SEED     seed (default 1); input i of a format is always the same
//     CU_ROBUSTNESS_FIRST    number of the first input (default 0), so that a format's inputs can be
//                            run in blocks side by side
//     CU_ROBUSTNESS_FORMATS  formats to run, separated by "|" (default all)
//     CU_ROBUSTNESS_SHARD    "k/n": only the formats whose place in the list is k modulo n
//     CU_ROBUSTNESS_OUT      where failing inputs are kept (default bin\robustness-failures)
//     CU_ROBUSTNESS_STRICT_ROLLBACK    1 (default): a new configuration left after a failure fails the run
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/robustness/RobustnessCampaign.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "tests/support/CompoundFileLayout.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace cutest;

namespace {

std::string Environment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::wstring FailureDirectory()
{
    const std::string out = Environment("CU_ROBUSTNESS_OUT", "");
    return out.empty() ? ExecutableDirectory() + L"\\robustness-failures" : cu::Utf8ToWide(out);
}

std::vector<const RobustnessFormat*> SelectedFormats()
{
    const std::string names = Environment("CU_ROBUSTNESS_FORMATS", "");
    unsigned shard = 0, shards = 1;
    if (std::sscanf(Environment("CU_ROBUSTNESS_SHARD", "0/1").c_str(), "%u/%u", &shard, &shards) != 2 || shards == 0) {
        shard = 0, shards = 1;
    }
    std::vector<const RobustnessFormat*> selected;
    const std::vector<RobustnessFormat>& formats = RobustnessFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::string name = formats[i].name;
        if (i % shards == shard && (names.empty() || ("|" + names + "|").find("|" + name + "|") != std::string::npos)) {
            selected.push_back(&formats[i]);
        }
    }
    return selected;
}

void Print(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

TEST(Robustness, DamagedInputsOfEveryFormat)
{
    const uint64_t inputs = std::strtoull(Environment("CU_ROBUSTNESS_INPUTS", "10").c_str(), nullptr, 10);
    const uint64_t seed = std::strtoull(Environment("CU_ROBUSTNESS_SEED", "1").c_str(), nullptr, 10);
    const uint64_t first = std::strtoull(Environment("CU_ROBUSTNESS_FIRST", "0").c_str(), nullptr, 10);
    const bool strictRollBack = Environment("CU_ROBUSTNESS_STRICT_ROLLBACK", "1") == "1";
    const std::vector<const RobustnessFormat*> formats = SelectedFormats();
    ASSERT_FALSE(formats.empty());
    Print("robustness: seed " + std::to_string(seed) + ", " + std::to_string(inputs) + " inputs per format from " +
          std::to_string(first));
    for (const RobustnessFormat* format : formats) {
        CampaignRun run;
        run.format = format;
        run.seed = seed;
        run.first = first;
        run.count = inputs;
        run.out = FailureDirectory();
        const DWORD started = ::GetTickCount();
        const CampaignFigures figures = RunCampaign(run);
        Print(FiguresLine(format->name, figures) + "  (" + std::to_string((::GetTickCount() - started) / 1000) +
              " s)");
        for (const std::string& failure : figures.failures) Print("robustness:   " + failure);
        EXPECT_EQ(inputs, figures.inputs) << format->name;
        EXPECT_EQ(0u, figures.crashes) << format->name;
        EXPECT_EQ(0u, figures.hangs) << format->name;
        EXPECT_EQ(0u, figures.oldChanged) << format->name;
        EXPECT_EQ(0u, figures.carriedLost) << format->name;
        if (strictRollBack) {
            EXPECT_EQ(0u, figures.newLeft) << format->name;
        }
    }
}

// Each format's file as written, unmutated: the upgrade succeeds, so that
// the campaign's damage is what makes an input fail.
TEST(Robustness, UnmutatedInputsUpgrade)
{
    for (const RobustnessFormat* format : SelectedFormats()) {
        CampaignRun run;
        run.format = format;
        run.out = FailureDirectory();
        const CampaignFigures figures = RunCampaign(run);
        EXPECT_EQ(1u, figures.inputs) << format->name;
        EXPECT_EQ(1u, figures.upgraded) << format->name;
        EXPECT_EQ((std::map<uint32_t, uint64_t>{{0u, 1u}}), figures.parseResults) << format->name;
        EXPECT_EQ(0u, figures.oldChanged) << format->name;
        for (const std::string& failure : figures.failures) ADD_FAILURE() << failure;
    }
}

// The inputs that made the platform's compound file reader spin without end
// (every cut of a sample cvsync.psf between 3,584 and 10,240 bytes, and bit
// flips in directory entries' sibling indexes) and a description whose XML
// version has 40 digits (it overwrote the stack of one platform's parser):
// refused cleanly and quickly.
TEST(Robustness, InputsThatOnceHungOrCrashedAreRefused)
{
    // A profile file of ten profiles, larger than the longest of those cuts.
    TempDirectory fixtures;
    ProfileFileBuilder builder;
    ProfileConfigurationFixture& config = builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
    config.defaultProfile = cu::DefaultProfileFields(cu::TodayDayNumber());
    for (int16_t dataType = 0; dataType < 10; ++dataType) {
        ProfileFixture fixture;
        fixture.record = cu::DefaultProfileFields(cu::TodayDayNumber());
        fixture.record.textA = kOldOutlook.name;
        fixture.record.partnerSystemId = kOldOutlook.systemNumber;
        fixture.record.dataType = dataType;
        config.profiles.push_back(fixture);
    }
    ASSERT_TRUE(builder.WriteTo(fixtures / L"sample.psf"));
    const std::vector<uint8_t> profile = ReadFileBytes(fixtures / L"sample.psf");
    ASSERT_GT(profile.size(), 10240u);
    CompoundFileLayout layout;
    ASSERT_TRUE(ReadCompoundFileLayout(profile, layout));

    std::vector<std::wstring> profiles;
    for (size_t size = 3584; size <= 10240; size += 512) {
        profiles.push_back(fixtures / (L"cut-" + std::to_wstring(size) + L".psf"));
        ASSERT_TRUE(WriteFileBytes(profiles.back(), std::vector<uint8_t>(profile.begin(), profile.begin() + size)));
    }
    const struct {
        size_t entry;
        size_t field;
        int bit;
    } flips[] = {{1, kEntryLeftSibling, 0}, {1, kEntryRightSibling, 1}, {2, kEntryRightSibling, 0},
                 {3, kEntryLeftSibling, 2}};
    for (const auto& flip : flips) {
        std::vector<uint8_t> bytes = profile;
        bytes[layout.directoryEntries[flip.entry] + flip.field] ^= static_cast<uint8_t>(1u << flip.bit);
        profiles.push_back(fixtures / (L"flip-" + std::to_wstring(flip.entry) + L"-" + std::to_wstring(flip.field) +
                                       L"-" + std::to_wstring(flip.bit) + L".psf"));
        ASSERT_TRUE(WriteFileBytes(profiles.back(), bytes));
    }
    ASSERT_EQ(18u, profiles.size());

    CampaignRun run;
    run.format = FindRobustnessFormat("cvsync.psf");
    run.replay = profiles;
    run.inputBoundMs = 20000;
    run.out = fixtures / L"out";
    CampaignFigures figures = RunCampaign(run);
    EXPECT_EQ(18u, figures.inputs);
    EXPECT_EQ(0u, figures.crashes + figures.hangs + figures.oldChanged);
    EXPECT_EQ((std::map<uint32_t, uint64_t>{{static_cast<uint32_t>(cu::CU_E_OLD_CONFIGURATION), 18u}}),
              figures.parseResults);
    EXPECT_EQ((std::map<uint32_t, uint64_t>{{static_cast<uint32_t>(cu::CU_E_OLD_CONFIGURATION), 18u}}),
              figures.upgradeResults);
    EXPECT_EQ(0u, figures.newLeft);
    for (const std::string& failure : figures.failures) ADD_FAILURE() << failure;

    const std::wstring description = fixtures / L"long-version.xml";
    ASSERT_TRUE(WriteFileText(description, "<?xml version=\"1." + std::string(40, '0') + "\"?><CONNECTORS/>"));
    run.format = FindRobustnessFormat("configurationupgrade.xml");
    run.replay = {description};
    figures = RunCampaign(run);
    EXPECT_EQ(1u, figures.inputs);
    EXPECT_EQ(0u, figures.crashes + figures.hangs + figures.oldChanged);
    EXPECT_EQ((std::map<uint32_t, uint64_t>{{static_cast<uint32_t>(cu::CU_E_DESCRIPTION_NOT_LOADED), 1u}}),
              figures.upgradeResults);
}

} // namespace
