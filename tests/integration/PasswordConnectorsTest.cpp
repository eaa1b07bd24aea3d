// The Lotus Notes, GroupWise and XML connectors end to end: the real
// configurationupgrade.dll upgrades an old Palm handheld configuration whose
// profiles pair it with the three, under key material that the stand-in
// product installation sets in its passwordkeys.cfg. The new settings storages
// are read back, the re-protected passwords checked against an independent
// computation of the protection, and the Notes pair's history identifiers
// against their new form.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/handlers/PasswordReference.h"
#include "tests/integration/StandInProductTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TableFileBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <wrl/client.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cu {
inline void PrintTo(const HistoryItem& item, std::ostream* os)
{
    *os << "{\"" << item.idA << "\", \"" << item.idB << "\"}";
}
} // namespace cu

using namespace cutest;

namespace {

using Microsoft::WRL::ComPtr;

// The old system numbers 10 to 12 recur as text in the upgrade description entries of SetUp, and
// as partner numbers in the old tables and profiles. The new engine connectors use 20 to 22, so
// the two ranges do not overlap.
constexpr OldConnector kOldNotes = {"Lotus Notes", 10, "{01D0E001-0000-4000-8000-00000000000A}"};
constexpr OldConnector kOldGroupWise = {"GroupWise", 11, "{01D0E001-0000-4000-8000-00000000000B}"};
constexpr OldConnector kOldXml = {"XML Connector", 12, "{01D0E001-0000-4000-8000-00000000000C}"};
constexpr const char* kNewNotesId = "{C0A1E001-5EED-4C0A-8001-000000000002}";
constexpr const char* kNewGroupWiseId = "{C0A1E001-5EED-4C0A-8001-000000000003}";
constexpr const char* kNewXmlId = "{C0A1E001-5EED-4C0A-8001-000000000004}";

constexpr int16_t kAppointments = 0;
constexpr int16_t kContacts = 3;
constexpr int16_t kTasks = 4;

// The installation's own key material (none of it the built-in default).
std::vector<uint8_t> InstalledPrefix()
{
    // The bytes count down from FF and wrap: index 255 gives 00, index 256 gives FF again, and the
    // last one, index 307, gives CC. The cast keeps the low eight bits of the unsigned difference.
    std::vector<uint8_t> prefix(308);
    for (size_t i = 0; i < prefix.size(); ++i) {
        prefix[i] = static_cast<uint8_t>(255 - i);
    }
    return prefix;
}
const std::string kXmlSeed = "Installed seed";
const std::string kXmlPhrase = "Installed pass phrase";
// KeyMaterialFile spells these four words out as one run of 32 hexadecimal digits, most
// significant digit first and in array order. Both spellings must change together, as must
// kNotesMask and its text 3C; otherwise the fixture scrambles with one key and the product is
// given another.
const std::array<uint32_t, 4> kTeaKey = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
constexpr uint8_t kNotesMask = 0x3C;

// Writes the key file as text with CRLF line ends. The prefix and the two XML strings come from
// the shared definitions above, while the last two entries are literals.
std::string KeyMaterialFile()
{
    std::string prefix;
    for (const uint8_t b : InstalledPrefix()) {
        // Two digits and the terminating NUL. The zero padding in the format keeps each byte at
        // two digits, so 0A does not shrink to A, and the 308 bytes become 616 characters.
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", b);
        prefix += digits;
    }
    return "[Password Protection]\r\nKeyPrefix=" + prefix + "\r\nXmlKeySeed=" + kXmlSeed +
           "\r\nXmlPassPhrase=" + kXmlPhrase + "\r\nTeaKey=0123456789ABCDEFFEDCBA9876543210\r\nNotesMask=3C\r\n";
}

// Key serves as the short name too, and it is the name by which the engine profiles in SetUp refer
// to the connector. Section and library repeat the strings of the installed connector list.
EngineConnectorFixture NewConnector(const std::string& key, const std::string& name, int number,
                                    const std::string& section, const std::string& library)
{
    EngineConnectorFixture connector;
    connector.key = key;
    connector.name = name;
    connector.shortName = key;
    connector.systemNumber = number;
    connector.installSection = section;
    connector.installKey = library;
    connector.dataTypes = {0, 3, 4};
    connector.ownConnector = false;
    return connector;
}

// Describes one old system for tables.itb. Each system gets the same three data types, with the
// type number serving as both value and id, so a profile of any of these types finds its entry
// under either partner.
TableFileSystem System(const OldConnector& connector)
{
    TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.firstId = connector.id;
    const std::pair<int16_t, const char*> types[] = {
        {kAppointments, "Appointments"}, {kContacts, "Contacts"}, {kTasks, "Tasks"}};
    for (const auto& type : types) {
        TableFileDataType entry;
        entry.value = type.first;
        entry.id = type.first;
        entry.text40 = type.second;
        system.dataTypes.push_back(entry);
    }
    return system;
}

ProfileFixture OldProfile(int16_t dataType, const OldConnector& partner)
{
    ProfileFixture profile;
    profile.record = cu::DefaultProfileFields(cu::TodayDayNumber());
    profile.record.dataType = dataType;
    profile.record.textA = partner.name;
    profile.record.partnerSystemId = partner.systemNumber;
    profile.record.option10 = 1; // history kept
    return profile;
}

void SetOld(const std::wstring& config, const char* id, const char* section, const char* key, const std::string& value)
{
    ComPtr<cu::IUserDataStorage2> storage = OpenUserArea(config, id, false);
    ASSERT_TRUE(storage);
    ASSERT_EQ(S_OK, storage->SetValue(section, key, value.c_str(), 0));
}

// A storage that cannot be opened gives a marker text instead of a fatal failure, so the caller's
// comparison fails with a readable value and the later checks still run.
std::string NewValue(const std::wstring& config, const char* id, const char* section, const char* key)
{
    ComPtr<cu::IUserDataStorage2> storage = OpenUserArea(config, id, true);
    return storage ? StorageValue(storage.Get(), section, key) : "<no storage>";
}

// Joins the installed prefix with a seed that differs per connector: the 16 bytes of a GUID for
// Notes and GroupWise, or the 14 characters of kXmlSeed for XML.
std::vector<uint8_t> Material(const void* seed, size_t length) { return KeyMaterial(InstalledPrefix(), seed, length); }

class PasswordConnectorsTest : public StandInProductTest {
protected:
    void SetUp() override
    {
        Install([](ProductLayout& layout) {
            layout.installedConnectors.push_back({"Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", kNewNotesId});
            layout.installedConnectors.push_back({"Novell GroupWise Connector", "CollabBridge.dll", kNewGroupWiseId});
            layout.installedConnectors.push_back({"XML Connector", "ServerBridge.dll", kNewXmlId});
            layout.upgradeDescription.push_back(
                {"Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", "", {{kOldNotes.name, kOldNotes.id, "", "10"}}});
            layout.upgradeDescription.push_back({"Novell GroupWise Connector",
                                                 "CollabBridge.dll",
                                                 "",
                                                 {{kOldGroupWise.name, kOldGroupWise.id, "", "11"}}});
            layout.upgradeDescription.push_back(
                {"XML Connector", "ServerBridge.dll", "", {{kOldXml.name, kOldXml.id, "", "12"}}});
            layout.engine.connectors.push_back(
                NewConnector("Notes", "Lotus Notes", 20, "Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll"));
            layout.engine.connectors.push_back(
                NewConnector("GroupWise", "GroupWise", 21, "Novell GroupWise Connector", "CollabBridge.dll"));
            layout.engine.connectors.push_back(
                NewConnector("Xml", "XML Connector", 22, "XML Connector", "ServerBridge.dll"));
            layout.engine.profiles = {
                {"Contacts", "Notes", kContacts}, {"Calendar", "GroupWise", kAppointments}, {"Tasks", "Xml", kTasks}};
            layout.replacedFiles[L"passwordkeys.cfg"] = KeyMaterialFile();
        });
        WriteOld(OldConfigurationKind::PalmHandheld);

        TableFileBuilder tables;
        for (const OldConnector& connector : {kOldPalmHandheld, kOldNotes, kOldGroupWise, kOldXml}) {
            tables.AddSystem(System(connector));
        }
        tables.SetMainSystem(kOldPalmHandheld.systemNumber);
        ASSERT_TRUE(tables.WriteTo(OldConfig() + L"\\tables.itb"));

        ProfileFileBuilder profiles;
        profiles.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber).profiles = {
            OldProfile(kContacts, kOldNotes), OldProfile(kAppointments, kOldGroupWise), OldProfile(kTasks, kOldXml)};
        ASSERT_TRUE(profiles.WriteTo(OldConfig() + L"\\cvsync.psf"));

