// The stand-in product installation: its files and its registration, which is
// removed again without ever touching a registration of another program.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/CEmptyConfigurationBuilder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

using namespace cu;
using namespace cutest;

namespace {

// Creates product registrations and looks them up again through GetProductPath, to show that they
// appear and go away again. RegisteredPath turns a failed lookup into an empty string, so both
// tests can treat empty as not registered. The first test lets a ProductInstallation go out of
// scope and then looks for leftovers; the second calls RegisterProductPath and
// UnregisterProductPath by hand and puts a foreign value into the CLSID key in between.
std::wstring RegisteredPath(const GUID& product)
{
    wchar_t path[MAX_PATH] = {};
    return Succeeded(GetProductPath(&product, path, MAX_PATH)) ? std::wstring(path) : std::wstring();
}

TEST(ProductInstallation, TheStandardInstallationHoldsItsFilesAndIsRegisteredUntilItGoes)
{
    // Both are copied out of the inner scope, because the last checks need them after the
    // installation is destroyed.
    GUID id{};
    std::wstring directory;
    {
        ProductInstallation product;
        ASSERT_TRUE(product.ok()) << product.error();
        id = product.id();
        directory = product.directory();
        EXPECT_EQ(directory, RegisteredPath(id));
        for (const wchar_t* file : {L"cvsyncEx.dll", L"TkSSlog.dll", L"cvtif32.dll", L"1033\\cvcoreres.dll",
                                    L"sampleconnector.dll", kConnInstallFile, kUpgradeDescriptionFile,
                                    kEngineDescriptionFileName}) {
            EXPECT_TRUE(FileExists(directory + L"\\" + file)) << WideToUtf8(file);
        }
        // conn_install.cfg names the product and the connectors of the built-in handler table.
        wchar_t value[64] = {};
        // The full path matters: GetPrivateProfileStringW looks for a bare file name in the
        // Windows directory. With an empty default, a missing file, section or key fails the
        // comparison.
        const std::wstring install = directory + L"\\" + kConnInstallFile;
        ::GetPrivateProfileStringW(L"Customer Identification", L"ProductGUID", L"", value, 64, install.c_str());
        EXPECT_EQ(GuidToText(id), value);
        ::GetPrivateProfileStringW(L"Palm handheld", L"HandheldBridge.fil", L"", value, 64, install.c_str());
        EXPECT_EQ(Utf8ToWide(kNewPalmHandheldId), value);
    }
    EXPECT_EQ(L"", RegisteredPath(id));
    EXPECT_FALSE(DirectoryExists(directory));
}

TEST(ProductInstallation, UnregisteringRemovesOnlyAKeyThatHoldsNothingButTheProductPath)
{
    GUID id{};
    // A fresh GUID keeps the test off the keys of installed programs.
    ASSERT_EQ(S_OK, ::CoCreateGuid(&id));
    TempDirectory directory;
    EXPECT_EQ(Unregistration::NotRegistered, UnregisterProductPath(id));

    ASSERT_TRUE(RegisterProductPath(id, directory.path()));
    EXPECT_EQ(directory.path(), RegisteredPath(id));
    const std::wstring keyName = L"CLSID\\" + GuidToText(id);
    {
        UniqueRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_WRITE, key.put()));
        // As an array, sizeof gives bytes with the terminator: ten characters of two bytes, 20 in
        // all, as REG_SZ data needs.
        const wchar_t other[] = L"other.dll";
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), L"InprocServer32", 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(other), sizeof(other)));
    }
    EXPECT_EQ(Unregistration::Refused, UnregisterProductPath(id));
    EXPECT_EQ(directory.path(), RegisteredPath(id));
    {
        UniqueRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_WRITE, key.put()));
        // With the foreign value gone only the product path is left, so the next call may remove
        // the key.
        ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteValueW(key.get(), L"InprocServer32"));
    }
    EXPECT_EQ(Unregistration::Removed, UnregisterProductPath(id));
    EXPECT_EQ(L"", RegisteredPath(id));
}

} // namespace
