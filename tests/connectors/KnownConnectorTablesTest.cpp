// The known connector tables: the built-in handler rows, the old connector
// identity table read from conn_install.cfg, and the installed-connector
// lookup with its refresh from a staged file named in the registry.
#include "configurationupgrade/handlers/BuiltInHandlerTable.h"
#include "configurationupgrade/connectors/InstalledConnectorLookup.h"
#include "configurationupgrade/storage/OldConnectorIdentityTable.h"
#include "configurationupgrade/storage/OldConnectorIds.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace {

using cu::OldConnectorIdentityTable;

// {6B29FC40-CA47-1067-B31D-00DD010662DA}
constexpr GUID kOutlookId = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
// The form in which the identity table keeps its keys: upper-case hex digits without braces or
// dashes. This one is kOutlookId written that way.
constexpr const char* kOutlookHex = "6B29FC40CA471067B31D00DD010662DA";
constexpr const char* kPalmHex = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";

std::string Utf8(const std::wstring& text) { return cu::WideToUtf8(text); }

// The staged-file registry key of the test's Wine registry, removed again
// (with its parent when that is left empty) however the test ends.
class StagedFileKey {
public:
    // Clears what an interrupted earlier run may have left, so a test starts without a staged
    // file.
    StagedFileKey() { Remove(); }
    ~StagedFileKey() { Remove(); }
    // A copy would delete the key in its own destructor while the first object's test still needs
    // it.
    StagedFileKey(const StagedFileKey&) = delete;
    StagedFileKey& operator=(const StagedFileKey&) = delete;

    // Creates the key; with a path, sets its default value to it.
    bool Create(const std::wstring* stagedPath)
    {
        cu::UniqueRegKey key;
        // RegCreateKeyExW opens a key that already exists, so a test can call Create again to name
        // another file. Without a path, a default value set earlier would stay.
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, cu::kStagedConnectorFileKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              key.put(), nullptr) != ERROR_SUCCESS) {
            return false;
        }
        if (stagedPath == nullptr) {
            return true;
        }
        // The size is in bytes and includes the terminating null, as REG_SZ data requires: a path
        // of 10 characters is stored as 22 bytes.
        return ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stagedPath->c_str()),
                                static_cast<DWORD>((stagedPath->size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    // The order matters because RegDeleteKeyW refuses a key that still has subkeys: the
    // staged-file key goes first, then its parent. Results are ignored, since a key that is
    // already missing is the state wanted.
    static void Remove()
    {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, cu::kStagedConnectorFileKey);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaneTemp");
    }
};

// A class registration under HKEY_CLASSES_ROOT\CLSID, removed again.
class RegisteredClass {
public:
    explicit RegisteredClass(const std::wstring& idText) : name_(L"CLSID\\" + idText)
    {
        cu::UniqueRegKey key;
        // A constructor has no return value, so the outcome is kept for created(), which the test
        // asserts before it relies on the registration.
        created_ = ::RegCreateKeyExW(HKEY_CLASSES_ROOT, name_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                                     nullptr) == ERROR_SUCCESS;
    }
    ~RegisteredClass() { ::RegDeleteKeyW(HKEY_CLASSES_ROOT, name_.c_str()); }
    bool created() const { return created_; }

private:
    std::wstring name_;
    bool created_ = false;
};

// Gives the braced form with upper-case digits, which serves both as a value in the configuration
// file and as a key name under CLSID. It takes 38 characters and a null, so 64 is ample.
std::wstring GuidText(const GUID& id)
{
    wchar_t text[64] = {};
    ::StringFromGUID2(id, text, 64);
    return text;
}

// Works on the raw bytes, so the \r\n line ends written by the tests take part in the comparison.
std::string TextOf(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = cutest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string InstalledFile(const std::string& outlookValue)
{
    return "[MS Outlook Connector]\r\nOutlookBridge.fil=" + outlookValue + "\r\n";
}

} // namespace

