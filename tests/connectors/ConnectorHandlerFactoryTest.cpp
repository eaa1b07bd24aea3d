// The handler factory over a registered product: built-in handlers by the
// identifiers of conn_install.cfg, connector libraries that supply their own
// handler, names of libraries that try to leave the product directory, and the
// registry's life from build to release.
#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/ImplConnectorUpgradeInfo.h"
#include "configurationupgrade/handlers/ImplAcmeConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplOLKConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPDConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPalmConnectorUpgradeHandler.h"
#include "tests/connectors/ConnectorProductFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace cutest;

namespace {

template <typename Handler>
bool IsBuiltIn(const GUID& id)
{
    cu::IConnectorUpgradeHandler* handler = nullptr;
    if (FAILED(cu::CConnectorHandlerFactory::GetConnectorUpgradeHandler(&id, &handler)) || handler == nullptr) {
        return false;
    }
    const bool matches = dynamic_cast<Handler*>(handler) != nullptr;
    handler->Release();
    return matches;
}

using FactoryTest = ConnectorProductTest;

constexpr wchar_t kPlainLibrary[] = L"plainconnector.dll";

// How many handlers of the loaded plain connector library were released.
long PlainHandlersReleased()
{
    using Count = long(__cdecl*)();
    const HMODULE library = ::GetModuleHandleW(kPlainLibrary);
    const auto count = library != nullptr ? reinterpret_cast<Count>(reinterpret_cast<void (*)()>(
                                                ::GetProcAddress(library, "PlainHandlersReleased")))
                                          : nullptr;
    return count != nullptr ? count() : -1;
}

} // namespace

TEST_F(FactoryTest, BuiltInHandlersByInstalledIdentifier)
{
    ASSERT_EQ(S_OK, cu::CConnectorHandlerFactory::BuildHandlerRegistry(nullptr, &cu::GetUpgradeContext().productId,
                                                                  cu::BuiltInHandlers()));
    EXPECT_TRUE(IsBuiltIn<cu::ImplAcmeConnectorUpgradeHandler>(kAcmeId));
    // One section, told apart by the library key.
    EXPECT_TRUE(IsBuiltIn<cu::ImplPalmConnectorUpgradeHandler>(kPalmId));
    EXPECT_TRUE(IsBuiltIn<cu::ImplPDConnectorUpgradeHandler>(kDesktopId));
    EXPECT_TRUE(IsBuiltIn<cu::ImplOLKConnectorUpgradeHandler>(kOutlookId));

    // An identifier that nothing registered.
    cu::IConnectorUpgradeHandler* handler = nullptr;
    EXPECT_EQ(cu::CU_HR_E_FAIL, cu::CConnectorHandlerFactory::GetConnectorUpgradeHandler(&kUnknownId, &handler));
    EXPECT_EQ(nullptr, handler);
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, cu::CConnectorHandlerFactory::GetConnectorUpgradeHandler(nullptr, &handler));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, cu::CConnectorHandlerFactory::GetConnectorUpgradeHandler(&kAcmeId, nullptr));
}

TEST_F(FactoryTest, MissingKeysRegisterTheNullIdentifierOnce)
{
    // Without the sample connector's key, its row (the first) reads the null
    // identifier; the later rows that read it too are skipped, so the sample
    // handler answers for it.
    WriteInstalledConnectors(false);
    ASSERT_EQ(S_OK, cu::CConnectorHandlerFactory::BuildHandlerRegistry(nullptr, &cu::GetUpgradeContext().productId,
                                                                  cu::BuiltInHandlers()));
    EXPECT_TRUE(IsBuiltIn<cu::ImplAcmeConnectorUpgradeHandler>(GUID{}));
    EXPECT_TRUE(IsBuiltIn<cu::ImplPalmConnectorUpgradeHandler>(kPalmId));
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Handler(kAcmeId, &hr));
    EXPECT_EQ(cu::CU_HR_E_FAIL, hr);
}

TEST_F(FactoryTest, ConnectorLibraryTakesPrecedence)
{
    Build({{kAcmeId, "sampleconnector.dll"}, {kOutlookId, "Connectors\\sampleconnector.dll"}});
    EXPECT_TRUE(IsLoaded(kSampleLibrary));
    EXPECT_TRUE(ServedByLibrary(kAcmeId));
    EXPECT_TRUE(ServedByLibrary(kOutlookId));
    // The other built-in rows are still there.
    EXPECT_TRUE(IsBuiltIn<cu::ImplPalmConnectorUpgradeHandler>(kPalmId));
    EXPECT_EQ(S_OK, cu::CConnectorHandlerFactory::ReleaseHandlerRegistry());
    EXPECT_FALSE(IsLoaded(kSampleLibrary));
}

