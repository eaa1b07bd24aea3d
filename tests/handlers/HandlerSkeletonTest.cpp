// What every built-in handler shares: the Initialize answers and the order in
// which it opens the two sides, the default operations, and a connector that
// has no old settings.
#include "configurationupgrade/handlers/ImplAcmeConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplGWConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplLNConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplOEConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplOLKConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPDConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPalmConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplSyncMLConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplWinCEConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplXMLConnectorUpgradeHandler.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/handlers/HandlerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

struct BuiltInHandler {
    const char* name;
    HRESULT (*create)(cu::IConnectorUpgradeHandler**);
    bool targetFirst;
    // Handlers with an UpgradeFolder of their own.
    bool ownFolderUpgrade = false;
    // UpgradeSettings without old settings, in configurations of the test's
    // own directories (which have no connector directories beside them):
    // 0x80043B17 for handlers whose settings come from the old settings storage.
    HRESULT withoutOldSettings = cu::CU_E_NO_SETTINGS_STORAGE;
    // Handlers with a TranslateHistoryId of their own.
    bool translatesHistory = false;
};
const BuiltInHandler kHandlers[] = {
    {"Acme", &cu::ImplAcmeConnectorUpgradeHandler::Create, true},
    {"PD", &cu::ImplPDConnectorUpgradeHandler::Create, false},
    {"Palm", &cu::ImplPalmConnectorUpgradeHandler::Create, false},
    {"OE", &cu::ImplOEConnectorUpgradeHandler::Create, false},
    {"WinCE", &cu::ImplWinCEConnectorUpgradeHandler::Create, false, true, cu::CU_E_CONNECTOR_DIRECTORY},
    // Its options come from an old file of its own.
    {"OLK", &cu::ImplOLKConnectorUpgradeHandler::Create, false, true, S_OK},
    {"LN", &cu::ImplLNConnectorUpgradeHandler::Create, false, false, cu::CU_E_NO_SETTINGS_STORAGE, true},
    {"XML", &cu::ImplXMLConnectorUpgradeHandler::Create, false},
    {"GW", &cu::ImplGWConnectorUpgradeHandler::Create, false},
    {"SyncML", &cu::ImplSyncMLConnectorUpgradeHandler::Create, false, false, cu::CU_E_CONNECTOR_DIRECTORY},
};

cu::IConnectorUpgradeHandler* Create(const BuiltInHandler& handler)
{
    cu::IConnectorUpgradeHandler* created = nullptr;
    EXPECT_EQ(S_OK, handler.create(&created));
    return created;
}

// An information whose answers the test sets; it records which side was asked.
class ScriptedInfo : public cu::IConnectorUpgradeInfo {
public:
    bool dataTypeFails = false;
    bool targetFails = false;
    std::vector<std::string> calls;

    HRESULT GetSourceProfile(wchar_t*, uint32_t*, wchar_t*, uint32_t*,
                                               cu::IUserDataStorage2** storage) override
    {
        calls.push_back("source");
        *storage = nullptr;
        return cu::CU_STG_E_FILENOTFOUND;
    }
    HRESULT GetTargetProfile(wchar_t*, uint32_t*, wchar_t*, uint32_t*,
                                               cu::IUserDataStorage2** storage) override
    {
        calls.push_back("target");
        *storage = nullptr;
        return targetFails ? cu::CU_STG_E_FILENOTFOUND : S_OK;
    }
    HRESULT GetLanguage(uint16_t* language) override
    {
        *language = 1033;
        return S_OK;
    }
    HRESULT GetDataType(uint32_t* dataType, uint32_t* subType) override
    {
        *dataType = 0;
        *subType = 0;
        return dataTypeFails ? E_FAIL : S_OK;
    }
    HRESULT GetConnectorIds(GUID*, GUID*) override { return S_OK; }
    HRESULT Release() override { return S_OK; }
};

} // namespace