TEST(BuiltInHandlerTableTest, RowsInTheirOrder)
{
    const char* const expected[][3] = {
        {"Acme Connector", "SampleBridge.fil", "ImplAcmeConnectorUpgradeHandler"},
        {"Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", "ImplLNConnectorUpgradeHandler"},
        {"MS Outlook Connector", "OutlookBridge.fil", "ImplOLKConnectorUpgradeHandler"},
        {"Outlook Express Connector", "MailNewsBridge.dll", "ImplOEConnectorUpgradeHandler"},
        {"Palm handheld", "HandheldBridge.fil", "ImplPalmConnectorUpgradeHandler"},
        {"Palm handheld", "DesktopBridge.dll", "ImplPDConnectorUpgradeHandler"},
        {"XML Connector", "ServerBridge.dll", "ImplXMLConnectorUpgradeHandler"},
        {"Windows Mobile Connector", "MobileBridge.dll", "ImplWinCEConnectorUpgradeHandler"},
        {"SyncML Device Connector", "DeviceBridge.dll", "ImplSyncMLConnectorUpgradeHandler"},
        {"Novell GroupWise Connector", "CollabBridge.dll", "ImplGWConnectorUpgradeHandler"},
    };
    // Asserted before the loop, which runs to the table's own count: a larger count would read
    // past the ten expected rows.
    ASSERT_EQ(10u, cu::kBuiltInHandlerRowCount);
    for (size_t i = 0; i < cu::kBuiltInHandlerRowCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(expected[i][0], cu::BuiltInHandlerTable[i].connectorName);
        EXPECT_STREQ(expected[i][1], cu::BuiltInHandlerTable[i].libraryFile);
        EXPECT_STREQ(expected[i][2], cu::BuiltInHandlerTable[i].handlerClass);
    }
}

// Builds the table from a file with one Outlook and two Palm lines and looks up keys in its
// groups. The Outlook identifier is in lower case and the Palm identifier appears in both cases,
// yet they are found under upper-case keys. The two Palm lines carry the same identifier and so
// share one key.
TEST(OldConnectorIdentityTableTest, KeysFromUpperAndLowerCaseIdentifiers)
{
    cutest::TempDirectory dir;
    const std::wstring file = dir / L"conn_install.cfg";
    ASSERT_TRUE(cutest::WriteFileText(file, InstalledFile("{6b29fc40-ca47-1067-b31d-00dd010662da}") +
                                                "[Palm handheld]\r\n"
                                                "HandheldBridge.fil={0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\r\n"
                                                "DesktopBridge.dll={0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\r\n"));
    // Taken before the table is built, so the comparison at the end covers both reading the file
    // and the lookups.
    const cutest::TreeSnapshot before = cutest::SnapshotTree(dir.path());
    const OldConnectorIdentityTable table(Utf8(file));
    EXPECT_EQ(Utf8(file), table.FilePath());

    struct Expectation {
        int group;
        const char* key;
        const char* value;  // null: no entry
    };
    const Expectation expectations[] = {
        {1, kOutlookHex, cu::OLDID_1_OUTLOOK},
        {2, kOutlookHex, cu::OLDID_2_OUTLOOK},
        {3, kOutlookHex, cu::OLDID_3_OUTLOOK},
        {4, kOutlookHex, cu::OLDID_4_OUTLOOK},
        {5, kOutlookHex, nullptr},
        {6, kOutlookHex, nullptr},
        {7, kOutlookHex, cu::OLDID_7_OUTLOOK},
        {1, kPalmHex, cu::OLDID_1_HANDHELD},
        // Both Palm rows of group 6 read the same key: the later row stays.
        {6, kPalmHex, cu::OLDID_6_HANDHELD},
        // Keys compare exactly: a lower-case key is not found.
        {1, "6b29fc40ca471067b31d00dd010662da", nullptr},
        // Connectors that are not installed leave the last such row of a group under "".
        {1, "", cu::OLDID_1_NOTES4},
        {2, "", cu::OLDID_2_NOTES4},
        {3, "", cu::OLDID_3_POCKETPC},
        {4, "", cu::OLDID_4_POCKETPC},
        {5, "", cu::OLDID_5_OEXPRESS},
        {6, "", cu::OLDID_6_ORGANIZER6},
        {7, "", cu::OLDID_7_CONTACT},
        {0, "", nullptr},
        {8, "", nullptr},
    };
    for (const Expectation& e : expectations) {
        SCOPED_TRACE(std::to_string(e.group) + " " + e.key);
        std::string value;
        // The result is checked for each row, the value only where an entry is expected. Groups 0
        // and 8 lie just outside the range 1 to 7 and must answer false.
        EXPECT_EQ(e.value != nullptr, table.Lookup(e.group, e.key, value));
        if (e.value != nullptr) {
            EXPECT_EQ(e.value, value);
        }
    }
    EXPECT_EQ(3u, table.Group(1).size());  // Outlook, Palm and ""
    EXPECT_EQ(before, cutest::SnapshotTree(dir.path()));
}

