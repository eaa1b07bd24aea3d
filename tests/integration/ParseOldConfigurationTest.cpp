// ParseOldConfiguration through the real DLL, with the stand-in product: the
// old main connector mapped through the upgrade description to its new
// version, and the user name that the connector's handler reads from the old
// configuration.
#include "tests/integration/StandInProductTest.h"

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

constexpr uint32_t kCapacity = 64;

const std::wstring kUntouched = L"untouched";

class ParseOldConfiguration : public StandInProductTest {
protected:
    struct Answer {
        HRESULT result;
        std::string connector;
        std::wstring user;     // the buffer after the call; "untouched" before it
        uint32_t length;       // kCapacity before the call
    };
    Answer ParseWithBuffer()
    {
        GUID connector{};
        wchar_t user[kCapacity] = {};
        kUntouched.copy(user, kUntouched.size());
        uint32_t length = kCapacity;
        const HRESULT hr = Parse(connector, user, length);
        return {hr, TextOf(connector), user, length};
    }
};

TEST_F(ParseOldConfiguration, APalmHandheldConfigurationAnswersTheNewPalmConnectorAndThePilotUserName)
{
    Install();
    for (const int16_t version : {5, 4}) {
        SCOPED_TRACE(version);
        OldConfigurationOptions options;
        options.tableVersion = version;
        WriteOld(OldConfigurationKind::PalmHandheld, options);
        ASSERT_EQ(CU_S_OK, Initialize());
        const Answer answer = ParseWithBuffer();
        ASSERT_EQ(CU_S_OK, answer.result);
        EXPECT_EQ(kNewPalmHandheldId, answer.connector);
        EXPECT_EQ(L"Pat Palmer", answer.user);
        EXPECT_EQ(11u, answer.length);
        ASSERT_EQ(CU_S_OK, dll_.UpgradeUninitialize());
    }
}

TEST_F(ParseOldConfiguration, AUserNameOfTheAnsiCodePageArrivesAsUnicode)
{
    const std::wstring name = L"Zo\u00eb M\u00fcller";
    OldConfigurationOptions options;
    if (!WideToCodePage(name, CP_THREAD_ACP, options.userName) || options.userName.size() != name.size()) {
        GTEST_SKIP() << "the ANSI code page has no single-byte form of the name";
    }
    Install();
    WriteOld(OldConfigurationKind::PalmHandheld, options);
    ASSERT_EQ(CU_S_OK, Initialize());
    const Answer answer = ParseWithBuffer();
    ASSERT_EQ(CU_S_OK, answer.result);
    EXPECT_EQ(name, answer.user);
}

