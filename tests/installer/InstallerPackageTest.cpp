#include "tests/installer/InstallerPackageTest.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

namespace cutest {

namespace {

// The files that the sample package installs.
const wchar_t* const kInstalledFiles[] = {L"configurationupgrade.dll",
                                          L"cvsyncEx.dll",
                                          L"cvsyncEx.ini",
                                          L"TkSSlog.dll",
                                          L"cvtif32.dll",
                                          L"sampleconnector.dll",
                                          L"conn_install.cfg",
                                          L"configurationupgrade.xml",
                                          L"1033\\cvcoreres.dll"};

std::string FromCodePage(const std::vector<uint8_t>& bytes)
{
    std::wstring wide;
    if (bytes.empty() || !cu::CodePageToWide(std::string(bytes.begin(), bytes.end()), CP_ACP, wide)) {
        return std::string();
    }
    return cu::WideToUtf8(wide);
}

} // namespace

std::wstring PackagePath(const std::wstring& name) { return ExecutableDirectory() + L"\\..\\installer\\" + name; }

std::wstring MsiexecPath()
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length < MAX_PATH ? length : 0) + L"\\msiexec.exe";
}

std::string MissingForInstallerTests()
{
    if (!FileExists(MsiexecPath())) {
        return cu::WideToUtf8(MsiexecPath()) + " is missing";
    }
    for (const wchar_t* package : {kSamplePackage, kFailingPackage}) {
        if (!FileExists(PackagePath(package))) {
            return cu::WideToUtf8(PackagePath(package)) +
                   " is missing (the test installer_packages builds it where wixl and msibuild are installed)";
        }
    }
    return std::string();
}

void InstallerPackageTest::TearDown()
{
    if (!installed_.empty()) {
        // Wine's installer resolves the directories of an uninstallation anew
        // (it does not take them from the installation): the same INSTALLDIR.
        const ProgramRun removal =
            RunProgramAt(MsiexecPath(), {L"/x", installed_, L"/qn", L"INSTALLDIR=" + installedDirectory_});
        EXPECT_EQ(0u, removal.exitCode) << "the package could not be uninstalled";
        ExpectNothingInstalled();
    }
}

Installation InstallerPackageTest::Install(const std::wstring& package, const std::vector<std::wstring>& properties)
{
    const std::wstring log = work_ / (L"install-" + std::to_wstring(++logs_) + L".log");
    std::vector<std::wstring> arguments = {
        L"/i", PackagePath(package), L"/qn", L"/l*v", log, L"INSTALLDIR=" + installDirectory_};
    arguments.insert(arguments.end(), properties.begin(), properties.end());
    const ProgramRun run = RunProgramAt(MsiexecPath(), arguments);
    Installation installation;
    installation.exitCode = run.exitCode;
    installation.log = FromCodePage(ReadFileBytes(log));
    if (run.exitCode == 0) {
        installed_ = PackagePath(package);
        installedDirectory_ = installDirectory_;
    }
    return installation;
}

std::vector<std::wstring> InstallerPackageTest::UpgradeProperties(const std::wstring& oldDirectory,
                                                                  const std::wstring& oldProfile,
                                                                  const std::wstring& newDirectory,
                                                                  const std::wstring& newProfile)
{
    return {L"CU_OLD_DIRECTORY=" + oldDirectory, L"CU_OLD_PROFILE=" + oldProfile, L"CU_NEW_DIRECTORY=" + newDirectory,
            L"CU_NEW_PROFILE=" + newProfile};
}

void InstallerPackageTest::WriteRealisticOld(const std::wstring& directory, const std::wstring& profile)
{
    const ProgramRun run = RunProgram(L"cvsample.exe", {L"realistic", directory, profile, L"--history-items", L"20"});
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
}

void InstallerPackageTest::ExpectNothingInstalled() const
{
    for (const wchar_t* file : kInstalledFiles) {
        EXPECT_FALSE(FileExists(installDirectory_ + L"\\" + file)) << cu::WideToUtf8(file) << " is left";
    }
    cu::UniqueRegKey key;
    EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kSampleProduct).c_str(), 0,
                                             KEY_READ, key.put()))
        << "the product is still registered";
}

bool InstallerPackageTest::Logged(const Installation& installation, const std::string& text)
{
    const std::string line = "configurationupgrade: " + text;
    for (size_t start = 0; start < installation.log.size();) {
        if (installation.log.compare(start, line.size(), line) == 0) {
            return true;
        }
        const size_t end = installation.log.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

std::string InstallerPackageTest::AsLogged(const std::wstring& path)
{
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), &bytes[0], size, nullptr,
                              nullptr);
    }
    return FromCodePage(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace cutest
