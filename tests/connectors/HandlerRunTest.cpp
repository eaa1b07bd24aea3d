// One handler run: the calling order of the contract and the release of the
// handler before its information, on every path.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/CHandlerRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the calls a cu::CHandlerRun makes on its handler and compares them with the expected
// order. Each test hands RecordingHandler objects to runs, and these append to this one shared
// list, so it must be cleared before a test or case begins.
std::vector<std::string> g_calls;

class RecordingHandler final : public cu::IConnectorUpgradeHandler {
public:
    explicit RecordingHandler(HRESULT initialize) : initialize_(initialize) {}
    virtual ~RecordingHandler() = default;
    HRESULT Initialize(cu::IConnectorUpgradeInfo*) override
    {
        g_calls.push_back("Initialize");
        return initialize_;
    }
    HRESULT Uninitialize() override
    {
        g_calls.push_back("Uninitialize");
        return S_OK;
    }
    HRESULT GetOldUserName(wchar_t**, wchar_t**) override { return S_OK; }
    HRESULT UpgradeSettings() override
    {
        g_calls.push_back("UpgradeSettings");
        return S_OK;
    }
    HRESULT UpgradeFolder(cu::IFolder*, const char*, cu::IFolderDataStorageMap*, cu::IFolder*,
                          cu::IFolderDataStorageMap*) override
    {
        return S_OK;
    }
    HRESULT TranslateHistoryId(const char*, char**) override { return cu::CU_HR_E_NOTIMPL; }
    HRESULT Release() override
    {
        g_calls.push_back("Release handler");
        // The handler frees itself, so it must come from new and nothing may use it after Release.
        // A run that released it twice would call into freed memory.
        delete this;
        return S_OK;
    }

private:
    HRESULT initialize_;
};

const GUID kId = {0x5A5A0201, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

} // namespace

TEST(HandlerRunTest, EndsEveryRunInTheContractsOrder)
{
    using After = cu::CHandlerRun::AfterFailedInitialize;
    struct Case {
        const char* what;
        // Matters only when Initialize fails: the first row asks for Release and still expects
        // Uninitialize, because its Initialize succeeds.
        After after;
        HRESULT initialize;
        // When false, the run gets a handler and its information but is never initialized.
        // Uninitialize is then not expected, even though the row asks for it after a failure.
        bool initializeCalled;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a settings run", After::Release, S_OK, true,
         {"Initialize", "UpgradeSettings", "Uninitialize", "Release handler"}},
        {"a settings run whose Initialize fails", After::Release, E_FAIL, true, {"Initialize", "Release handler"}},
        {"a history run whose Initialize fails", After::Uninitialize, E_FAIL, true,
         {"Initialize", "Uninitialize", "Release handler"}},
        {"a run that never started", After::Uninitialize, S_OK, false, {"Release handler"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        {
            cu::CHandlerRun run(c.after);
            run.Adopt(new RecordingHandler(c.initialize));
            ASSERT_EQ(S_OK, run.Describe(L"C:\\old", L"Old", L"C:\\new", L"New", &kId, &kId, 0, 0, 1033));
            if (c.initializeCalled) {
                EXPECT_EQ(c.initialize, run.Initialize());
                EXPECT_EQ(SUCCEEDED(c.initialize), run.initialized());
                if (run.initialized()) {
                    // This call is made by the test, not by the run, and stands for the work
                    // between start and end.
                    run.handler()->UpgradeSettings();
                }
                // A run is initialized once.
                EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, run.Initialize());
            }
        }
        // Compared after the block has closed, because the ending calls come from the run's
        // destructor. A second Initialize that reached the handler would show up as an extra
        // entry.
        EXPECT_EQ(c.calls, g_calls);
    }
}

TEST(HandlerRunTest, ARunWithoutHandlerOrInformationIsRefused)
{
    g_calls.clear();
    cu::CHandlerRun empty;
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, empty.Initialize());
    cu::CHandlerRun withoutInfo;
    withoutInfo.Adopt(new RecordingHandler(S_OK));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, withoutInfo.Initialize());
    // The first End releases the handler and the second finds nothing left to do. The single entry
    // in the list also shows that the refused Initialize never reached the handler.
    withoutInfo.End();
    withoutInfo.End();
    EXPECT_EQ(std::vector<std::string>({"Release handler"}), g_calls);
}