// The kept range runs through the character codes, not just the hex digits. The colon lies between
// '9' and 'A' and survives, while 'G' comes right after 'F' and is dropped, as are blanks, dashes,
// braces and the two bytes of the accented letter.
TEST(OldConnectorIdentityTableTest, KeyTextAndMissingFile)
{
    EXPECT_EQ("0000000000000000C000000000000046",
              OldConnectorIdentityTable::KeyFromIdentifierText("{00000000-0000-0000-c000-000000000046}"));
    // Only the characters from '0' to 'F' are kept, after upper-casing.
    EXPECT_EQ("AB:9F", OldConnectorIdentityTable::KeyFromIdentifierText("a-b:9 f g\xC3\xA9"));

    // Nothing is written into the temporary directory, so the table is built from a path where no
    // file exists. That is not an error: the rows simply have no identifier.
    const OldConnectorIdentityTable table(Utf8(cutest::TempDirectory() / L"conn_install.cfg"));
    for (int group : OldConnectorIdentityTable::kGroupOrder) {
        // With no identifiers, the rows of a group all fall on the empty key, each replacing the
        // one before, so one entry remains.
        EXPECT_EQ(1u, table.Group(group).size());
        EXPECT_EQ(1u, table.Group(group).count(""));
    }
}

TEST(OldConnectorIdentityTableTest, FileBesideTheModuleLoadedAsCvsdkFil)
{
    // Without such a module, the file beside the host executable.
    EXPECT_EQ(Utf8(cutest::ExecutableDirectory() + L"\\conn_install.cfg"), OldConnectorIdentityTable::DefaultFilePath());
    // Compared here because loading the module below changes what DefaultFilePath answers.
    EXPECT_EQ(OldConnectorIdentityTable::DefaultFilePath(), OldConnectorIdentityTable::Instance().FilePath());

    // Any DLL of the build can stand in for the module.
    const std::wstring built = cutest::ExecutableDirectory() + L"\\configurationupgrade.dll";
    ASSERT_TRUE(cutest::FileExists(built)) << "build the configurationupgrade target first";
    cutest::TempDirectory dir;
    const std::wstring module = dir / L"CVSDK.FIL";
    ASSERT_TRUE(::CopyFileW(built.c_str(), module.c_str(), FALSE));
    {
        // The module has to be loaded while DefaultFilePath is asked. The inner block unloads it
        // again before the temporary directory goes, since Windows does not delete a DLL that is
        // still loaded.
        cu::UniqueModule loaded(::LoadLibraryW(module.c_str()));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(Utf8(dir / L"conn_install.cfg"), OldConnectorIdentityTable::DefaultFilePath());
    }
}

TEST(InstalledConnectorLookupTest, ReadsTheLocalFileWithoutAStagedFile)
{
    // A key left in the registry would make the refresh look for a staged file instead of leaving
    // the local one alone.
    StagedFileKey::Remove();
    cutest::TempDirectory dir;
    const std::wstring file = dir / L"installed.cfg";
    ASSERT_TRUE(cutest::WriteFileText(file, InstalledFile("{6b29fc40-ca47-1067-b31d-00dd010662da}") +
                                                "[Broken]\r\nX.dll=not a guid\r\n"));
    const cutest::TreeSnapshot before = cutest::SnapshotTree(dir.path());
    EXPECT_EQ(1, cu::RefreshInstalledConnectorFile("MS Outlook Connector", "OutlookBridge.fil", Utf8(file).c_str()));

    GUID id{};
    // The function returns the same pointer it was given for the identifier, in addition to
    // filling it.
    EXPECT_EQ(&id, cu::ReadInstalledConnectorId(&id, "MS Outlook Connector", "OutlookBridge.fil", Utf8(file).c_str(),
                                                nullptr));
    EXPECT_TRUE(IsEqualGUID(kOutlookId, id));
    // Three ways to have no identifier: a known section without that library, a value that is not
    // a GUID, and a section that does not exist.
    const std::pair<const char*, const char*> absent[] = {
        {"MS Outlook Connector", "Other.dll"}, {"Broken", "X.dll"}, {"None", "None.dll"}};
    for (const auto& row : absent) {
        SCOPED_TRACE(row.first);
        // Preset to a real identifier, so the check fails if the lookup merely leaves the output
        // alone instead of writing the null GUID.
        id = kOutlookId;
        cu::ReadInstalledConnectorId(&id, row.first, row.second, Utf8(file).c_str(), nullptr);
        EXPECT_TRUE(IsEqualGUID(GUID{}, id));
    }
    EXPECT_EQ(before, cutest::SnapshotTree(dir.path()));
}

TEST(InstalledConnectorLookupTest, FileBesideTheModuleWhenNoPathIsGiven)
{
    StagedFileKey::Remove();
    const std::wstring built = cutest::ExecutableDirectory() + L"\\configurationupgrade.dll";
    ASSERT_TRUE(cutest::FileExists(built)) << "build the configurationupgrade target first";
    cutest::TempDirectory dir;
    const std::wstring copy = dir / L"module.dll";
    ASSERT_TRUE(::CopyFileW(built.c_str(), copy.c_str(), FALSE));
    ASSERT_TRUE(cutest::WriteFileText(dir / L"conn_install.cfg", InstalledFile("{6B29FC40-CA47-1067-B31D-00DD010662DA}")));
    // Declared after the directory and so destroyed before it, which unloads the copied DLL before
    // its file has to be removed.
    cu::UniqueModule module(::LoadLibraryW(copy.c_str()));
    ASSERT_TRUE(module);
    GUID id{};
    // With a null path the module handle decides: the lookup reads conn_install.cfg from the
    // directory of that module, here the copy in the temporary directory.
    cu::ReadInstalledConnectorId(&id, "MS Outlook Connector", "OutlookBridge.fil", nullptr, module.get());
    EXPECT_TRUE(IsEqualGUID(kOutlookId, id));
}

