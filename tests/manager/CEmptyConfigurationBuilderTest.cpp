/*
 * Tests the builder that runs sync engine sessions, the lookup of a product's path and the
 * callback that is handed to the engine. A recording engine stands in for the product's own; the
 * fixture scripts its answers through an ini file in the product directory and reads back the
 * calls it logged there. An answer therefore has to be written before the builder call it is meant
 * for, and the log is read after that call. The expected lists pin the order of the engine calls
 * as well as their arguments.
 */
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CEmptyConfigurationBuilder.h"
#include "configurationupgrade/manager/CUpgradeEngineCallback.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/TestFiles.h"
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

const GUID kConnector = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Global because the progress callback is a plain function without a context argument. Each report
// adds two elements, code then detail, so two reports give four numbers. SetUp empties it, since
// it outlives the single test.
std::vector<uint32_t> g_progress;
void __cdecl RecordProgress(uint32_t code, uint32_t detail)
{
    g_progress.push_back(code);
    g_progress.push_back(detail);
}

// A product whose sync engine is the recording engine.
class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(product_.Install(L"recordingengine.dll", L"cvsyncEx.dll"));
        // The builder finds the engine through this id, so the product has to be installed before
        // a builder is used. The language 1031 comes back as the last field of the logged Open
        // line.
        context_.productId = product_.id();
        context_.languageId = 1031;
        g_progress.clear();
    }

    void Answer(const std::string& lines)
    {
        // Replaces the whole file, so answers of an earlier call in the same test do not carry
        // over to the next one.
        WriteFileText(product_.directory() + L"\\engine-answers.ini", "[Answers]\r\n" + lines);
    }

    std::vector<std::string> Calls() const
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(product_.directory() + L"\\engine-calls.log");
        std::vector<std::string> lines;
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        while (std::getline(in, line)) {
            // The log is read as raw bytes, and getline splits at the line feed only; a carriage
            // return left at the end would make the comparison with the expected lines fail.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    std::string Location() const { return cu::WideToUtf8(target_.path()); }

    RegisteredProduct product_;
    TempDirectory target_;
    UpgradeContext context_;
};

} // namespace


TEST_F(BuilderTest, BuildsWithoutAttachingWhenTheHostHasNoCallback)
{
    context_.componentCount = 3;
    // Component ids become bits in eight 32-bit words: word id / 32, bit id % 32. Ids 0 and 31 are
    // the lowest and highest bit of word 0, giving 80000001; id 32 is the lowest bit of word 1,
    // giving 00000001.
    context_.componentIds[0] = 0;
    context_.componentIds[1] = 31;
    context_.componentIds[2] = 32;
    {
        // The block ends the builder before the log is read, so the expected list also covers
        // whatever its destructor might call.
        CEmptyConfigurationBuilder builder(&context_);
        EXPECT_EQ(CU_S_OK, builder.BuildConfiguration(target_.path().c_str(), L"CVDATA"));
    }
    const std::vector<std::string> expected = {
        "CreateSyncEngineSession",
        "Open CVDATA " + Location() + " 1031",
        "CreateConfiguration 0 8 80000001 00000001 00000000 00000000 00000000 00000000 00000000 00000000",
        "Close",
        "Release",
    };
    EXPECT_EQ(expected, Calls());
    EXPECT_TRUE(DirectoryExists(target_ / L"CVDATA.CFG"));
}

TEST_F(BuilderTest, RelaysProgressThroughAnAttachedCallback)
{
    Answer("Progress=10,20\r\n");
    context_.componentCount = 1;
    // The highest id that fits the eight words: 255 / 32 is word 7 and 255 % 32 is bit 31, hence
    // 80000000 in the last word.
    context_.componentIds[0] = 255;
    // With a callback in the context the session gains an attach after Open and a detach before
    // Close. The 32 in the AttachCallback line is the mask 0x20 that CUpgradeEngineCallback
    // answers.
    context_.progressCallback = &RecordProgress;
    {
        CEmptyConfigurationBuilder builder(&context_);
        EXPECT_EQ(CU_S_OK, builder.RebuildConfiguration(target_.path().c_str(), L"New"));
    }
    const std::vector<std::string> expected = {
        "CreateSyncEngineSession",
        "Open New " + Location() + " 1031",
        "AttachCallback 32",
        "CreateConfiguration 0 8 00000000 00000000 00000000 00000000 00000000 00000000 00000000 80000000",
        "DetachCallback",
        "Close",
        "Release",
    };
    EXPECT_EQ(expected, Calls());
    // The two scripted values arrive as two reports, each with detail 0.
    EXPECT_EQ((std::vector<uint32_t>{10, 0, 20, 0}), g_progress);
}