TEST_F(FactoryTest, LibraryNamesThatLeaveTheProductDirectory)
{
    // A copy of the library beside the product directory, which a name that
    // climbs out would reach.
    const std::wstring outsideName = L"outsideconnector.dll";
    const std::wstring parent = product_.directory().substr(0, product_.directory().rfind(L'\\'));
    const std::wstring outside = parent + L"\\" + outsideName;
    ASSERT_TRUE(::CopyFileW((ExecutableDirectory() + L"\\" + kSampleLibrary).c_str(), outside.c_str(), FALSE));
    const std::string outsideUtf8 = cu::WideToUtf8(outside);
    const std::string rooted = outsideUtf8.substr(2);  // without the drive
    const std::string names[] = {
        "..\\outsideconnector.dll",
        "Connectors\\..\\..\\outsideconnector.dll",
        "Connectors/../../outsideconnector.dll",
        outsideUtf8,
        outsideUtf8.substr(0, 2) + rooted.substr(1),  // drive-relative: "C:path"
        rooted,
        "\\\\?\\" + outsideUtf8,
        "\\\\localhost\\" + outsideUtf8.substr(0, 1) + "$" + rooted,
        "...\\outsideconnector.dll",
        "sampleconnector.dll:stream",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Build({{kAcmeId, name}});
        // Registered without a library: the connector gets no handler, not
        // even the built-in one, and nothing was loaded.
        HRESULT hr = S_OK;
        EXPECT_EQ(nullptr, Handler(kAcmeId, &hr));
        EXPECT_EQ(cu::CU_HR_E_FAIL, hr);
        EXPECT_FALSE(IsLoaded(outsideName.c_str()));
        EXPECT_FALSE(IsLoaded(kSampleLibrary));
        cu::CConnectorHandlerFactory::ReleaseHandlerRegistry();
    }
    // A name that only passes through a subdirectory stays inside.
    Build({{kAcmeId, "Connectors\\..\\sampleconnector.dll"}});
    EXPECT_TRUE(ServedByLibrary(kAcmeId));
    cu::CConnectorHandlerFactory::ReleaseHandlerRegistry();
    ::DeleteFileW(outside.c_str());
}

TEST_F(FactoryTest, TwoConnectorsNamingTheSameLibrary)
{
    Build({{kAcmeId, "sampleconnector.dll"},
           {kDesktopId, "sampleconnector.dll"},
           // The same identifier twice: the first registration answers.
           {kPalmId, "missing.dll"},
           {kPalmId, "sampleconnector.dll"}});
    EXPECT_TRUE(ServedByLibrary(kAcmeId));
    EXPECT_TRUE(ServedByLibrary(kDesktopId));
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Handler(kPalmId, &hr));
    EXPECT_EQ(cu::CU_HR_E_FAIL, hr);
    // Every load is undone by the release.
    cu::CConnectorHandlerFactory::ReleaseHandlerRegistry();
    EXPECT_FALSE(IsLoaded(kSampleLibrary));
}

TEST_F(FactoryTest, LibraryWithoutTheExport)
{
    // The history stand-in is a library of the product without the export.
    ASSERT_TRUE(product_.Install(L"cvtif32.dll", L"cvtif32.dll"));
    Build({{kAcmeId, "cvtif32.dll"}});
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Handler(kAcmeId, &hr));
    EXPECT_EQ(cu::CU_HR_E_FAIL, hr);
}

