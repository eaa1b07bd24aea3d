// The sample package through Wine's msiexec: the upgrade inside a real
// installation makes what cvupgrade makes, its failures fail the installation
// with 1603 and leave nothing behind, a failure after it rolls it back, and
// paths of any letters carry over.
#include "configurationupgrade/support/TextConversion.h"
#include "tests/installer/InstallerPackageTest.h"
#include "tests/support/ProductInstallation.h"

#include <nlohmann/json.hpp>

using namespace cutest;

namespace {

constexpr DWORD kInstallFailure = 1603;

class Installer : public InstallerPackageTest {
protected:
    // Leaves out the record of the run wherever a file list names it (it
    // holds the run's own paths and times, so its size differs by design),
    // and the time the record gives to the run.
    static void LeaveOutRecord(nlohmann::json& node)
    {
        if (node.is_object() && node.contains("upgradeRecord") && node["upgradeRecord"].is_object()) {
            node["upgradeRecord"].erase("started");
        }
        if (node.is_array()) {
            for (auto entry = node.begin(); entry != node.end();) {
                if (entry->is_object() && entry->value("name", std::string()) == "UpgradeRecord.txt") {
                    entry = node.erase(entry);
                } else {
                    LeaveOutRecord(*entry++);
                }
            }
        } else if (node.is_object()) {
            for (auto& item : node.items()) {
                LeaveOutRecord(item.value());
            }
        }
    }

    // The inspector's document of a location, with the location's own paths
    // written as another's, so that two locations compare by content.
    static std::string InspectedAs(const std::wstring& directory, const std::wstring& profile,
                                   const std::wstring& shownDirectory)
    {
        const ProgramRun run = RunProgram(L"cvinspect.exe", {directory, profile, L"--json"});
        EXPECT_EQ(0u, run.exitCode) << run.err;
        nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << run.out;
        LeaveOutRecord(document);
        const auto quoted = [](const std::wstring& path) {
            const std::string text = nlohmann::json(cu::WideToUtf8(path)).dump();
            return text.substr(1, text.size() - 2);
        };
        std::string text = document.dump(1);
        const std::string from = quoted(directory);
        const std::string to = quoted(shownDirectory);
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    }

    // An earlier configuration at the new location, made by an earlier
    // upgrade of old (through cvupgrade and a stand-in product of its own,
    // gone again afterwards), with what the library records of that run.
    static void WriteEarlierConfiguration(const std::wstring& oldDirectory, const std::wstring& newDirectory)
    {
        ProductInstallation product;
        ASSERT_TRUE(product.ok()) << product.error();
        const ProgramRun earlier = RunProgram(L"cvupgrade.exe", {L"upgrade", L"--product", GuidToText(product.id()),
                                                                 L"--old", oldDirectory, L"--old-profile", L"Palm",
                                                                 L"--new", newDirectory, L"--new-profile", L"Palm"});
        ASSERT_EQ(0u, earlier.exitCode) << earlier.out << earlier.err;
    }
};

} // namespace

