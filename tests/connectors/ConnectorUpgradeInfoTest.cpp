// The upgrade information handed to a handler: locations through the size
// negotiation, the storages of both sides, identifiers, data type, language.
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"

#include "configurationupgrade/ResultCodes.h"
#include "tests/handlers/HandlerFixture.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <string>

using Microsoft::WRL::ComPtr;
using namespace cutest;

namespace {

// Owner of an information made by CreateConnectorUpgradeInfo.
struct InfoOwner {
    cu::IConnectorUpgradeInfo* info = nullptr;
    ~InfoOwner()
    {
        if (info != nullptr) info->Release();
    }
    cu::IConnectorUpgradeInfo* operator->() const { return info; }
};

} // namespace

TEST(ConnectorUpgradeInfoTest, CreationAndPlainValues)
{
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              cu::CreateConnectorUpgradeInfo(L"a", L"b", L"c", L"d", nullptr, nullptr, 0, 0, 0, nullptr));
    const GUID target = {0x11, 1, 1, {1}};
    const GUID source = {0x22, 2, 2, {2}};
    InfoOwner owner;
    ASSERT_EQ(S_OK,
              cu::CreateConnectorUpgradeInfo(L"C:\\old", L"Old", L"C:\\new", L"New", &target, &source, 7, 3, 1036,
                                             &owner.info));
    uint16_t language = 0;
    EXPECT_EQ(S_OK, owner->GetLanguage(&language));
    EXPECT_EQ(1036, language);
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, owner->GetLanguage(nullptr));
    uint32_t dataType = 0, subType = 0;
    EXPECT_EQ(S_OK, owner->GetDataType(&dataType, &subType));
    EXPECT_EQ(7u, dataType);
    EXPECT_EQ(3u, subType);
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, owner->GetDataType(&dataType, nullptr));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, owner->GetDataType(nullptr, &subType));

    // Each identifier whose pointer is given, the other one untouched.
    GUID gotTarget{}, gotSource{};
    EXPECT_EQ(S_OK, owner->GetConnectorIds(&gotTarget, nullptr));
    EXPECT_TRUE(IsEqualGUID(target, gotTarget));
    EXPECT_EQ(S_OK, owner->GetConnectorIds(nullptr, &gotSource));
    EXPECT_TRUE(IsEqualGUID(source, gotSource));
    EXPECT_EQ(S_OK, owner->GetConnectorIds(nullptr, nullptr));
}

TEST(ConnectorUpgradeInfoTest, LocationSizeNegotiation)
{
    const std::wstring directory = L"C:\\Configurations\\";
    InfoOwner owner;
    ASSERT_EQ(S_OK, cu::CreateConnectorUpgradeInfo(directory.c_str(), L"Old", directory.c_str(), L"NewProfile",
                                                   nullptr, nullptr, 0, 0, 1033, &owner.info));
    struct Case {
        bool target;
        uint32_t directoryLength, profileLength;
        HRESULT expected;
        uint32_t neededDirectory, neededProfile;
    };
    const uint32_t dirNeeded = static_cast<uint32_t>(directory.size() + 1);
    const Case cases[] = {
        // A length equal to the text's length is too small; both needs are stored.
        {false, dirNeeded - 1, 260, cu::CU_E_BUFFER_TOO_SMALL, dirNeeded, 260},
        {false, dirNeeded - 1, 1, cu::CU_E_BUFFER_TOO_SMALL, dirNeeded, 4},
        {false, dirNeeded, 4, S_OK, dirNeeded, 4},
        {true, 260, 10, cu::CU_E_BUFFER_TOO_SMALL, 260, 11},
        {true, dirNeeded, 11, S_OK, dirNeeded, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.directoryLength << " " << c.profileLength);
        wchar_t dir[260] = L"unchanged";
        wchar_t profile[260] = L"unchanged";
        uint32_t dirLength = c.directoryLength, profileLength = c.profileLength;
        const HRESULT hr = c.target ? owner->GetTargetProfile(dir, &dirLength, profile, &profileLength, nullptr)
                                    : owner->GetSourceProfile(dir, &dirLength, profile, &profileLength, nullptr);
        EXPECT_EQ(c.expected, hr);
        EXPECT_EQ(c.neededDirectory, dirLength);
        EXPECT_EQ(c.neededProfile, profileLength);
        if (hr == S_OK) {
            EXPECT_EQ(directory, dir);
            EXPECT_EQ(c.target ? L"NewProfile" : L"Old", std::wstring(profile));
        } else {
            EXPECT_EQ(std::wstring(L"unchanged"), dir);
        }
    }
    // Nothing to answer into: invalid. The source side lets the directory
    // buffer be missing (its length still counts), the target side does not.
    uint32_t dirLength = 260, profileLength = 260;
    wchar_t profile[260] = {};
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, owner->GetSourceProfile(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              owner->GetSourceProfile(nullptr, &dirLength, nullptr, &profileLength, nullptr));
    EXPECT_EQ(S_OK, owner->GetSourceProfile(nullptr, &dirLength, profile, &profileLength, nullptr));
    EXPECT_EQ(std::wstring(L"Old"), profile);
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              owner->GetTargetProfile(nullptr, &dirLength, profile, &profileLength, nullptr));
}

