// The manager's connector operations over the real framework: the upgrade
// description read through a registered product, the old user name and the
// settings run of a connector's handler.
#include "configurationupgrade/manager/CUpgradeManager.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConfigurationXMLReader.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "tests/connectors/ConnectorProductFixture.h"
#include "tests/handlers/HandlerFixture.h"
#include "tests/support/TableFileBuilder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

using namespace cutest;

namespace {

// Holds the old side read-only during an upgrade: before_ records its state and TearDown compares
// against it. A test that sets old values itself must take before_ again afterwards, or its own
// changes count as a violation.
class ManagerConnectorTest : public ConnectorProductTest {
protected:
    void SetUp() override
    {
        ConnectorProductTest::SetUp();
        // The built-in handlers are registered for the context's product, which is how the manager
        // can find one by connector id. A fatal failure here keeps the test body from running,
        // though TearDown still follows.
        ASSERT_EQ(S_OK, cu::CConnectorHandlerFactory::BuildHandlerRegistry(nullptr, &cu::GetUpgradeContext().productId,
                                                                  cu::BuiltInHandlers()));
        before_ = sides_.OldSnapshot();
    }
    void TearDown() override
    {
        // Checked once for the whole test, so any manager call since the last snapshot that
        // altered the old side fails here, whatever result it returned.
        EXPECT_EQ(before_, sides_.OldSnapshot());
        ConnectorProductTest::TearDown();
    }

    // Returns the manager's result unasserted so that callers can expect failures too. A null name
    // becomes an empty string in name, and nameIsNull keeps the two cases apart.
    HRESULT OldUserName(const GUID& connector, std::wstring& name, bool& nameIsNull)
    {
        wchar_t* userName = nullptr;
        // Starts as a non-null marker that is never dereferenced. Were it null from the start, the
        // check below would also pass if the manager had not written the second name at all.
        wchar_t* second = reinterpret_cast<wchar_t*>(1);
        const HRESULT hr = manager_.GetOldUserName(sides_.oldDirectory().c_str(), L"Old", &connector,
                                                   &sides_.sourceId, &userName, &second);
        // The handler is gone: its second name is not handed out.
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(nullptr, second);
        }
        nameIsNull = userName == nullptr;
        name = userName != nullptr ? userName : L"";
        return hr;
    }

    HandlerSides sides_;
    TreeSnapshot before_;
    // Constructed with the fixture, before SetUp builds the handler registry. It gets the same
    // upgrade context whose product id SetUp registers the handlers for.
    cu::CUpgradeManager manager_{&cu::GetUpgradeContext()};
};

} // namespace

TEST_F(ManagerConnectorTest, OldUserNameThroughTheHandler)
{
    std::wstring name;
    bool isNull = false;
    // No PilotUserName: success without a name.
    sides_.SetOld("Adaptor", "KEY", "k");
    // SetOld has just changed the old side, so the reference state moves with it; without this
    // TearDown would report the test's own preparation.
    before_ = sides_.OldSnapshot();
    EXPECT_EQ(S_OK, OldUserName(kPalmId, name, isNull));
    EXPECT_TRUE(isNull);

    sides_.SetOld("Options", "PilotUserName", "Ann Palm");
    before_ = sides_.OldSnapshot();
    EXPECT_EQ(S_OK, OldUserName(kPalmId, name, isNull));
    EXPECT_EQ(L"Ann Palm", name);

    // A connector whose handler keeps no user name, and one without a handler.
    EXPECT_EQ(S_OK, OldUserName(kOutlookId, name, isNull));
    // A handler without a user name still counts as success, so callers have to test the pointer
    // and not only the result. Only the id without a handler gives a failure.
    EXPECT_TRUE(isNull);
    EXPECT_EQ(cu::CU_HR_E_FAIL, OldUserName(kUnknownId, name, isNull));
}