TEST_F(ParseOldConfiguration, ASampleConnectorConfigurationAnswersItsUsernameFromTheHandlerThatServesIt)
{
    const struct {
        const char* what;
        std::function<std::string(const ProductInstallation&)> library;  // "CustomUpgradeHandler"
        HRESULT expected;
    } cases[] = {
        {"the connector's own library", [](const ProductInstallation&) { return "sampleconnector.dll"; }, CU_S_OK},
        {"the built-in handler", [](const ProductInstallation&) { return ""; }, CU_S_OK},
        // A library outside the product directory is not loaded: the connector has no handler.
        {"a library above the product directory", [](const ProductInstallation&) { return "..\\sampleconnector.dll"; },
         CU_HR_E_FAIL},
        {"a library named by an absolute path",
         [](const ProductInstallation& p) { return WideToUtf8(p.directory()) + "\\sampleconnector.dll"; }, CU_HR_E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install();
        const std::string library = c.library(*product_);
        ASSERT_TRUE(product_->Rewrite([&](ProductLayout& layout) {
            layout.upgradeDescription.back().customUpgradeHandler = library;
        }));
        OldConfigurationOptions options;
        options.userName = "acme-user";
        WriteOld(OldConfigurationKind::SampleConnector, options);
        ASSERT_EQ(CU_S_OK, Initialize());
        const Answer answer = ParseWithBuffer();
        EXPECT_EQ(c.expected, answer.result);
        EXPECT_EQ(kNewAcmeId, answer.connector);
        EXPECT_EQ(SUCCEEDED(c.expected) ? L"acme-user" : kUntouched, answer.user);
        ASSERT_EQ(CU_S_OK, dll_.UpgradeUninitialize());
    }
}

TEST_F(ParseOldConfiguration, AnOldConnectorThatTheDescriptionMapsToNothingIsAnsweredAsItIs)
{
    // Not installed at all: the old identifier comes back, and no handler serves it.
    Install();
    WriteOld(OldConfigurationKind::Unmapped);
    ASSERT_EQ(CU_S_OK, Initialize());
    const Answer answer = ParseWithBuffer();
    EXPECT_EQ(CU_HR_E_FAIL, answer.result);
    EXPECT_EQ(kOldOrganizer.id, answer.connector);
    EXPECT_EQ(kUntouched, answer.user);
    EXPECT_EQ(kCapacity, answer.length);
}

TEST_F(ParseOldConfiguration, AnUnmappedConnectorThatKeptItsIdentifierIsServedByItsBuiltInHandler)
{
    // The new Palm handheld connector kept the old identifier, and the
    // description does not name it: the identifier is answered as it is and
    // the built-in Palm handler still reads the user name.
    Install([](ProductLayout& layout) {
        layout.installedConnectors[1].id = kOldPalmHandheld.id;
        layout.upgradeDescription.erase(layout.upgradeDescription.begin() + 1);
    });
    WriteOld(OldConfigurationKind::PalmHandheld);
    ASSERT_EQ(CU_S_OK, Initialize());
    const Answer answer = ParseWithBuffer();
    ASSERT_EQ(CU_S_OK, answer.result);
    EXPECT_EQ(kOldPalmHandheld.id, answer.connector);
    EXPECT_EQ(L"Pat Palmer", answer.user);
}

TEST_F(ParseOldConfiguration, TheUserNameIsNegotiatedBySize)
{
    Install();
    OldConfigurationOptions options;
    options.userName = std::string(1023, 'u');  // the longest name the upgrade carries
    WriteOld(OldConfigurationKind::PalmHandheld, options);
    ASSERT_EQ(CU_S_OK, Initialize());
    const std::wstring expected(1023, L'u');

    // One character short: the needed length (with the terminator) comes back.
    std::vector<wchar_t> user(2000, L'x');
    GUID connector{};
    uint32_t length = 1023;
    EXPECT_EQ(CU_E_BUFFER_TOO_SMALL, Parse(connector, user.data(), length));
    EXPECT_EQ(1024u, length);
    EXPECT_EQ(L'x', user[0]);
    EXPECT_EQ(kNewPalmHandheldId, TextOf(connector));

    // Exactly the needed length: the name is copied.
    length = 1024;
    ASSERT_EQ(CU_S_OK, Parse(connector, user.data(), length));
    EXPECT_EQ(expected, std::wstring(user.data()));
    EXPECT_EQ(1024u, length);
    EXPECT_EQ(L'x', user[1024]);

    // A larger buffer: the length used is stored.
    length = 2000;
    ASSERT_EQ(CU_S_OK, Parse(connector, user.data(), length));
    EXPECT_EQ(1024u, length);
}

TEST_F(ParseOldConfiguration, WithoutAStoredUserNameTheBufferAndItsLengthAreLeftAlone)
{
    Install();
    OldConfigurationOptions options;
    options.storeUserName = false;
    WriteOld(OldConfigurationKind::PalmHandheld, options);
    ASSERT_EQ(CU_S_OK, Initialize());
    const Answer answer = ParseWithBuffer();
    ASSERT_EQ(CU_S_OK, answer.result);
    EXPECT_EQ(kNewPalmHandheldId, answer.connector);
    EXPECT_EQ(kUntouched, answer.user);
    EXPECT_EQ(kCapacity, answer.length);
}

TEST_F(ParseOldConfiguration, AnUpgradeDescriptionThatCannotBeLoadedIsReported)
{
    const struct {
        const char* what;
        std::optional<std::string> text;
    } cases[] = {
        {"no description", std::nullopt},
        {"not XML", std::string("<CONNECTORS><CONNECTOR")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install([&](ProductLayout& layout) { layout.replacedFiles[kUpgradeDescriptionFile] = c.text; });
        WriteOld(OldConfigurationKind::PalmHandheld);
        ASSERT_EQ(CU_S_OK, Initialize());
        const Answer answer = ParseWithBuffer();
        EXPECT_EQ(CU_E_DESCRIPTION_NOT_LOADED, answer.result);
        EXPECT_EQ(kUntouched, answer.user);
        ASSERT_EQ(CU_S_OK, dll_.UpgradeUninitialize());
    }
}

} // namespace