TEST(ConnectorUpgradeInfoTest, StoragesOfBothSides)
{
    HandlerSides sides;
    sides.SetOld("Options", "PilotUserName", "ann");
    const TreeSnapshot before = sides.OldSnapshot();
    InfoOwner owner;
    owner.info = sides.Info(0);

    // Only the storage asked for: the source opens read-only.
    ComPtr<cu::IUserDataStorage2> source;
    ASSERT_EQ(S_OK, owner->GetSourceProfile(nullptr, nullptr, nullptr, nullptr, source.GetAddressOf()));
    ASSERT_TRUE(source);
    EXPECT_EQ("ann", StorageValue(source.Get(), "Options", "PilotUserName"));
    source.Reset();

    // The target storage is created when missing and keeps what is written.
    ComPtr<cu::IUserDataStorage2> target;
    ASSERT_EQ(S_OK, owner->GetTargetProfile(nullptr, nullptr, nullptr, nullptr, target.GetAddressOf()));
    ASSERT_TRUE(target);
    EXPECT_EQ(S_OK, target->SetValue("Options", "PilotUserName", "bob", 0));
    target.Reset();
    EXPECT_EQ("bob", sides.NewValue("Options", "PilotUserName"));
    EXPECT_EQ(before, sides.OldSnapshot());
}

TEST(ConnectorUpgradeInfoTest, SidesWithoutStorage)
{
    HandlerSides sides;
    const TreeSnapshot before = sides.OldSnapshot();
    {
        // No old settings: the failure of the read-only open, no storage, and
        // the old configuration unchanged (not even a directory is made).
        InfoOwner owner;
        owner.info = sides.Info(0);
        cu::IUserDataStorage2* storage = reinterpret_cast<cu::IUserDataStorage2*>(1);
        EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, owner->GetSourceProfile(nullptr, nullptr, nullptr, nullptr, &storage));
        EXPECT_EQ(nullptr, storage);
    }
    EXPECT_EQ(before, sides.OldSnapshot());
    {
        // Built with an empty target side: success, no storage.
        InfoOwner owner;
        owner.info = sides.Info(0, false);
        cu::IUserDataStorage2* storage = reinterpret_cast<cu::IUserDataStorage2*>(1);
        EXPECT_EQ(S_OK, owner->GetTargetProfile(nullptr, nullptr, nullptr, nullptr, &storage));
        EXPECT_EQ(nullptr, storage);
    }
    {
        // Without a source directory there is nothing to open either.
        InfoOwner owner;
        ASSERT_EQ(S_OK, cu::CreateConnectorUpgradeInfo(nullptr, L"Old", nullptr, nullptr, &sides.targetId,
                                                       &sides.sourceId, 0, 0, 1033, &owner.info));
        cu::IUserDataStorage2* storage = reinterpret_cast<cu::IUserDataStorage2*>(1);
        EXPECT_EQ(S_OK, owner->GetSourceProfile(nullptr, nullptr, nullptr, nullptr, &storage));
        EXPECT_EQ(nullptr, storage);
    }
}
