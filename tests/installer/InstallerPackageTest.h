// Fixture of the installer tests: the sample package installed through the
// system's msiexec.exe (Wine's Windows Installer), with its verbose log read
// back, and uninstalled again at the end of a test that installed it.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace cutest {

// The product that the sample package installs and registers.
constexpr const wchar_t* kSampleProduct = L"{7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17}";
// The packages that scripts/build-msi.sh writes for the tests, in
// build/installer: the sample, and the sample with a deferred action after
// the upgrade that fails when CU_FAIL_AFTER_UPGRADE is set.
constexpr const wchar_t* kSamplePackage = L"ConfigurationUpgradeSample.msi";
constexpr const wchar_t* kFailingPackage = L"ConfigurationUpgradeSampleFailing.msi";

std::wstring PackagePath(const std::wstring& name);
std::wstring MsiexecPath();
// What the tests need and cannot find ("" when everything is there).
std::string MissingForInstallerTests();

struct Installation {
    DWORD exitCode = 0;
    std::string log; // the verbose log, as UTF-8
};

class InstallerPackageTest : public ::testing::Test {
protected:
    void TearDown() override;

    // msiexec /i package /qn /l*v LOG INSTALLDIR=... with the properties
    // ("NAME=value" each).
    Installation Install(const std::wstring& package, const std::vector<std::wstring>& properties);

    // The properties of an upgrade from old to new.
    static std::vector<std::wstring> UpgradeProperties(const std::wstring& oldDirectory, const std::wstring& oldProfile,
                                                       const std::wstring& newDirectory,
                                                       const std::wstring& newProfile);

    // cvsample realistic DIR PROFILE with few history items: the demo's old configuration.
    static void WriteRealisticOld(const std::wstring& directory, const std::wstring& profile);

    // None of the package's files is in the installation directory, and the
    // product is not registered.
    void ExpectNothingInstalled() const;

    // A line of the log starts with "configurationupgrade: " + text (a line
    // that the custom actions wrote).
    static bool Logged(const Installation& installation, const std::string& text);
    // A path as the installer's log shows it (in the ANSI code page).
    static std::string AsLogged(const std::wstring& path);

    TempDirectory work_;
    std::wstring installDirectory_ = work_ / L"Product Files";

private:
    std::wstring installed_;
    std::wstring installedDirectory_;
    int logs_ = 0;
};

} // namespace cutest
