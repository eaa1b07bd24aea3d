// Fixture of the end-to-end tests: the real configurationupgrade.dll driven
// through its exports against a stand-in product installation (the real
// stand-in engine and connector library) and a sample old configuration.
// Every test ends with the check that the old configuration is byte for byte
// as it was written.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cutest {

constexpr const wchar_t* kOldProfile = L"Old";
constexpr const wchar_t* kNewProfile = L"New";

inline std::string TextOf(const GUID& id) { return cu::WideToUtf8(GuidToText(id)); }

class StandInProductTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (initialized_) {
            EXPECT_EQ(cu::CU_S_OK, dll_.UpgradeUninitialize());
        }
        ExpectOldUnchanged();
    }

    // The old configuration is byte for byte as WriteOld left it.
    void ExpectOldUnchanged() const
    {
        if (written_) {
            EXPECT_EQ(oldSnapshot_, SnapshotTree(old_.path())) << "the old configuration changed";
        }
    }

    // Installs the stand-in product, shaped by the test.
    void Install(const std::function<void(ProductLayout&)>& shape = [](ProductLayout&) {})
    {
        product_.reset(new ProductInstallation(shape));
        ASSERT_TRUE(product_->ok()) << product_->error();
    }

    // Writes the old configuration {old}\Old.CFG and remembers its bytes
    // (after checking that an earlier one was left unchanged).
    void WriteOld(OldConfigurationKind kind, const OldConfigurationOptions& options = OldConfigurationOptions())
    {
        ExpectOldUnchanged();
        ASSERT_EQ("", WriteSampleOldConfiguration(kind, old_.path(), kOldProfile, options));
        oldSnapshot_ = SnapshotTree(old_.path());
        written_ = true;
    }

    // Remembers the old configuration's bytes as they are now, after a test
    // added its own files to what WriteOld wrote.
    void RememberOld()
    {
        oldSnapshot_ = SnapshotTree(old_.path());
        written_ = true;
    }

    // UpgradeInitialize for the installed product, then the progress callback.
    HRESULT Initialize()
    {
        const uint32_t components[] = {0};
        const HRESULT hr = dll_.UpgradeInitialize(&product_->id(), 1, components, 1033);
        initialized_ = true;
        progress().clear();
        dll_.SetUpgradeProgress(&RecordProgress);
        return hr;
    }

    HRESULT Parse(GUID& connector, wchar_t* user, uint32_t& length)
    {
        return dll_.ParseOldConfiguration(old_.path().c_str(), kOldProfile, &connector, user, &length);
    }

    HRESULT Upgrade()
    {
        return dll_.UpgradeConfiguration(old_.path().c_str(), kOldProfile, target_.path().c_str(), kNewProfile);
    }

    // The codes the host callback received, in order.
    static std::vector<uint32_t>& progress()
    {
        static std::vector<uint32_t> codes;
        return codes;
    }
    static void __cdecl RecordProgress(uint32_t code, uint32_t /*detail*/) { progress().push_back(code); }

    // Declared before the DLL, so that the DLL (and the product's libraries
    // it loaded) is gone before the product directory is removed.
    std::unique_ptr<ProductInstallation> product_;
    UpgradeDll dll_;
    TempDirectory old_;
    TempDirectory target_;

private:
    TreeSnapshot oldSnapshot_;
    bool written_ = false;
    bool initialized_ = false;
};

} // namespace cutest
