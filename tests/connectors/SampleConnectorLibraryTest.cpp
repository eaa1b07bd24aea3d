// The sample connector's own library, reached through the handler factory as
// the upgrade reaches it: the settings it upgrades, the old user name and the
// answers of its folder operation.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CFolderImpl.h"
#include "tests/connectors/ConnectorProductFixture.h"
#include "tests/handlers/HandlerFixture.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

using namespace cutest;

namespace {

// Copies the name into a string before the buffer is freed, since GetFolderName hands the caller
// memory from the COM task allocator. A null name reads as "", and CoTaskMemFree accepts null. The
// check is an EXPECT because ASSERT needs a function returning void.
std::string NameOf(cu::IFolder* folder)
{
    char* name = nullptr;
    EXPECT_EQ(S_OK, folder->GetFolderName(&name, nullptr));
    const std::string text = name != nullptr ? name : "";
    ::CoTaskMemFree(name);
    return text;
}

class SampleConnectorTest : public ConnectorProductTest {
protected:
    void SetUp() override
    {
        ConnectorProductTest::SetUp();
        Build({{kAcmeId, "Connectors\\sampleconnector.dll"}});
        // Stops before the test body if the id is not served by the library, so that the tests
        // below cannot pass on the answers of some other handler.
        ASSERT_TRUE(ServedByLibrary(kAcmeId));
    }
};

// A folder description as the pair upgrade hands it over, referenced once.
cu::CFolderImpl* NewFolder(const char* name, const char* id, uint32_t flag, uint32_t value, uint32_t data)
{
    cu::FolderRecordFields record;
    record.name = name;
    record.folderIdText = id;
    record.flag = flag;
    record.folderValue = value;
    // A null name passes no record at all, so id, flag and value are dropped and only data reaches
    // the folder. The tests use this to make an empty replacement.
    auto* folder = new cu::CFolderImpl(name != nullptr ? &record : nullptr, data);
    // This reference belongs to the caller, who gives it back with Release and does not use the
    // folder after that.
    folder->AddRef();
    return folder;
}

} // namespace

TEST_F(SampleConnectorTest, UpgradesItsSettings)
{
    HandlerSides sides;
    sides.SetOld("", "Username", "ann");
    sides.SetOld("Sample", "Server", "mail.example");
    sides.SetOldInt("Sample", "PollMinutes", 15);
    const TreeSnapshot before = sides.OldSnapshot();
    EXPECT_EQ(S_OK, RunSettingsUpgrade(Handler(kAcmeId), sides.Info(kMail)));
    EXPECT_EQ("ann", sides.NewValue("", "Username"));
    EXPECT_EQ("mail.example", sides.NewValue("Sample", "Server"));
    // The unit changes along with the name: 15 minutes become 15 * 60 = 900 seconds.
    EXPECT_EQ("900", sides.NewValue("Sample", "PollSeconds"));
    // The test sets no such value on the old side, so it can only come from the upgrade itself.
    // That makes it the marker for "nothing written" below.
    EXPECT_EQ("sampleconnector", sides.NewValue("Sample", "UpgradedBy"));
    EXPECT_EQ(before, sides.OldSnapshot());

    // Without old settings the contract's answer, and nothing written.
    HandlerSides empty;
    // No SetOld call was made on these sides. The missing settings are reported as an error, not
    // treated as an empty upgrade.
    EXPECT_EQ(cu::CU_E_NO_SETTINGS_STORAGE, RunSettingsUpgrade(Handler(kAcmeId), empty.Info(kMail)));
    EXPECT_EQ("<missing>", empty.NewValue("Sample", "UpgradedBy"));
}