        // Lotus Notes: options, version, the scrambled password.
        SetOld(OldConfig(), kOldNotes.id, "", "NOTESVER", "65");
        SetOld(OldConfig(), kOldNotes.id, "", "LNADDRESSDB", "names.nsf");
        SetOld(OldConfig(), kOldNotes.id, "LNSECTIONKEY", "LNUSERNAMEKEY", "Nora Notes");
        SetOld(OldConfig(), kOldNotes.id, "", "LNPassword", NotesScramble("Notes Secret", kNotesMask));
        // GroupWise: the command line in the storage, the rest in cvxgwise.cfg.
        SetOld(OldConfig(), kOldGroupWise.id, "0", "GW_CommandLine", "/ph-post");
        ASSERT_TRUE(WriteFileText(
            OldConfig() + L"\\cvxgwise.cfg",
            "[Settings]\r\nDoUserID=gwen\r\nDoPassword=" + GroupWiseEncipher("GroupWise Secret", kTeaKey) + "\r\n"));
        // XML: the storage branch, one password of each kind.
        SetOld(OldConfig(), kOldXml.id, "Connection", "Login ID", "xavier");
        SetOld(OldConfig(), kOldXml.id, "Connection", "Password", LegacyEncrypt("Xml Secret", kXmlPhrase));
        SetOld(OldConfig(), kOldXml.id, "Connection", "Proxy Passwd", LegacyEncrypt("Proxy Secret", kXmlPhrase));
        SetOld(OldConfig(), kOldXml.id, "Connection", "Server URL", "https://sync.example");
        SetOld(OldConfig(), kOldXml.id, "Sync Options", "Force Resync ToDos", "1");