TEST(HandlerSkeletonTest, InitializeFailures)
{
    for (const BuiltInHandler& builtIn : kHandlers) {
        SCOPED_TRACE(builtIn.name);
        struct Case {
            bool nullInfo, dataTypeFails, targetFails;
            HRESULT expected;
            std::vector<std::string> calls;
        };
        const std::vector<std::string> bothSides =
            builtIn.targetFirst ? std::vector<std::string>{"target", "source"}
                                : std::vector<std::string>{"source", "target"};
        const Case cases[] = {
            {true, false, false, cu::CU_E_INVALID_ARGUMENT, {}},
            {false, true, false, cu::CU_E_HANDLER_DATA_TYPE, {}},
            // The sample handler does not look at the old side once the new
            // one has failed.
            {false, false, true, cu::CU_E_NO_SETTINGS_STORAGE,
             builtIn.targetFirst ? std::vector<std::string>{"target"} : bothSides},
            {false, false, false, S_OK, bothSides},
        };
        for (const Case& c : cases) {
            ScriptedInfo info;
            info.dataTypeFails = c.dataTypeFails;
            info.targetFails = c.targetFails;
            cu::IConnectorUpgradeHandler* handler = Create(builtIn);
            ASSERT_NE(nullptr, handler);
            EXPECT_EQ(c.expected, handler->Initialize(c.nullInfo ? nullptr : &info));
            EXPECT_EQ(c.calls, info.calls);
            EXPECT_EQ(S_OK, handler->Release());
        }
    }
}

TEST(HandlerSkeletonTest, TargetStorageThatCannotBeOpened)
{
    for (const BuiltInHandler& builtIn : kHandlers) {
        SCOPED_TRACE(builtIn.name);
        HandlerSides sides;
        sides.SetOld("", "Username", "ann");
        // A file stands where the new storage's directory belongs.
        std::string userArea;
        ASSERT_TRUE(cu::CStorageFactory::UserAreaPath(cu::WideToUtf8(sides.newConfig()), sides.targetId, false,
                                                      userArea));
        const std::wstring blocked = cu::Utf8ToWide(userArea.substr(0, userArea.rfind('\\')));
        ASSERT_TRUE(WriteFileText(blocked, "not a directory"));
        const TreeSnapshot before = sides.OldSnapshot();
        EXPECT_EQ(cu::CU_E_NO_SETTINGS_STORAGE, RunSettingsUpgrade(Create(builtIn), sides.Info(kMail)));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(HandlerSkeletonTest, ConnectorWithoutOldSettings)
{
    for (const BuiltInHandler& builtIn : kHandlers) {
        SCOPED_TRACE(builtIn.name);
        HandlerSides sides;
        const TreeSnapshot before = sides.OldSnapshot();
        cu::IConnectorUpgradeInfo* info = sides.Info(kMail);
        cu::IConnectorUpgradeHandler* handler = Create(builtIn);
        ASSERT_EQ(S_OK, handler->Initialize(info));
        EXPECT_EQ(builtIn.withoutOldSettings, handler->UpgradeSettings());
        EndRun(handler, info);
        // Nothing was written to the new storage, and the old configuration
        // did not even gain the storage's directory.
        EXPECT_EQ("<missing>", sides.NewValue("", "Username"));
        EXPECT_EQ("<missing>", sides.NewValue("Options", "PilotUserName"));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(HandlerSkeletonTest, DefaultOperations)
{
    for (const BuiltInHandler& builtIn : kHandlers) {
        SCOPED_TRACE(builtIn.name);
        HandlerSides sides;
        cu::IConnectorUpgradeInfo* info = sides.Info(kAppointments);
        cu::IConnectorUpgradeHandler* handler = Create(builtIn);
        ASSERT_EQ(S_OK, handler->Initialize(info));
        if (!builtIn.ownFolderUpgrade) {
            EXPECT_EQ(S_OK, handler->UpgradeFolder(nullptr, "key", nullptr, nullptr, nullptr));
        }
        char* newId = nullptr;
        // An identifier without "|" is no Notes identifier: the Notes handler
        // leaves it as it is.
        EXPECT_EQ(builtIn.translatesHistory ? S_OK : cu::CU_HR_E_NOTIMPL, handler->TranslateHistoryId("old", &newId));
        EXPECT_EQ(nullptr, newId);
        EndRun(handler, info);
    }
}

TEST(HandlerSkeletonTest, PalmDesktopHasNoOldUserName)
{
    HandlerSides sides;
    sides.SetOld("", "Username", "ann");
    cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
    cu::IConnectorUpgradeHandler* handler = Create(kHandlers[1]);
    ASSERT_EQ(S_OK, handler->Initialize(info));
    wchar_t* name = nullptr;
    wchar_t* second = nullptr;
    EXPECT_EQ(S_OK, handler->GetOldUserName(&name, &second));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(nullptr, second);
    EndRun(handler, info);
}