// The demo's old configuration upgraded during the installation: the same new
// configuration as cvupgrade makes of it, the course of the upgrade in the
// installer's log, the old configuration unchanged.
TEST_F(Installer, TheUpgradeInsideTheInstallationMakesWhatCvupgradeMakes)
{
    const std::wstring oldDirectory = work_ / L"old";
    const std::wstring newDirectory = work_ / L"new";
    WriteRealisticOld(oldDirectory, L"Palm");
    const TreeSnapshot oldBefore = SnapshotTree(oldDirectory);

    const Installation run = Install(kSamplePackage, UpgradeProperties(oldDirectory, L"Palm", newDirectory, L"Palm"));
    ASSERT_EQ(0u, run.exitCode) << run.log;
    for (const std::string& line : {
             std::string("stage: 2000 profiles, profile 110 (appointments) 1 of 4"),
             std::string("stage: 2003 field maps, profile 112 (tasks) 3 of 4"),
             std::string("stage: 2005 history, profile 113 (memos) 4 of 4"),
             std::string("summary: profiles paired: 4 (110 appointments, 111 contacts, 112 tasks, 113 memos)"),
             "new configuration: " + cu::WideToUtf8(newDirectory) + "\\Palm.CFG",
             std::string("log: "),
             std::string("result: 0x00000000 success"),
         }) {
        EXPECT_TRUE(Logged(run, line)) << line << run.log;
    }
    EXPECT_EQ(oldBefore, SnapshotTree(oldDirectory)) << "the old configuration changed";
    EXPECT_TRUE(FileExists(installDirectory_ + L"\\configurationupgrade.dll"));

    // cvupgrade against the product that the package installed and registered.
    const std::wstring referenceDirectory = work_ / L"reference";
    const ProgramRun reference = RunProgram(L"cvupgrade.exe", {L"upgrade", L"--product", kSampleProduct, L"--old",
                                                               oldDirectory, L"--old-profile", L"Palm", L"--new",
                                                               referenceDirectory, L"--new-profile", L"Palm"});
    ASSERT_EQ(0u, reference.exitCode) << reference.out << reference.err;
    EXPECT_EQ(InspectedAs(referenceDirectory, L"Palm", newDirectory), InspectedAs(newDirectory, L"Palm", newDirectory));
}

// A failure inside the upgrade (a damaged old configuration) and a property
// that the immediate action refuses: the installation fails with 1603, its
// files and registration are gone, the new location holds what it held (an
// earlier upgrade's configuration, which the rollback action leaves alone),
// and the log names the cause.
TEST_F(Installer, FailuresEndTheInstallationWith1603AndLeaveNothing)
{
    const std::wstring oldDirectory = work_ / L"old";
    const std::wstring newDirectory = work_ / L"new";
    WriteRealisticOld(oldDirectory, L"Palm");
    WriteEarlierConfiguration(oldDirectory, newDirectory);
    const TreeSnapshot earlierBefore = SnapshotTree(newDirectory);
    ASSERT_TRUE(WriteFileText(oldDirectory + L"\\Palm.CFG\\cvsync.psf", "not a compound file"));
    const TreeSnapshot oldBefore = SnapshotTree(oldDirectory);

    struct Case {
        std::vector<std::wstring> properties;
        std::vector<std::string> lines;
    };
    const std::string oldText = cu::WideToUtf8(oldDirectory);
    const Case cases[] = {
        {UpgradeProperties(oldDirectory, L"Palm", newDirectory, L"Palm"),
         {"result: 0x80043B21 the old configuration is missing or unusable",
          "cause: " + oldText + "\\Palm.CFG\\cvsync.psf unusable: ", "rollback: "}},
        {UpgradeProperties(oldDirectory, L"Palm", L"new", L"Palm"), {"refused: CU_NEW_DIRECTORY=new: not a full path"}},
    };
    for (const Case& c : cases) {
        const Installation run = Install(kSamplePackage, c.properties);
        EXPECT_EQ(kInstallFailure, run.exitCode);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Logged(run, line)) << line << run.log;
        }
        ExpectNothingInstalled();
        EXPECT_EQ(earlierBefore, SnapshotTree(newDirectory)) << "the new location changed";
        EXPECT_EQ(oldBefore, SnapshotTree(oldDirectory)) << "the old configuration changed";
    }
}