        // The Notes pair's history: the Palm's ids on side A, Notes ids on side B.
        ASSERT_TRUE(CreateDirectories(old_ / L"Old"));
        ASSERT_TRUE(WriteFileText(old_ / L"Old\\cvlink.ini",
                                  "[Synchronization]\r\n5=Palm Handheld.Contacts|Lotus Notes.Contacts\r\n"));
        ASSERT_TRUE(HistoryFileBuilder()
                        .Add("p1", "1|2|3|4")
                        .Add("p2", "10|11|12|13")
                        .Add("p3", "no bars")
                        .WriteTo(old_ / L"Old\\5.ish"));
        RememberOld();
    }

    std::wstring OldConfig() const { return old_ / L"Old.CFG"; }
    std::wstring NewConfig() const { return target_ / L"New.CFG"; }
};

TEST_F(PasswordConnectorsTest, SettingsPasswordsAndHistoryReachTheNewConfiguration)
{
    ASSERT_EQ(S_OK, Initialize());
    ASSERT_EQ(S_OK, Upgrade());

    // Lotus Notes, protected under the new connector's identifier.
    const GUID notes = GuidOf(kNewNotesId);
    EXPECT_EQ("6500", NewValue(NewConfig(), kNewNotesId, "", "NOTESVER"));
    EXPECT_EQ("names.nsf", NewValue(NewConfig(), kNewNotesId, "", "LNADDRESSDB"));
    EXPECT_EQ("Nora Notes", NewValue(NewConfig(), kNewNotesId, "LNSECTIONKEY", "LNUSERNAMEKEY"));
    EXPECT_EQ(ReferenceProtection(std::string("Notes Secret", 13), Material(&notes, sizeof(notes))),
              NewValue(NewConfig(), kNewNotesId, "", "LNPassword"));
    EXPECT_EQ(HashText(ReferenceKeyHash(Material(&notes, sizeof(notes)))),
              NewValue(NewConfig(), kNewNotesId, "", "PASSWORDKEYHASH"));

    // GroupWise: no "GroupLink32.dll" is installed beside the library, so the
    // key seed is the null identifier.
    const GUID none = {};
    EXPECT_EQ("gwen", NewValue(NewConfig(), kNewGroupWiseId, "0", "GW_UserName"));
    EXPECT_EQ("/ph-post", NewValue(NewConfig(), kNewGroupWiseId, "0", "GW_CommandLine"));
    EXPECT_EQ(ReferenceProtection(std::string("GroupWise Secret", 17), Material(&none, sizeof(none))),
              NewValue(NewConfig(), kNewGroupWiseId, "0", "GW_PassWord"));
    EXPECT_EQ(HashText(ReferenceKeyHash(Material(&none, sizeof(none)))),
              NewValue(NewConfig(), kNewGroupWiseId, "0", "PASSWORDKEYHASH"));

    // XML, protected under the installation's seed, without the NUL.
    const std::vector<uint8_t> xml = Material(kXmlSeed.data(), kXmlSeed.size());
    EXPECT_EQ("xavier", NewValue(NewConfig(), kNewXmlId, "Connection", "Login ID"));
    EXPECT_EQ("https://sync.example", NewValue(NewConfig(), kNewXmlId, "Connection", "Server URL"));
    EXPECT_EQ(ReferenceProtection("Xml Secret", xml), NewValue(NewConfig(), kNewXmlId, "Connection", "Password"));
    EXPECT_EQ(ReferenceProtection("Proxy Secret", xml), NewValue(NewConfig(), kNewXmlId, "Connection", "Proxy Passwd"));
    EXPECT_EQ(std::to_string(static_cast<int32_t>(ReferenceKeyHash(xml))),
              NewValue(NewConfig(), kNewXmlId, "Connection", "PasswordKeyHash"));
    EXPECT_EQ("0", NewValue(NewConfig(), kNewXmlId, "Connection", "SecureSession"));
    EXPECT_EQ("1", NewValue(NewConfig(), kNewXmlId, "Sync Options", "Force Resync ToDos"));

    // The Notes side of the history in the new form; the Palm's side and an
    // identifier that is none of the Notes form stay as they were.
    std::vector<cu::HistoryItem> items;
    ASSERT_EQ(S_OK, HistoryFileBuilder::Read(target_ / L"New\\5.ush", items));
    EXPECT_EQ((std::vector<cu::HistoryItem>{{"p1", "00000001000000020000000300000004"
                                                   "4e525054"},
                                            {"p2", "0000000a0000000b0000000c0000000d"
                                                   "4e525054"},
                                            {"p3", "no bars"}}),
              items);
}