TEST_F(ManagerConnectorTest, UpgradeConnectorRunsTheSettingsUpgrade)
{
    sides_.SetOld("Options", "PilotUserName", "Ann Palm");
    // Written as a number but read back below as the text "512", since NewValue returns strings.
    sides_.SetOldInt("Options", "TextSizeLimit", 512);
    before_ = sides_.OldSnapshot();
    EXPECT_EQ(S_OK, manager_.UpgradeConnector(sides_.oldDirectory().c_str(), L"Old", sides_.newDirectory().c_str(),
                                              L"New", &kPalmId, &sides_.sourceId, kMail, 0));
    // The new values are looked up with the connector's id, so a setting written without regard to
    // the connector would not satisfy the test by its name alone.
    EXPECT_EQ("Ann Palm", sides_.NewValue("Options", "PilotUserName", &kPalmId));
    EXPECT_EQ("512", sides_.NewValue("Options", "TextSizeLimit", &kPalmId));

    EXPECT_EQ(cu::CU_HR_E_FAIL, manager_.UpgradeConnector(sides_.oldDirectory().c_str(), L"Old",
                                                       sides_.newDirectory().c_str(), L"New", &kUnknownId,
                                                       &sides_.sourceId, kMail, 0));
    // The connector id is a known one here, so it is the null new directory that decides the
    // result, not a missing handler as in the call before.
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, manager_.UpgradeConnector(sides_.oldDirectory().c_str(), L"Old", nullptr,
                                                                   L"New", &kPalmId, &sides_.sourceId, kMail, 0));
    // Every argument but the last is filled in, which ties the rejection to the null in the final
    // position.
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              manager_.RunConnectorHandler(sides_.oldDirectory().c_str(), L"Old", sides_.newDirectory().c_str(),
                                           L"New", &kPalmId, &sides_.sourceId, kMail, 0, 1033, 0, nullptr));
}

TEST_F(ManagerConnectorTest, UpgradeDescriptionOfTheProduct)
{
    TableFileSystem palm;
    // This number is what SetMainSystem(2) refers to below, so the two have to change together.
    palm.number = 2;
    palm.name = "Palm handheld";
    palm.firstId = Text(kPalmId);
    palm.dataTypes = {{0, 0}};
    TableFileBuilder tables;
    tables.AddSystem(palm).SetMainSystem(2);
    // Both sides get the same tables. The last step deletes only the new side's copy, which shows
    // that the old one alone is not enough.
    ASSERT_TRUE(tables.WriteTo(sides_.oldConfig() + L"\\tables.itb"));
    ASSERT_TRUE(tables.WriteTo(sides_.newConfig() + L"\\tables.itb"));
    before_ = sides_.OldSnapshot();
    // SectionKey repeats palm.name exactly. The XML carries no GUID, and the id expected in the
    // map entry is the one given to the system of that name as firstId.
    ASSERT_TRUE(WriteFileText(product_.directory() + L"\\configurationupgrade.xml",
                              "<CONNECTORS><CONNECTOR SectionKey=\"Palm handheld\""
                              " GUIDManagerKey=\"HandheldBridge.fil\"/></CONNECTORS>"));

    cu::IConfigurationXMLReader* reader = nullptr;
    ASSERT_EQ(S_OK, manager_.CreateUpgradeDescriptionReader(&cu::GetUpgradeContext(), sides_.oldDirectory().c_str(),
                                                            L"Old", sides_.newDirectory().c_str(), L"New", &reader));
    ASSERT_NE(nullptr, reader);
    cu::IConnectorsVersionMap* map = nullptr;
    // EXPECT rather than ASSERT, so that the reader is deleted even when the map cannot be read.
    EXPECT_EQ(S_OK, manager_.ReadConnectorVersionMap(reader, &map));
    // The reader goes before the map is examined, so the map has to stand on its own and must not
    // refer back to it.
    delete reader;
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(1u, map->GetCount());
    cu::ConnectorVersionInfo entry;
    ASSERT_EQ(S_OK, map->GetAt(0, &entry));
    EXPECT_EQ("Palm handheld", entry.name);
    EXPECT_TRUE(IsEqualGUID(kPalmId, entry.id));
    delete map;

    // An unregistered product: the reader opens, the description does not load.
    product_.Unregister();
    ASSERT_EQ(S_OK, manager_.CreateUpgradeDescriptionReader(&cu::GetUpgradeContext(), sides_.oldDirectory().c_str(),
                                                            L"Old", sides_.newDirectory().c_str(), L"New", &reader));
    // Still holds the address of the map deleted above. Cleared so that the null check after the
    // failing call says something about that call.
    map = nullptr;
    EXPECT_EQ(cu::CU_E_DESCRIPTION_NOT_LOADED, manager_.ReadConnectorVersionMap(reader, &map));
    EXPECT_EQ(nullptr, map);
    delete reader;

    // Without the new table file the reader does not open.
    ASSERT_TRUE(::DeleteFileW((sides_.newConfig() + L"\\tables.itb").c_str()));
    reader = nullptr;
    // The product is unregistered in this step as well, yet the previous open succeeded in that
    // state. The deleted table file is therefore the only difference, and it gives its own result
    // code.
    EXPECT_EQ(cu::CU_E_TABLE_FILE,
              manager_.CreateUpgradeDescriptionReader(&cu::GetUpgradeContext(), sides_.oldDirectory().c_str(), L"Old",
                                                      sides_.newDirectory().c_str(), L"New", &reader));
    EXPECT_EQ(nullptr, reader);
}