TEST_F(BuilderTest, FailuresOfTheEngineAreReturnedAfterCloseAndRelease)
{
    // Close is expected even though Open failed: the session is wound down the same way on failure
    // as on success, and the engine's code still comes back unchanged.
    Answer("Open=0x80004005\r\n");
    CEmptyConfigurationBuilder builder(&context_);
    EXPECT_EQ(CU_HR_E_FAIL, builder.BuildConfiguration(target_.path().c_str(), L"New"));
    EXPECT_EQ((std::vector<std::string>{"CreateSyncEngineSession", "Open New " + Location() + " 1031", "Close",
                                        "Release"}),
              Calls());

    // The same builder is used again; now Open succeeds and the later step fails, so the result
    // has to come from CreateConfiguration.
    Answer("CreateConfiguration=0x80070005\r\n");
    EXPECT_EQ(static_cast<HRESULT>(0x80070005UL), builder.BuildConfiguration(target_.path().c_str(), L"New"));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, builder.BuildConfiguration(nullptr, L"New"));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, builder.SetMainConnector(target_.path().c_str(), nullptr, &kConnector));
}

TEST_F(BuilderTest, SetsTheMainConnector)
{
    // The engine's refusal must reach the caller as it is, with Close and Release still following
    // it.
    Answer("SetMainConnector=0x80004001\r\n");
    CEmptyConfigurationBuilder builder(&context_);
    EXPECT_EQ(CU_HR_E_NOTIMPL, builder.SetMainConnector(target_.path().c_str(), L"New", &kConnector));
    EXPECT_EQ((std::vector<std::string>{"CreateSyncEngineSession", "Open New " + Location() + " 1031",
                                        "SetMainConnector " + cu::WideToUtf8(GuidToText(kConnector)), "Close",
                                        "Release"}),
              Calls());
}

TEST_F(BuilderTest, FindsPalmOsAsTheCurrentEntryWithoutEnumerating)
{
    // Two entries are announced, yet the log has no GetEntryCount: a current entry with the right
    // name settles the search, and its id is the answer.
    Answer("CurrentEntry=Palm OS\r\nCurrentEntryId=" + cu::WideToUtf8(GuidToText(kConnector)) + "\r\nEntries=2\r\n");
    CEmptyConfigurationBuilder builder(&context_);
    bool found = false;
    GUID id{};
    EXPECT_EQ(CU_S_OK, builder.FindPalmOs(target_.path().c_str(), L"New", &found, &id));
    EXPECT_TRUE(found);
    EXPECT_TRUE(IsEqualGUID(kConnector, id));
    EXPECT_EQ((std::vector<std::string>{"CreateSyncEngineSession", "Open New " + Location() + " 1031",
                                        "GetCurrentEntry 260", "Close", "Release"}),
              Calls());
}