// Without the installation's passwordkeys.cfg a Lotus Notes password is
// unscrambled and protected with this library's placeholders, and a GroupWise
// password that does not decipher is not carried: cvupgrade, run as the user runs it, shows
// each as a warning line and in its report, by key name and never the value.
TEST_F(PasswordConnectorsTest, PlaceholderKeysAndAnUndecipherablePasswordAreWarningsOfTheHost)
{
    ASSERT_TRUE(::DeleteFileW((product_->directory() + L"\\passwordkeys.cfg").c_str()));
    ASSERT_TRUE(WriteFileText(OldConfig() + L"\\cvxgwise.cfg", "[Settings]\r\nDoUserID=gwen\r\nDoPassword=0123\r\n"));
    RememberOld();
    TempDirectory reports;
    const ProgramRun run =
        RunProgram(L"cvupgrade.exe",
                   {L"upgrade", L"--product", GuidToText(product_->id()), L"--old", old_.path(), L"--old-profile",
                    L"Old", L"--new", target_.path(), L"--new-profile", L"New", L"--report", reports / L"r.json"});
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    const std::vector<uint8_t> bytes = ReadFileBytes(reports / L"r.json");
    const nlohmann::json report = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_TRUE(report["warnings"].is_array()) << std::string(bytes.begin(), bytes.end());
    const std::string prefix = " protected with the placeholder key prefix (no KeyPrefix in passwordkeys.cfg in the "
                               "product directory)";
    for (const std::string& warning :
         {"password of \"Lotus Notes\" \"LNPassword\"" + prefix,
          std::string("password of \"Lotus Notes\" \"LNPassword\" unscrambled with the placeholder Notes mask (no "
                      "NotesMask in passwordkeys.cfg in the product directory)"),
          std::string("password of \"Novell GroupWise\" \"DoPassword\" not carried: the old text does not decipher")}) {
        EXPECT_NE(std::string::npos, run.out.find("warning: " + warning + "\n")) << warning << "\n" << run.out;
        EXPECT_EQ(1, std::count(report["warnings"].begin(), report["warnings"].end(), warning))
            << warning << "\n"
            << report["warnings"].dump();
    }
    for (const char* secret : {"Notes Secret", "Xml Secret", "Proxy Secret"}) {
        EXPECT_EQ(std::string::npos, run.out.find(secret));
        EXPECT_EQ(std::string::npos, std::string(bytes.begin(), bytes.end()).find(secret));
    }
}

} // namespace