// Steps through the states of the staged-file key in turn. The local file holds the identifier
// ending in 1 and the staged file holds kOutlookId, so the identifier read back tells which text
// was in the target. Steps that need the local text write it again, because an earlier copy may
// have replaced it.
TEST(InstalledConnectorLookupTest, StagedFileRefresh)
{
    StagedFileKey key;
    cutest::TempDirectory dir;
    const std::wstring target = dir / L"conn_install.cfg";
    const std::wstring staged = dir / L"staged.cfg";
    const std::string localText = InstalledFile("{00000000-0000-0000-0000-000000000001}");
    const std::string stagedText = InstalledFile(Utf8(GuidText(kOutlookId)));
    const char* section = "MS Outlook Connector";
    const char* library = "OutlookBridge.fil";
    GUID id{};

    // The key without a value: nothing to copy, the local file is read.
    ASSERT_TRUE(key.Create(nullptr));
    ASSERT_TRUE(cutest::WriteFileText(target, localText));
    // The answer is 0 when the key exists without a value, but 1 when the key is missing
    // altogether, as in the test that reads the local file.
    EXPECT_EQ(0, cu::RefreshInstalledConnectorFile(section, library, Utf8(target).c_str()));
    EXPECT_EQ(localText, TextOf(target));

    // The staged file is the target itself: nothing is copied.
    ASSERT_TRUE(key.Create(&target));
    EXPECT_EQ(1, cu::RefreshInstalledConnectorFile(section, library, Utf8(target).c_str()));
    cu::ReadInstalledConnectorId(&id, section, library, Utf8(target).c_str(), nullptr);
    EXPECT_EQ(0x00000000u, id.Data1);
    // The last byte of the local identifier, so the target still holds its own text.
    EXPECT_EQ(0x01, id.Data4[7]);

    // Another staged file whose connector is not registered: copied over the target.
    ASSERT_TRUE(key.Create(&staged));
    ASSERT_TRUE(cutest::WriteFileText(staged, stagedText));
    // 0 does not mean that nothing was copied: the target has the staged bytes afterwards. It
    // differs from the registered case below only in the answer.
    EXPECT_EQ(0, cu::RefreshInstalledConnectorFile(section, library, Utf8(target).c_str()));
    EXPECT_EQ(cutest::ReadFileBytes(staged), cutest::ReadFileBytes(target));
    // Undoes the copy, so that the lookup has to refresh the file itself before it can find
    // kOutlookId.
    ASSERT_TRUE(cutest::WriteFileText(target, localText));
    cu::ReadInstalledConnectorId(&id, section, library, Utf8(target).c_str(), nullptr);
    EXPECT_TRUE(IsEqualGUID(kOutlookId, id));

    // The staged file names a registered connector: copied too, and answered 1.
    {
        // Confined to this block, so the class registration is gone again before the next step.
        RegisteredClass registered(GuidText(kOutlookId));
        ASSERT_TRUE(registered.created());
        ASSERT_TRUE(cutest::WriteFileText(target, localText));
        EXPECT_EQ(1, cu::RefreshInstalledConnectorFile(section, library, Utf8(target).c_str()));
        EXPECT_EQ(cutest::ReadFileBytes(staged), cutest::ReadFileBytes(target));
    }

    // A staged file that cannot be copied: the lookup answers the null GUID
    // and the target stays.
    ASSERT_TRUE(::DeleteFileW(staged.c_str()));
    ASSERT_TRUE(cutest::WriteFileText(target, localText));
    // The key still names the deleted file. The failed copy gives a third answer, apart from the 0
    // and 1 seen above.
    EXPECT_EQ(cu::CU_HR_E_FAIL, cu::RefreshInstalledConnectorFile(section, library, Utf8(target).c_str()));
    id = kOutlookId;
    cu::ReadInstalledConnectorId(&id, section, library, Utf8(target).c_str(), nullptr);
    EXPECT_TRUE(IsEqualGUID(GUID{}, id));
    // A failed refresh must neither empty nor truncate the target, even though the lookup does not
    // fall back to reading it.
    EXPECT_EQ(localText, TextOf(target));
}
