// The Palm handheld and Palm Desktop handlers: the settings each copies and
// the handheld's user name.
#include "configurationupgrade/handlers/ImplPDConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPalmConnectorUpgradeHandler.h"
#include "configurationupgrade/support/SilentFaults.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/handlers/HandlerFixture.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <string>

using namespace cutest;

namespace {

cu::IConnectorUpgradeHandler* NewPalm() { return NewHandler<cu::ImplPalmConnectorUpgradeHandler>(); }

// Sets everything the handler is expected to copy, whatever the data type, so a setting missing on
// the new side was left out by the handler and not by the test.
void FillPalmSettings(HandlerSides& sides)
{
    sides.SetOld("Options", "PilotUserName", "Ann Palm");
    sides.SetOld("Adaptor", "KEY", "k-123");
    sides.SetOld("Enable PalmDesktop", "UseRedirector", "yes");
    sides.SetOldInt("Options", "OptionChange", 3);
    // A negative number, so that the copy must keep the sign: it is expected back as "-2".
    sides.SetOldInt("Options", "TextIndicator", -2);
    sides.SetOldInt("Options", "TextSizeLimit", 4096);
    sides.SetOldInt("Options", "RemoveDeletedRecords", 1);
}

} // namespace

TEST(PalmHandlerTest, SettingsByDataType)
{
    struct Case {
        uint32_t dataType;
        const char* textSizeLimit;
        const char* removeDeleted;
    };
    // Five settings are copied for both data types; the size limit and the removal of deleted
    // records are expected for e-mail only.
    const Case cases[] = {{kAppointments, "<missing>", "<missing>"}, {kMail, "4096", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        HandlerSides sides;
        FillPalmSettings(sides);
        const TreeSnapshot before = sides.OldSnapshot();
        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewPalm(), sides.Info(c.dataType)));
        EXPECT_EQ("Ann Palm", sides.NewValue("Options", "PilotUserName"));
        EXPECT_EQ("k-123", sides.NewValue("Adaptor", "KEY"));
        EXPECT_EQ("yes", sides.NewValue("Enable PalmDesktop", "UseRedirector"));
        // NewValue returns numbers as text too, so the integer 3 is compared with "3".
        EXPECT_EQ("3", sides.NewValue("Options", "OptionChange"));
        EXPECT_EQ("-2", sides.NewValue("Options", "TextIndicator"));
        EXPECT_EQ(c.textSizeLimit, sides.NewValue("Options", "TextSizeLimit"));
        EXPECT_EQ(c.removeDeleted, sides.NewValue("Options", "RemoveDeletedRecords"));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(PalmHandlerTest, MissingSettingsAreSkipped)
{
    HandlerSides sides;
    sides.SetOldInt("Options", "TextIndicator", 5);
    // E-mail is the type that copies the most settings, so those missing below are missing because
    // the old side lacks them. They must stay absent and not appear as 0 or as empty text.
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewPalm(), sides.Info(kMail)));
    EXPECT_EQ("5", sides.NewValue("Options", "TextIndicator"));
    EXPECT_EQ("<missing>", sides.NewValue("Options", "PilotUserName"));
    EXPECT_EQ("<missing>", sides.NewValue("Options", "TextSizeLimit"));
}

TEST(PalmHandlerTest, ABatchOfSettingsThatCannotBeSavedIsNotedForTheUpgrade)
{
    // The handler writes its settings as one batch, saved at its end. When
    // that save fails (the new user area held open elsewhere), the handler
    // goes on as its contract has it, and the failure is noted, so that the
    // upgrade fails and rolls back instead of answering success without them.
    HandlerSides sides;
    FillPalmSettings(sides);
    const TreeSnapshot before = sides.OldSnapshot();
    cu::IConnectorUpgradeInfo* info = sides.Info(kMail);
    cu::IConnectorUpgradeHandler* handler = NewPalm();
    ASSERT_EQ(S_OK, handler->Initialize(info));
    std::string userArea;
    ASSERT_TRUE(cu::CStorageFactory::UserAreaPath(cu::WideToUtf8(sides.newConfig()), sides.targetId, false, userArea));
    const uint32_t faultsBefore = cu::CurrentSilentFaults().writesFailed;
    {
        Microsoft::WRL::ComPtr<IStorage> held;
        ASSERT_EQ(S_OK, ::StgOpenStorage(cu::Utf8ToWide(userArea).c_str(), nullptr,
                                         STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, held.GetAddressOf()));
        EXPECT_EQ(S_OK, handler->UpgradeSettings());
    }
    EXPECT_EQ(faultsBefore + 1, cu::CurrentSilentFaults().writesFailed);
    EndRun(handler, info);
    EXPECT_EQ("<missing>", sides.NewValue("Options", "PilotUserName"));
    EXPECT_EQ(before, sides.OldSnapshot());
}

TEST(PalmHandlerTest, OldUserName)
{
    struct Case {
        const char* stored;
        bool createStorage;
        HRESULT expected;
        const wchar_t* name;  // null: both outputs null
    };
    // A storage without a name and no storage at all are different answers: the first succeeds
    // with null outputs, the second fails but still sets both outputs to empty strings.
    const Case cases[] = {
        {"Ann Palm", true, S_OK, L"Ann Palm"},
        {nullptr, true, S_OK, nullptr},
        {nullptr, false, cu::CU_E_NO_SETTINGS_STORAGE, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "none");
        HandlerSides sides;
        if (c.createStorage) {
            // Writing an unrelated setting creates the old storage, which separates the second
            // case from the third.
            sides.SetOld("Adaptor", "KEY", "k");
        }
        if (c.stored != nullptr) {
            sides.SetOld("Options", "PilotUserName", c.stored);
        }
        cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
        cu::IConnectorUpgradeHandler* handler = NewPalm();
        // GetOldUserName needs an initialized handler, so the test takes the steps of a run
        // itself: Initialize, the calls, then EndRun.
        ASSERT_EQ(S_OK, handler->Initialize(info));
        wchar_t* name = nullptr;
        wchar_t* second = nullptr;
        EXPECT_EQ(c.expected, handler->GetOldUserName(&name, &second));
        if (c.name == nullptr) {
            EXPECT_EQ(nullptr, name);
            EXPECT_EQ(nullptr, second);
        } else {
            // Fatal, because building a std::wstring from a null pointer below is undefined.
            ASSERT_NE(nullptr, name);
            ASSERT_NE(nullptr, second);
            EXPECT_EQ(std::wstring(c.name), name);
            // Both outputs carry the name, in buffers of their own.
            EXPECT_EQ(std::wstring(c.name), second);
            // Separate buffers are only required for a real name; for the empty one the test
            // leaves open whether they are shared.
            if (*c.name != L'\0') {
                EXPECT_NE(name, second);
            }
        }
        // Both outputs are required, even though they carry the same name.
        EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, handler->GetOldUserName(&name, nullptr));
        EndRun(handler, info);
    }
}

TEST(PalmDesktopHandlerTest, CopiesTheUserName)
{
    HandlerSides sides;
    sides.SetOld("", "Username", "ann");
    // A setting that the handheld's handler copies, placed here to show that this handler leaves
    // it alone.
    sides.SetOld("Options", "PilotUserName", "not copied");
    const TreeSnapshot before = sides.OldSnapshot();
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewHandler<cu::ImplPDConnectorUpgradeHandler>(), sides.Info(kAppointments)));
    EXPECT_EQ("ann", sides.NewValue("", "Username"));
    EXPECT_EQ("<missing>", sides.NewValue("Options", "PilotUserName"));
    EXPECT_EQ(before, sides.OldSnapshot());
}
