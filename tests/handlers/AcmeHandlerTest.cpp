// The sample connector's built-in handler: the settings it carries over and
// the old user name.
#include "configurationupgrade/handlers/ImplAcmeConnectorUpgradeHandler.h"
#include "tests/handlers/HandlerFixture.h"

#include "tests/support/TableFileSamples.h"

#include <gtest/gtest.h>

#include <string>

using namespace cutest;

namespace {

cu::IConnectorUpgradeHandler* NewAcme() { return NewHandler<cu::ImplAcmeConnectorUpgradeHandler>(); }

} // namespace

TEST(AcmeHandlerTest, AttachmentSizeLimitTurnsIntoKilobytes)
{
    struct Case {
        int32_t bytes;
        const char* kilobytes;
    };
    const Case cases[] = {{2048, "2"}, {1023, "0"}, {-1536, "-1"}, {0, "0"}, {1024 * 1024, "1024"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        HandlerSides sides;
        sides.SetOldInt("", "Attachments_Filtering_Size_Limit", c.bytes);
        sides.SetOldInt("", "Attachments_Filtering_Enabled", 1);
        const TreeSnapshot before = sides.OldSnapshot();
        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewAcme(), sides.Info(kMail)));
        EXPECT_EQ(c.kilobytes, sides.NewValue("", "Attachments_Filtering_Size_Limit"));
        EXPECT_EQ("1", sides.NewValue("", "Attachments_Filtering_Enabled"));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(AcmeHandlerTest, AttachmentSettingsOnlyForMail)
{
    HandlerSides sides;
    sides.SetOldInt("", "Attachments_Filtering_Size_Limit", 4096);
    sides.SetOldInt("", "Attachments_Filtering_Enabled", 1);
    sides.SetOld("", "Username", "ann");
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewAcme(), sides.Info(kAppointments)));
    EXPECT_EQ("ann", sides.NewValue("", "Username"));
    EXPECT_EQ("<missing>", sides.NewValue("", "Attachments_Filtering_Size_Limit"));
    EXPECT_EQ("<missing>", sides.NewValue("", "Attachments_Filtering_Enabled"));
}

TEST(AcmeHandlerTest, UserNameAndPassword)
{
    {
        // Without a password nothing is made up for it.
        HandlerSides sides;
        sides.SetOld("", "Username", "ann");
        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewAcme(), sides.Info(kMail)));
        EXPECT_EQ("ann", sides.NewValue("", "Username"));
        EXPECT_EQ("<missing>", sides.NewValue("", "Password"));
    }
    {
        // The password moves as stored, into the default section.
        HandlerSides sides;
        sides.SetOld("", "Password", "0x1F2E3D");
        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewAcme(), sides.Info(kMail)));
        EXPECT_EQ("0x1F2E3D", sides.NewValue("", "Password"));
        EXPECT_EQ("<missing>", sides.NewValue("", "Username"));
    }
}

TEST(AcmeHandlerTest, SettingsRunWithoutNewSide)
{
    // An information without a new side gives the handler no target storage:
    // there is nowhere to write, which is reported instead of written through.
    HandlerSides sides;
    sides.SetOld("", "Username", "ann");
    EXPECT_EQ(cu::CU_E_NO_SETTINGS_STORAGE, RunSettingsUpgrade(NewAcme(), sides.Info(kMail, false)));
}

TEST(AcmeHandlerTest, OldUserName)
{
    struct Case {
        const char* stored;  // null: no old storage at all
        bool createStorage;
        HRESULT expected;
        std::wstring name;
    };
    const std::string longName(1500, 'n');
    const Case cases[] = {
        {"ann", true, S_OK, L"ann"},
        {nullptr, false, S_OK, L""},
        // The storage exists but lacks the key: the read's failure.
        {nullptr, true, cu::CU_STG_E_FILENOTFOUND, L""},
        // Cut to the caller's buffer of 1024 characters.
        {longName.c_str(), true, S_OK, std::wstring(1023, L'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? std::string(c.stored).substr(0, 10) : std::string("none"));
        HandlerSides sides;
        if (c.createStorage) {
            sides.SetOld("Other", "Key", "x");
        }
        if (c.stored != nullptr) {
            sides.SetOld("", "Username", c.stored);
        }
        const TreeSnapshot before = sides.OldSnapshot();
        cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
        cu::IConnectorUpgradeHandler* handler = NewAcme();
        ASSERT_EQ(S_OK, handler->Initialize(info));
        wchar_t* name = nullptr;
        wchar_t* second = nullptr;
        EXPECT_EQ(c.expected, handler->GetOldUserName(&name, &second));
        ASSERT_NE(nullptr, name);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(c.name, std::wstring(name));
        EXPECT_EQ(L"", std::wstring(second));
        EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, handler->GetOldUserName(nullptr, &second));
        EndRun(handler, info);
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(AcmeHandlerTest, TheUserNameIsReadInTheThreadsAnsiCodePage)
{
    // "\xC4\xE0\xF8\xE0" is a name in code page 1251, the thread's; the
    // process's own code page would read other letters.
    cutest::ThreadLocale russian(cutest::kRussian);
    HandlerSides sides;
    sides.SetOld("", "Username", "\xC4\xE0\xF8\xE0");
    const TreeSnapshot before = sides.OldSnapshot();
    cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
    cu::IConnectorUpgradeHandler* handler = NewAcme();
    ASSERT_EQ(S_OK, handler->Initialize(info));
    wchar_t* name = nullptr;
    wchar_t* second = nullptr;
    ASSERT_EQ(S_OK, handler->GetOldUserName(&name, &second));
    EXPECT_EQ(std::wstring(L"\x0414\x0430\x0448\x0430"), std::wstring(name));
    EndRun(handler, info);
    EXPECT_EQ(before, sides.OldSnapshot());
}
