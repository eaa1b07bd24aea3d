// UpgradeConfiguration through the real DLL, with the stand-in product: the
// empty new configuration built by the stand-in engine, the upgrade
// description read, the handler registry built, the new main connector set,
// the new configuration removed again when a stage from the empty configuration on
// fails, and the "Palm OS" entry activated when the upgrade succeeds.
#include "tests/integration/StandInProductTest.h"
#include "tests/support/EngineConfigurationReader.h"

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

const std::vector<uint32_t> kEngineProgress = {25, 50, 75, 100};

class UpgradeFramework : public StandInProductTest {
protected:
    // Neither {new}\New nor {new}\New.CFG is left.
    void ExpectRolledBack() const
    {
        EXPECT_FALSE(DirectoryExists(target_ / kNewProfile));
        EXPECT_FALSE(DirectoryExists(target_ / (std::wstring(kNewProfile) + L".CFG")));
    }
};

TEST_F(UpgradeFramework, TheUpgradeSetsTheMappedMainConnectorAndActivatesThePalmOsEntry)
{
    Install();
    WriteOld(OldConfigurationKind::SampleConnector);
    ASSERT_EQ(CU_S_OK, Initialize());
    ASSERT_EQ(nullptr, ::GetModuleHandleW(L"sampleconnector.dll"));

    ASSERT_EQ(CU_S_OK, Upgrade());
    // The engine built the new configuration: its progress reached the host first.
    ASSERT_LE(kEngineProgress.size(), progress().size());
    EXPECT_EQ(kEngineProgress, std::vector<uint32_t>(progress().begin(), progress().begin() + 4));
    // The old main connector's new version is the configuration's own connector.
    const EngineConfiguration config = ReadEngineConfiguration(target_.path(), kNewProfile);
    ASSERT_EQ("", config.error);
    EXPECT_EQ("Acme Connector", config.ownConnector);
    EXPECT_EQ(9, config.configurationNumber);
    EXPECT_EQ(9, config.mainSystem);
    // The "Palm OS" entry is active and selected.
    const ReadEntry* palmOs = config.Entry("Palm OS");
    ASSERT_NE(nullptr, palmOs);
    EXPECT_EQ(4u, palmOs->state);
    EXPECT_EQ(4u, palmOs->state2);
    ASSERT_EQ(2u, config.entries.size());
    EXPECT_EQ(1, config.currentEntry);

    // The handler registry came from the description, with the sample
    // connector's own library; it lives until UpgradeUninitialize.
    EXPECT_NE(nullptr, ::GetModuleHandleW(L"sampleconnector.dll"));
    EXPECT_EQ(CU_S_OK, dll_.UpgradeUninitialize());
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"sampleconnector.dll"));
}

TEST_F(UpgradeFramework, WithoutAPalmOsEntryTheUpgradeStillSucceeds)
{
    Install([](ProductLayout& layout) {
        layout.engine.entries.pop_back();
    });
    WriteOld(OldConfigurationKind::PalmHandheld);
    ASSERT_EQ(CU_S_OK, Initialize());
    ASSERT_EQ(CU_S_OK, Upgrade());
    const EngineConfiguration config = ReadEngineConfiguration(target_.path(), kNewProfile);
    ASSERT_EQ(1u, config.entries.size());
    EXPECT_EQ(0, config.currentEntry);
    EXPECT_EQ(0u, config.entries[0].state2);
}

TEST_F(UpgradeFramework, AFailureOfSetMainConnectorRollsTheNewConfigurationBack)
{
    // The engine refuses the new Palm handheld connector as a configuration's
    // own connector: the mapped main connector is set, and its failure returned.
    Install([](ProductLayout& layout) { layout.engine.Find("PalmHandheld")->ownConnector = false; });
    WriteOld(OldConfigurationKind::PalmHandheld);
    ASSERT_EQ(CU_S_OK, Initialize());
    EXPECT_EQ(CU_HR_E_INVALIDARG, Upgrade());
    EXPECT_EQ(kEngineProgress, progress());
    ExpectRolledBack();
}

TEST_F(UpgradeFramework, AnUnmappedMainConnectorIsNotSetAndALaterFailureRollsTheUpgradeBack)
{
    // The description no longer names the Palm handheld connector, and no
    // connector may be a configuration's own (setting one would fail): the old
    // Palm main connector maps to nothing, so SetMainConnector is skipped. The
    // new configuration keeps the engine's own connector, which the version
    // map does not know: the sync pair stage fails and the upgrade rolls back.
    Install([](ProductLayout& layout) {
        layout.upgradeDescription.erase(layout.upgradeDescription.begin() + 1);
        for (EngineConnectorFixture& connector : layout.engine.connectors) {
            connector.ownConnector = false;
        }
    });
    WriteOld(OldConfigurationKind::PalmHandheld);
    ASSERT_EQ(CU_S_OK, Initialize());
    EXPECT_EQ(CU_E_UNKNOWN_PAIR_CONNECTOR, Upgrade());
    ExpectRolledBack();
}

TEST_F(UpgradeFramework, WhenTheUpgradeDescriptionCannotBeLoadedTheEmptyConfigurationIsRolledBack)
{
    Install([](ProductLayout& layout) { layout.replacedFiles[kUpgradeDescriptionFile] = std::nullopt; });
    WriteOld(OldConfigurationKind::PalmHandheld);
    ASSERT_EQ(CU_S_OK, Initialize());
    EXPECT_EQ(CU_E_DESCRIPTION_NOT_LOADED, Upgrade());
    // The engine built it; nothing of it is left.
    EXPECT_EQ(kEngineProgress, progress());
    ExpectRolledBack();
}

TEST_F(UpgradeFramework, AProductWhoseEngineCannotBuildAConfigurationFailsAtInitialization)
{
    // The working configuration of UpgradeInitialize is built by the engine too.
    Install([](ProductLayout& layout) { layout.replacedFiles[kEngineDescriptionFileName] = std::nullopt; });
    WriteOld(OldConfigurationKind::PalmHandheld);
    EXPECT_EQ(static_cast<HRESULT>(0x80070002UL), Initialize());
}

} // namespace
