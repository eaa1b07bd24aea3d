// The fixture of the tests of the new location through the real DLL: the
// robustness campaign's rich old configuration in {old}\Configurations\ with
// the SyncML connector's directory beside it (every stage carries something,
// and a handler writes beside the configurations directory), its stand-in
// product, and a new installation directory {new} whose configurations
// directory {new}\Configurations\ the upgrades go to. The old configuration
// is checked byte for byte at the end of every test.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cutest {

class DevicesUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        product_.reset(new ProductInstallation(ShapeDevicesProduct));
        ASSERT_TRUE(product_->ok()) << product_->error();
        ASSERT_EQ("", WriteRichOldConfiguration(oldRoot_.path(), cu::kProfileFileVersion, CampaignFixture::Devices));
        RememberOld();
    }
    void TearDown() override
    {
        EXPECT_EQ(oldSnapshot_, SnapshotTree(oldRoot_.path())) << "the old configuration changed";
    }

    // The old tree as it is now (after a test changed its own fixture).
    void RememberOld() { oldSnapshot_ = SnapshotTree(oldRoot_.path()); }

    std::wstring OldConfigurations() const { return oldRoot_.path() + L"\\Configurations\\"; }
    std::wstring NewConfigurations() const { return newRoot_.path() + L"\\Configurations\\"; }
    std::wstring NewConfiguration() const { return NewConfigurations() + L"New.CFG"; }
    std::wstring NewConnector() const { return newRoot_ / L"SyncML Device Connector"; }

    // One upgrade in this process; action (if any) runs at every progress report.
    HRESULT Upgrade(const std::wstring& newConfigurations, const std::function<void(uint32_t)>& action = nullptr)
    {
        UpgradeDll dll;
        EXPECT_TRUE(dll.loaded());
        if (!dll.loaded())
            return E_FAIL;
        const uint32_t components[] = {0};
        HRESULT hr = dll.UpgradeInitialize(&product_->id(), 1, components, 1033);
        ProgressAction() = action;
        if (SUCCEEDED(hr)) {
            dll.SetUpgradeProgress(&OnProgress);
            hr = dll.UpgradeConfiguration(OldConfigurations().c_str(), L"Old", newConfigurations.c_str(), L"New");
        }
        ProgressAction() = nullptr;
        EXPECT_EQ(S_OK, dll.UpgradeUninitialize());
        return hr;
    }
    HRESULT Upgrade() { return Upgrade(NewConfigurations()); }

    // The arguments of upgraderun.exe for an upgrade into newConfigurations, and more.
    std::vector<std::wstring> ChildArguments(const std::wstring& newConfigurations,
                                             const std::vector<std::wstring>& more = {}) const
    {
        std::vector<std::wstring> arguments = {L"--dll",         ExecutableDirectory() + L"\\configurationupgrade.dll",
                                               L"--product",     GuidToText(product_->id()),
                                               L"--old",         OldConfigurations(),
                                               L"--old-profile", L"Old",
                                               L"--new",         newConfigurations,
                                               L"--new-profile", L"New"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // upgraderun.exe, as RunProgram and BackgroundProgram name it.
    static std::wstring ChildProgram() { return std::wstring(L"..\\") + kTestDoublesFolder + L"\\upgraderun.exe"; }

    // The record of the upgrade into the new location, read back.
    cu::UpgradeRecord Record() const
    {
        cu::UpgradeRecord record;
        EXPECT_EQ(cu::CU_S_OK, cu::ReadUpgradeRecord(cu::UpgradeRecordPath(NewConfigurations(), L"New"), record));
        return record;
    }

    std::unique_ptr<ProductInstallation> product_;
    TempDirectory oldRoot_;
    TempDirectory newRoot_;

private:
    static std::function<void(uint32_t)>& ProgressAction()
    {
        static std::function<void(uint32_t)> action;
        return action;
    }
    static void __cdecl OnProgress(uint32_t code, uint32_t /*detail*/)
    {
        if (ProgressAction())
            ProgressAction()(code);
    }

    TreeSnapshot oldSnapshot_;
};

} // namespace cutest