// A later action of the installation fails after a successful upgrade: the
// installer's roll-back runs the rollback action, which removes the new
// configuration and puts back the configuration that the upgrade had set
// aside, byte for byte.
TEST_F(Installer, ARollBackAfterTheUpgradeUndoesItAndPutsTheEarlierConfigurationBack)
{
    const std::wstring oldDirectory = work_ / L"old";
    const std::wstring newDirectory = work_ / L"new";
    WriteRealisticOld(oldDirectory, L"Palm");
    const TreeSnapshot oldBefore = SnapshotTree(oldDirectory);
    WriteEarlierConfiguration(oldDirectory, newDirectory);
    const TreeSnapshot earlierBefore = SnapshotTree(newDirectory);

    std::vector<std::wstring> properties = UpgradeProperties(oldDirectory, L"Palm", newDirectory, L"Palm");
    properties.push_back(L"CU_FAIL_AFTER_UPGRADE=1");
    const Installation run = Install(kFailingPackage, properties);
    EXPECT_EQ(kInstallFailure, run.exitCode);
    // The set-aside configuration as the upgrade's record names it.
    for (const std::string& line : {"set aside: " + cu::WideToUtf8(newDirectory) + "\\Palm.CFG.before-upgrade-",
                                    "set aside: " + cu::WideToUtf8(newDirectory) + "\\Palm.before-upgrade-",
                                    std::string("result: 0x00000000 success"),
                                    std::string("rollback: the upgrade of this installation succeeded"),
                                    std::string("rollback: result: 0x00000000 success")}) {
        EXPECT_TRUE(Logged(run, line)) << line << run.log;
    }
    EXPECT_EQ(earlierBefore, SnapshotTree(newDirectory)) << "the earlier configuration is not back as it was";
    ExpectNothingInstalled();
    EXPECT_EQ(oldBefore, SnapshotTree(oldDirectory)) << "the old configuration changed";
}

// Spaces, letters beyond ASCII (one beyond the ANSI code page too) and the
// installer's own brackets in every path: the upgrade and its report land
// where the properties say, and the log shows the paths as they are.
TEST_F(Installer, PathsWithSpacesAndLettersOfAnyKindCarryOver)
{
    const std::wstring oldDirectory = work_ / L"Old Data \u00E9t\u00E9 [1]";
    const std::wstring oldProfile = L"P\u00E4lm Pilot";
    const std::wstring newDirectory = work_ / L"New \u2603 Data {x} [ProductCode]";
    const std::wstring newProfile = L"N\u00EBw P\u00E4lm";
    const std::wstring report = work_ / L"r\u00E9port \u2603.json";
    installDirectory_ = work_ / L"Product \u00C9dition";
    WriteRealisticOld(oldDirectory, oldProfile);
    const TreeSnapshot oldBefore = SnapshotTree(oldDirectory);

    std::vector<std::wstring> properties = UpgradeProperties(oldDirectory, oldProfile, newDirectory, newProfile);
    properties.push_back(L"CU_REPORT=" + report);
    const Installation run = Install(kSamplePackage, properties);
    ASSERT_EQ(0u, run.exitCode) << run.log;
    const std::wstring newConfiguration = newDirectory + L"\\" + newProfile + L".CFG";
    EXPECT_TRUE(Logged(run, "new configuration: " + AsLogged(newConfiguration) + "")) << run.log;
    EXPECT_TRUE(Logged(run, "upgrade: old " + AsLogged(oldDirectory + L"\\" + oldProfile + L".CFG"))) << run.log;
    EXPECT_TRUE(Logged(run, "result: 0x00000000 success")) << run.log;
    EXPECT_TRUE(FileExists(newConfiguration + L"\\cvsync.psf"));
    EXPECT_TRUE(DirectoryExists(newDirectory + L"\\" + newProfile));
    EXPECT_EQ(oldBefore, SnapshotTree(oldDirectory)) << "the old configuration changed";

    const std::vector<uint8_t> bytes = ReadFileBytes(report);
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << std::string(bytes.begin(), bytes.end());
    EXPECT_EQ("0x00000000", document["result"]["code"]);
    EXPECT_EQ(cu::WideToUtf8(newConfiguration), document["new"]["configurationDirectory"]);
    EXPECT_EQ(cu::WideToUtf8(oldProfile), document["old"]["profile"]);
    EXPECT_EQ(4u, document["summary"]["profilesPaired"].size());
    EXPECT_EQ("diff", document["diff"]["kind"]);
    // cvupgrade's report, with the record of the run.
    EXPECT_EQ("cvmsiaction", document["tool"]);
    EXPECT_EQ(cu::WideToUtf8(newConfiguration + L"\\UpgradeRecord.txt"), document["record"]);
    EXPECT_TRUE(document["setAside"].is_array() && document["setAside"].empty());
    EXPECT_TRUE(document["warnings"].is_array());
    EXPECT_FALSE(document.contains("exitStatus"));
}