TEST_F(SampleConnectorTest, OldUserName)
{
    HandlerSides sides;
    sides.SetOld("", "Username", "Ann Sample");
    cu::IConnectorUpgradeInfo* info = sides.Info(0, false);
    cu::IConnectorUpgradeHandler* handler = Handler(kAcmeId);
    ASSERT_NE(nullptr, handler);
    // The handler reads the old side through this info, so Initialize comes before any other
    // operation and EndRun closes the run at the end.
    ASSERT_EQ(S_OK, handler->Initialize(info));
    wchar_t* name = nullptr;
    wchar_t* second = nullptr;
    ASSERT_EQ(S_OK, handler->GetOldUserName(&name, &second));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::wstring(L"Ann Sample"), name);
    // The second name is an empty text and not a null pointer, because the comparison reads
    // through it. The manager's own GetOldUserName differs and gives null there.
    EXPECT_EQ(std::wstring(), second);
    char* newId = nullptr;
    EXPECT_EQ(cu::CU_HR_E_NOTIMPL, handler->TranslateHistoryId("1", &newId));
    EndRun(handler, info);
}

TEST_F(SampleConnectorTest, FolderAnswersByFolderKey)
{
    HandlerSides sides;
    sides.SetOld("", "Username", "ann");
    cu::IConnectorUpgradeInfo* info = sides.Info(kMail);
    cu::IConnectorUpgradeHandler* handler = Handler(kAcmeId);
    ASSERT_NE(nullptr, handler);
    ASSERT_EQ(S_OK, handler->Initialize(info));

    struct Case {
        const char* key;
        HRESULT expected;
        const char* folderName;       // the folder's name afterwards
        const char* replacementName;  // the replacement's name, null: untouched
    };
    // The lower-case word before the colon selects the answer and the rest is its argument.
    // "move:" without a name keeps "Inbox" for the replacement, while "Move:Archive" does not
    // match by case and is treated like a plain key. A move leaves the original folder's name
    // alone; a rename changes it in place.
    const Case cases[] = {
        {"plain", S_OK, "Inbox", nullptr},
        {"drop:old pair", cu::CU_E_DROP_SYNC_PAIR, "Inbox", nullptr},
        {"move:Archive", cu::CU_S_USE_REPLACEMENT_FOLDER, "Inbox", "Archive"},
        {"move:", cu::CU_S_USE_REPLACEMENT_FOLDER, "Inbox", "Inbox"},
        {"rename:Renamed", S_OK, "Renamed", nullptr},
        {"Move:Archive", S_OK, "Inbox", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both folders are made anew for each case, so a rename or a filled replacement cannot
        // leak into the next one. The handler, in contrast, stays initialized across all of them.
        cu::CFolderImpl* folder = NewFolder("Inbox", "42", 3, 7, 99);
        cu::CFolderImpl* replacement = NewFolder(nullptr, nullptr, 0, 0, 0);
        EXPECT_EQ(c.expected, handler->UpgradeFolder(folder, c.key, nullptr, replacement, nullptr));
        EXPECT_EQ(c.folderName, NameOf(folder));
        if (c.replacementName == nullptr) {
            EXPECT_EQ("", NameOf(replacement));
            // Zero is the state of a folder made without a record, so this shows that the handler
            // did not fill the replacement.
            EXPECT_EQ(0u, replacement->FolderNumber());
        } else {
            // The folder's values travel with the new name.
            EXPECT_EQ(c.replacementName, NameOf(replacement));
            // The id was given as the text "42" and comes back as a number.
            EXPECT_EQ(42u, replacement->FolderNumber());
            EXPECT_EQ(3u, replacement->Flag());
            EXPECT_EQ(7u, replacement->FolderValue());
            uint32_t data = 0;
            EXPECT_EQ(S_OK, replacement->GetFolderData(&data));
            // The replacement was created with data 0, so 99 must have been copied over from the
            // folder.
            EXPECT_EQ(99u, data);
        }
        folder->Release();
        replacement->Release();
    }
    // A replacement is needed to move to.
    cu::CFolderImpl* folder = NewFolder("Inbox", "42", 3, 7, 99);
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, handler->UpgradeFolder(folder, "move:Archive", nullptr, nullptr, nullptr));
    // A missing key counts as a plain folder, and then the null replacement does no harm, unlike
    // in the move above.
    EXPECT_EQ(S_OK, handler->UpgradeFolder(folder, nullptr, nullptr, nullptr, nullptr));
    folder->Release();

    EndRun(handler, info);
}