TEST_F(BuilderTest, EnumerationOfEntriesLetsTheLastPalmOsWin)
{
    const GUID second = {0xAAAA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    // Entry 0 matches, entry 1 cannot be fetched and entry 2 matches again. The failure is skipped
    // rather than ending the loop, and the id of entry 2 replaces that of entry 0. Only fetched
    // entries are released, the extra object before the entry itself.
    Answer("CurrentEntry=Outlook\r\nEntries=3\r\nEntry0=Palm OS\r\nEntryId0=" + cu::WideToUtf8(GuidToText(kConnector)) +
           "\r\nGetEntry1=0x80004005\r\nEntry2=Palm OS\r\nEntryId2=" + cu::WideToUtf8(GuidToText(second)) + "\r\n");
    CEmptyConfigurationBuilder builder(&context_);
    bool found = false;
    GUID id{};
    // found and id are what the test checks.
    cu::IgnoreResult(builder.FindPalmOs(target_.path().c_str(), L"New", &found, &id));
    EXPECT_TRUE(found);
    EXPECT_TRUE(IsEqualGUID(second, id));
    const std::vector<std::string> expected = {
        "CreateSyncEngineSession", "Open New " + Location() + " 1031", "GetCurrentEntry 260", "GetEntryCount",
        "GetEntry 0", "Entry.GetName 0 260", "Entry.GetId 0", "Extra.Release 0", "Entry.Release 0",
        "GetEntry 1", "GetEntry 2", "Entry.GetName 2 260", "Entry.GetId 2", "Extra.Release 2", "Entry.Release 2",
        "Close", "Release",
    };
    EXPECT_EQ(expected, Calls());
}

TEST_F(BuilderTest, ActivateEntryAnswersTheLastStateCall)
{
    const std::string id = cu::WideToUtf8(GuidToText(kConnector));
    // The first state call fails and the second answers 1. The expected result is 1, so the later
    // answer overwrites the earlier failure.
    Answer("SetEntryState=0x80004005\r\nSetEntryState2=0x00000001\r\n");
    CEmptyConfigurationBuilder builder(&context_);
    EXPECT_EQ(1, builder.ActivateEntry(target_.path().c_str(), L"New", &kConnector));
    EXPECT_EQ((std::vector<std::string>{"CreateSyncEngineSession", "Open New " + Location() + " 1031",
                                        "SetEntryState " + id + " 4",
                                        "SetEntryState2 {00000000-0000-0000-0000-000000000000} 4", "Close",
                                        "Release"}),
              Calls());

    Answer("");
    ::DeleteFileW((product_.directory() + L"\\engine-calls.log").c_str());
    // The log was deleted so that index 3 counts from this run's first call. The fourth call is
    // now SelectEntry, where the previous run had SetEntryState2.
    EXPECT_EQ(CU_S_OK, builder.ActivateEntry(target_.path().c_str(), L"New", &kConnector));
    EXPECT_EQ("SelectEntry " + id, Calls()[3]);
}

TEST(EmptyConfigurationBuilder, WithoutARegisteredProductNothingIsLoaded)
{
    UpgradeContext context;
    context.productId = {0x0BADF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    wchar_t path[260] = {};
    EXPECT_EQ(CU_E_PRODUCT_NOT_REGISTERED, GetProductPath(&context.productId, path, 260));
    CEmptyConfigurationBuilder builder(&context);
    TempDirectory target;
    // The lookup itself reports the missing registration, but the builder answers with its own
    // code, both here and in CreateSession. Callers of the builder cannot tell an unregistered
    // product from a bad argument.
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, builder.BuildConfiguration(target.path().c_str(), L"CVDATA"));
    SyncEngineSession* session = nullptr;
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, builder.CreateSession(&session));
}

TEST(EmptyConfigurationBuilder, ProductPathIsReadFromTheRegistration)
{
    RegisteredProduct product;
    wchar_t path[260] = {};
    EXPECT_EQ(CU_S_OK, GetProductPath(&product.id(), path, 260));
    EXPECT_EQ(product.directory(), std::wstring(path));
}

TEST(UpgradeEngineCallback, AnswersOnlyProgress)
{
    // Without a progress function OnProgress still answers success, so the engine is not stopped
    // by a missing listener. The other notifications are declined with a code of their own.
    CUpgradeEngineCallback callback(nullptr);
    uint32_t mask = 0;
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, callback.GetNotificationMask(nullptr));
    EXPECT_EQ(CU_S_OK, callback.GetNotificationMask(&mask));
    EXPECT_EQ(0x20u, mask);
    EXPECT_EQ(CU_E_NOTIFICATION_NOT_HANDLED, callback.OnNotify1(0));
    EXPECT_EQ(CU_E_NOTIFICATION_NOT_HANDLED, callback.OnNotify2(0));
    EXPECT_EQ(CU_E_NOTIFICATION_NOT_HANDLED, callback.OnNotify3(0, 0, 0));
    EXPECT_EQ(CU_E_NOTIFICATION_NOT_HANDLED, callback.OnNotify4(0, 0, 0, 0));
    EXPECT_EQ(CU_E_NOTIFICATION_NOT_HANDLED, callback.OnNotify5(0));
    EXPECT_EQ(CU_S_OK, callback.OnProgress(5, 0, 0));
}