TEST_F(FactoryTest, AHandlerOfPlainVirtualFunctionsIsCalledWithItsArguments)
{
    // The library declares the contract itself, without any calling-convention
    // macro; every operation must arrive with its arguments and its object.
    ASSERT_TRUE(product_.Install(kPlainLibrary, kPlainLibrary));
    Build({{kAcmeId, "plainconnector.dll"}});
    cu::IConnectorUpgradeHandler* handler = Handler(kAcmeId);
    ASSERT_NE(nullptr, handler);
    EXPECT_EQ(E_UNEXPECTED, handler->UpgradeSettings());
    // The handler calls back into the library's information the same way.
    cu::ImplConnectorUpgradeInfo info;
    // The setters of the information refuse nothing.
    cu::IgnoreResult(info.SetLanguage(1031));
    cu::IgnoreResult(info.SetDataType(3, 20));
    EXPECT_EQ(S_OK, handler->Initialize(&info));
    EXPECT_EQ(S_OK, handler->UpgradeSettings());
    cu::IgnoreResult(info.SetDataType(3, 21));
    EXPECT_EQ(E_FAIL, handler->UpgradeSettings());
    wchar_t* user = nullptr;
    wchar_t* second = nullptr;
    ASSERT_EQ(S_OK, handler->GetOldUserName(&user, &second));
    EXPECT_EQ(std::wstring(L"Plain User"), user);
    EXPECT_EQ(std::wstring(L"Second"), second);
    auto folder = [](UINT_PTR value) { return reinterpret_cast<cu::IFolder*>(value); };
    auto folders = [](UINT_PTR value) { return reinterpret_cast<cu::IFolderDataStorageMap*>(value); };
    EXPECT_EQ(cu::CU_S_USE_REPLACEMENT_FOLDER,
              handler->UpgradeFolder(folder(1), "folder-key", folders(2), folder(3), folders(4)));
    EXPECT_EQ(E_INVALIDARG, handler->UpgradeFolder(folder(1), "folder-key", folders(4), folder(3), folders(2)));
    char* translated = nullptr;
    ASSERT_EQ(S_OK, handler->TranslateHistoryId("id-7", &translated));
    EXPECT_EQ(std::string("plain:id-7"), translated);
    EXPECT_EQ(S_OK, handler->Uninitialize());
    EXPECT_EQ(E_UNEXPECTED, handler->UpgradeSettings());
    EXPECT_EQ(S_OK, handler->Release());
    EXPECT_EQ(1, PlainHandlersReleased());
}

TEST_F(FactoryTest, AHandlerLeftBehindByAFailedCreationIsReleased)
{
    // The library fails for this identifier but leaves a handler in *out.
    const GUID failing = {0xBAD00002, 0, 0, {0, 0, 0, 0, 0, 0, 2, 8}};
    ASSERT_TRUE(product_.Install(kPlainLibrary, kPlainLibrary));
    Build({{failing, "plainconnector.dll"}});
    const long before = PlainHandlersReleased();
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Handler(failing, &hr));
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(before + 1, PlainHandlersReleased());
}

TEST_F(FactoryTest, ReleaseThenRebuild)
{
    Build({{kAcmeId, "sampleconnector.dll"}});
    EXPECT_TRUE(ServedByLibrary(kAcmeId));
    // A second build in the same initialisation changes nothing.
    ASSERT_EQ(S_OK, cu::CConnectorHandlerFactory::BuildHandlerRegistry(nullptr, &cu::GetUpgradeContext().productId,
                                                                  cu::BuiltInHandlers()));
    EXPECT_TRUE(ServedByLibrary(kAcmeId));

    EXPECT_EQ(S_OK, cu::CConnectorHandlerFactory::ReleaseHandlerRegistry());
    EXPECT_FALSE(IsLoaded(kSampleLibrary));
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Handler(kAcmeId, &hr));
    EXPECT_EQ(cu::CU_HR_E_FAIL, hr);
    EXPECT_EQ(S_OK, cu::CConnectorHandlerFactory::ReleaseHandlerRegistry());

    ASSERT_EQ(S_OK, cu::CConnectorHandlerFactory::BuildHandlerRegistry(nullptr, &cu::GetUpgradeContext().productId,
                                                                  cu::BuiltInHandlers()));
    EXPECT_TRUE(IsBuiltIn<cu::ImplAcmeConnectorUpgradeHandler>(kAcmeId));
    EXPECT_EQ(S_OK, cu::CConnectorHandlerFactory::ReleaseHandlerRegistry());

    // Built again: the library is loaded again.
    Build({{kAcmeId, "sampleconnector.dll"}});
    EXPECT_TRUE(IsLoaded(kSampleLibrary));
    EXPECT_TRUE(ServedByLibrary(kAcmeId));
}

TEST_F(FactoryTest, ProductNotRegistered)
{
    product_.Unregister();
    // No product directory: no library is loaded and no identifier is read,
    // so every row reads the null identifier and the first row serves it.
    Build({{kAcmeId, "sampleconnector.dll"}});
    EXPECT_FALSE(IsLoaded(kSampleLibrary));
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Handler(kAcmeId, &hr));
    EXPECT_EQ(cu::CU_HR_E_FAIL, hr);
    EXPECT_TRUE(IsBuiltIn<cu::ImplAcmeConnectorUpgradeHandler>(GUID{}));
}
