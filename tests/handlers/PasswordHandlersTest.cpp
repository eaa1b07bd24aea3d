// The Lotus Notes, GroupWise and XML connector handlers: their settings, the
// re-protected passwords (checked against an independent computation of the
// protection), the Notes history identifiers, and a log free of passwords.
#include "configurationupgrade/handlers/ImplGWConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplLNConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplXMLConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"
#include "tests/handlers/HandlerFixture.h"
#include "tests/handlers/PasswordReference.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace cutest;

namespace {

constexpr uint32_t kContacts = 3;
constexpr uint32_t kTasks = 4;
constexpr uint32_t kMemos = 6;

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and every expected value rests on the same material.
const cu::PasswordKeyMaterial& Material()
{
    static const cu::PasswordKeyMaterial material = cu::DefaultPasswordKeyMaterial();
    return material;
}

// The protection of the new Notes and GroupWise connectors: the NUL enciphered too.
std::string WithNul(const std::string& plain) { return std::string(plain.c_str(), plain.size() + 1); }

// The key material is the common prefix followed by the bytes of the seed. The Notes tests pass
// the target's identifier and the GroupWise tests pass kNoSeed, so the same password is expected
// in different forms for the two.
std::string NotesProtection(const std::string& plain, const GUID& seed)
{
    return ReferenceProtection(WithNul(plain), KeyMaterial(Material().keyPrefix, &seed, sizeof(seed)));
}
// Depends on the key only, not on the password, so the same hash is expected whatever password was
// stored.
std::string NotesKeyHash(const GUID& seed)
{
    return HashText(ReferenceKeyHash(KeyMaterial(Material().keyPrefix, &seed, sizeof(seed))));
}

// The GroupWise key seed: the identifier of an installed "GroupLink32.dll",
// none beside the test program.
const GUID kNoSeed = {};

// Prefix and a fixed seed: unlike the Notes material it does not depend on the target.
std::vector<uint8_t> XmlMaterial()
{
    return KeyMaterial(Material().keyPrefix, Material().xmlKeySeed.data(), Material().xmlKeySeed.size());
}
// Enciphers the text without its NUL, unlike the Notes and GroupWise form.
std::string XmlProtection(const std::string& plain) { return ReferenceProtection(plain, XmlMaterial()); }
// The XML handler's hash is expected as a signed decimal number, so a hash with the top bit set is
// written with a minus sign.
std::string XmlKeyHash() { return std::to_string(static_cast<int32_t>(ReferenceKeyHash(XmlMaterial()))); }
// The form in which the old XML settings hold a password, made with the pass phrase and not with
// the new key.
std::string XmlStored(const std::string& plain) { return LegacyEncrypt(plain, Material().xmlPassPhrase); }

HRESULT Upgrade(cu::IConnectorUpgradeHandler* handler, HandlerSides& sides, uint32_t dataType)
{
    return RunSettingsUpgrade(handler, sides.Info(dataType));
}

} // namespace

// ---------------------------------------------------------------- Lotus Notes

TEST(NotesHandlerTest, SettingsVersionAndPassword)
{
    struct Case {
        uint32_t dataType;
        bool contactsKeys;
        bool memoKeys;
    };
    // Contacts bring the two address book keys, memos the two journal keys, and e-mail neither;
    // the other settings are expected for all three types.
    const Case cases[] = {{kContacts, true, false}, {kMemos, false, true}, {kMail, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        HandlerSides sides;
        sides.SetOld("", "TRACEVERBOSITY", "3");
        sides.SetOld("EMAILSECTION", "FOLDERNAME", "Inbox");
        sides.SetOld("", "Names.nsf", "names");
        sides.SetOld("", "LNADDRESSDB", "addresses");
        sides.SetOld("", "Journal.nsf", "journal");
        sides.SetOld("", "LNJOURNALDB", "journals");
        sides.SetOld("", "NOTESVER", "852");
        // The old storage holds the password scrambled, so the handler must first recover "Notes
        // pw" before it can protect it anew.
        sides.SetOld("", "LNPassword", NotesScramble("Notes pw", Material().notesMask).c_str());
        sides.SetOld("LNSECTIONKEY", "LNUSERNAMEKEY", "Nora Notes");
        const TreeSnapshot before = sides.OldSnapshot();
        EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplLNConnectorUpgradeHandler>(), sides, c.dataType));

        EXPECT_EQ("3", sides.NewValue("", "TRACEVERBOSITY"));
        EXPECT_EQ("Inbox", sides.NewValue("EMAILSECTION", "FOLDERNAME"));
        EXPECT_EQ(c.contactsKeys ? "names" : "<missing>", sides.NewValue("", "Names.nsf"));
        EXPECT_EQ(c.contactsKeys ? "addresses" : "<missing>", sides.NewValue("", "LNADDRESSDB"));
        EXPECT_EQ(c.memoKeys ? "journal" : "<missing>", sides.NewValue("", "Journal.nsf"));
        EXPECT_EQ(c.memoKeys ? "journals" : "<missing>", sides.NewValue("", "LNJOURNALDB"));
        // Never set on the old side: it must stay absent and not be written as an empty value.
        EXPECT_EQ("<missing>", sides.NewValue("", "IMAP4DOMAIN"));
        // "852" is converted on the way and not copied, by the numbering tested in
        // NotesVersionNumbering.
        EXPECT_EQ("8052", sides.NewValue("", "NOTESVER"));
        // The seed is the target's identifier, so the protected text belongs to this one target.
        EXPECT_EQ(NotesProtection("Notes pw", sides.targetId), sides.NewValue("", "LNPassword"));
        EXPECT_EQ(NotesKeyHash(sides.targetId), sides.NewValue("", "PASSWORDKEYHASH"));
        EXPECT_EQ("Nora Notes", sides.NewValue("LNSECTIONKEY", "LNUSERNAMEKEY"));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(NotesHandlerTest, EmptyPasswordAndNoPassword)
{
    HandlerSides sides;
    sides.SetOld("", "LNPassword", "");
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplLNConnectorUpgradeHandler>(), sides, kMail));
    // An empty password is still a password: its NUL is enciphered, and a value is written.
    EXPECT_EQ(NotesProtection("", sides.targetId), sides.NewValue("", "LNPassword"));

    HandlerSides without;
    without.SetOld("", "TRACEVERBOSITY", "1");
    // Without a stored password neither the password nor the key hash may appear, though the run
    // itself succeeds.
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplLNConnectorUpgradeHandler>(), without, kMail));
    EXPECT_EQ("<missing>", without.NewValue("", "LNPassword"));
    EXPECT_EQ("<missing>", without.NewValue("", "PASSWORDKEYHASH"));
}

TEST(NotesHandlerTest, NotesVersionNumbering)
{
    // Two digits get "00" appended: "85" gives "8500". Three digits that begin with 65 get a 0
    // before the last digit, so "651" gives "6501"; the others get it after the first digit, so
    // "852" gives "8052". Any other length, or a character that is no digit, leaves the text
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"85", "8500"}, {"65", "6500"}, {"650", "6500"}, {"651", "6501"}, {"659", "6509"}, {"600", "6000"},
        {"852", "8052"}, {"701", "7001"},
        // No conversion defined: copied as they are.
        {"8", "8"}, {"8501", "8501"}, {"", ""}, {"8x5", "8x5"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, cu::ImplLNConnectorUpgradeHandler::ConvertNotesVersion(c.first)) << c.first;
    }
}

TEST(NotesHandlerTest, HistoryIdentifiers)
{
    struct Case {
        std::string oldId;
        uint32_t dataType;
        HRESULT expected;
        const char* newId;  // null: left as it was
    };
    // Four decimal fields divided by "|" become eight hexadecimal digits each, followed by a fixed
    // ending: 10 gives "0000000a" and 4294967295, the largest 32-bit value, "ffffffff". A fifth
    // field is ignored. The row with 191 x's is 199 characters long and still converts. An id
    // without any "|" succeeds but is left as it was, while one with a "|" and bad or too few
    // fields fails.
    const Case cases[] = {
        {"1|2|3|4", kMail, S_OK, "00000001000000020000000300000004" "4e525054"},
        {"10|255|4294967295|0|rest", kContacts, S_OK, "0000000a" "000000ff" "ffffffff" "00000000" "4e525054"},
        {"1|2|3|4", kMemos, S_OK, "00000001000000020000000300000004" "4e525054"},
        {"1|2|3|4", kAppointments, E_FAIL, nullptr},
        {"12|x|3|4", kMail, E_FAIL, nullptr},
        {"1||3|4", kMail, E_FAIL, nullptr},
        {"1|2|3", kMail, E_FAIL, nullptr},
        {"1|2|3|" + std::string(194, '4'), kMail, E_FAIL, nullptr},  // 200 characters
        {"1|2|3|4|" + std::string(191, 'x'), kMail, S_OK, "00000001000000020000000300000004" "4e525054"},
        {"plain id", kMail, S_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldId);
        HandlerSides sides;
        cu::IConnectorUpgradeInfo* info = sides.Info(c.dataType);
        cu::IConnectorUpgradeHandler* handler = NewHandler<cu::ImplLNConnectorUpgradeHandler>();
        ASSERT_EQ(S_OK, handler->Initialize(info));
        // The output starts at a local text, so a call that leaves it alone can be told from one
        // that sets it, and the comparison below never reads a null pointer.
        char unchanged[] = "unchanged";
        char* newId = unchanged;
        EXPECT_EQ(c.expected, handler->TranslateHistoryId(c.oldId.c_str(), &newId));
        EXPECT_EQ(c.newId != nullptr ? c.newId : "unchanged", std::string(newId));
        // Called after the real translation and before the run ends: a null id is refused even on
        // an initialized handler.
        EXPECT_EQ(E_INVALIDARG, handler->TranslateHistoryId(nullptr, &newId));
        EndRun(handler, info);
    }
}

// ------------------------------------------------------------------ GroupWise

class GroupWiseHandlerTest : public ::testing::Test {
protected:
    // The password is written as given, so the caller must encipher it first. The file lies
    // directly in the old configuration directory, where the handler looks for it.
    void WriteOldFile(const std::string& userId, const std::string& password, const std::string& command)
    {
        const std::wstring file = sides_.oldConfig() + L"\\cvxgwise.cfg";
        ASSERT_TRUE(WriteFileText(file, "[Settings]\r\nDoUserID=" + userId + "\r\nDoPassword=" + password +
                                            "\r\nDoLoginCommand=" + command + "\r\n"));
    }

    HandlerSides sides_;
};

// Each of the three settings is present in both places with different values, so a value taken
// from the file would show at once.
TEST_F(GroupWiseHandlerTest, StorageValuesWinOverTheFile)
{
    sides_.SetOld("0", "GW_UserName", "gwen");
    // In the storage the password is plain text, whereas the file holds it enciphered; the handler
    // has to treat the two sources differently.
    sides_.SetOld("0", "GW_PassWord", "plain pw");
    sides_.SetOld("0", "GW_CommandLine", "/ph-server");
    WriteOldFile("other", GroupWiseEncipher("other pw", Material().teaKey), "/other");
    const TreeSnapshot before = sides_.OldSnapshot();
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplGWConnectorUpgradeHandler>(), sides_, kAppointments));
    EXPECT_EQ("gwen", sides_.NewValue("0", "GW_UserName"));
    // The seed is all zero because no library supplies an identifier here, so this value does not
    // depend on the target.
    EXPECT_EQ(NotesProtection("plain pw", kNoSeed), sides_.NewValue("0", "GW_PassWord"));
    EXPECT_EQ(NotesKeyHash(kNoSeed), sides_.NewValue("0", "PASSWORDKEYHASH"));
    EXPECT_EQ("/ph-server", sides_.NewValue("0", "GW_CommandLine"));
    EXPECT_EQ(before, sides_.OldSnapshot());
}

TEST_F(GroupWiseHandlerTest, OldSettingsFile)
{
    sides_.SetOld("0", "GW_CommandLine", "/from-storage");
    // 16 hexadecimal digits: one block, whose plain text ends at its first NUL.
    const std::string password = GroupWiseEncipher("secret!", Material().teaKey);
    // "secret!" has 7 characters, and its NUL makes 8 bytes, or 16 hexadecimal digits. A longer
    // text would not fit in the one block this test is about.
    ASSERT_EQ(16u, password.size());
    WriteOldFile("gwen", password, "/from-file");
    // The sources are mixed setting by setting: the name and the password come from the file
    // because the storage lacks them, while the command line in the storage wins.
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplGWConnectorUpgradeHandler>(), sides_, kAppointments));
    EXPECT_EQ("gwen", sides_.NewValue("0", "GW_UserName"));
    EXPECT_EQ(NotesProtection("secret!", kNoSeed), sides_.NewValue("0", "GW_PassWord"));
    EXPECT_EQ("/from-storage", sides_.NewValue("0", "GW_CommandLine"));
}

TEST_F(GroupWiseHandlerTest, NoFileGivesEmptySettings)
{
    // An unrelated value, there only so that an old storage exists.
    sides_.SetOld("0", "Other", "x");
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplGWConnectorUpgradeHandler>(), sides_, kAppointments));
    // With neither source the settings are written as empty text, unlike the Notes handler, which
    // leaves a missing password out.
    EXPECT_EQ("", sides_.NewValue("0", "GW_UserName"));
    EXPECT_EQ("", sides_.NewValue("0", "GW_CommandLine"));
    // The missing password is an empty one.
    EXPECT_EQ(NotesProtection("", kNoSeed), sides_.NewValue("0", "GW_PassWord"));
}

TEST_F(GroupWiseHandlerTest, RefusedPasswordCarriesNone)
{
    // 12 digits are less than one block of 16. The second text has the right length, but its last
    // character is no hexadecimal digit.
    const std::string tooShort = GroupWiseEncipher("pw", Material().teaKey).substr(0, 12);
    const std::string notHex = "0123456789ABCDEZ";
    for (const std::string& refused : {tooShort, notHex}) {
        SCOPED_TRACE(refused);
        // A local object and not the fixture's, since each pass needs an old file and a new
        // storage of its own.
        HandlerSides sides;
        sides.SetOld("0", "Other", "x");
        ASSERT_TRUE(WriteFileText(sides.oldConfig() + L"\\cvxgwise.cfg",
                                  "[Settings]\r\nDoUserID=gwen\r\nDoPassword=" + refused + "\r\n"));
        EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplGWConnectorUpgradeHandler>(), sides, kAppointments));
        EXPECT_EQ("gwen", sides.NewValue("0", "GW_UserName"));
        // A refused password is left out together with its key hash, and is not replaced by an
        // empty one as a missing password is. The user name beside it is still copied.
        EXPECT_EQ("<missing>", sides.NewValue("0", "GW_PassWord"));
        EXPECT_EQ("<missing>", sides.NewValue("0", "PASSWORDKEYHASH"));
        EXPECT_EQ("", sides.NewValue("0", "GW_CommandLine"));
    }
}

// ------------------------------------------------------------------------ XML

class XmlHandlerTest : public ::testing::Test {
protected:
    // This file lies in a folder of its own below the old directory, not in the old configuration
    // directory. The folder has to exist before the file is written, and a second call replaces
    // the text.
    void WriteLegacyFile(const std::string& text)
    {
        ASSERT_TRUE(CreateDirectories(sides_.oldDirectory() + L"\\XML Connector"));
        ASSERT_TRUE(WriteFileText(sides_.oldDirectory() + L"\\XML Connector\\XMLRegSettings.cfg", text));
    }

    // GetOldUserName of an old-user-name run: its result and the name
    // ("<null>" for none).
    std::pair<HRESULT, std::wstring> OldUserName()
    {
        // The false asks for a run that only reads the old user name, so no settings upgrade
        // follows Initialize.
        cu::IConnectorUpgradeInfo* info = sides_.Info(0, false);
        cu::IConnectorUpgradeHandler* handler = NewHandler<cu::ImplXMLConnectorUpgradeHandler>();
        EXPECT_EQ(S_OK, handler->Initialize(info));
        wchar_t* name = nullptr;
        wchar_t* second = nullptr;
        const HRESULT hr = handler->GetOldUserName(&name, &second);
        // The name is copied into the pair before EndRun, so the answer does not depend on the
        // handler after the run. Null becomes "<null>", which keeps it apart from an empty name.
        std::pair<HRESULT, std::wstring> answer(hr, name != nullptr ? name : L"<null>");
        EndRun(handler, info);
        return answer;
    }

    HandlerSides sides_;
};

TEST_F(XmlHandlerTest, StorageBranch)
{
    sides_.SetOld("Connection", "Login ID", "xavier");
    sides_.SetOld("Connection", "Company Name", "Corvane");
    sides_.SetOld("Connection", "Password", XmlStored("xml pw").c_str());
    sides_.SetOld("Connection", "Server URL", "http://server");
    sides_.SetOldInt("Connection", "Use Proxy Info", 1);
    sides_.SetOld("Connection", "Proxy Passwd", XmlStored("proxy pw").c_str());
    // The stored form of an empty password, which is not the same as no password: it must be
    // recovered and protected like the others.
    sides_.SetOld("Connection", "BA Passwd", XmlStored("").c_str());
    sides_.SetOld("Connection", "Verb", "POST");
    sides_.SetOldInt("Sync Options", "Force Resync ToDos", 1);
    sides_.SetOldInt("Sync Options", "Force Resync Contacts", 1);
    // The legacy file does not count while the storage holds the name.
    WriteLegacyFile("[Default]\r\nLogin ID=legacy\r\n");
    const TreeSnapshot before = sides_.OldSnapshot();
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplXMLConnectorUpgradeHandler>(), sides_, kTasks));

    EXPECT_EQ("xavier", sides_.NewValue("Connection", "Login ID"));
    EXPECT_EQ("Corvane", sides_.NewValue("Connection", "Company Name"));
    EXPECT_EQ(XmlProtection("xml pw"), sides_.NewValue("Connection", "Password"));
    EXPECT_EQ(XmlProtection("proxy pw"), sides_.NewValue("Connection", "Proxy Passwd"));
    EXPECT_EQ(XmlProtection(""), sides_.NewValue("Connection", "BA Passwd"));
    EXPECT_EQ(XmlKeyHash(), sides_.NewValue("Connection", "PasswordKeyHash"));
    EXPECT_EQ("http://server", sides_.NewValue("Connection", "Server URL"));
    EXPECT_EQ("1", sides_.NewValue("Connection", "Use Proxy Info"));
    // Neither this value nor "Secure Port" was set on the old side: the first is written as "0"
    // all the same, the second stays absent.
    EXPECT_EQ("0", sides_.NewValue("Connection", "SecureSession"));
    EXPECT_EQ("<missing>", sides_.NewValue("Connection", "Secure Port"));
    EXPECT_EQ("POST", sides_.NewValue("Connection", "Verb"));
    EXPECT_EQ("1", sides_.NewValue("Sync Options", "Force Resync ToDos"));
    EXPECT_EQ("<missing>", sides_.NewValue("Sync Options", "Force Resync Contacts"));
    EXPECT_EQ(before, sides_.OldSnapshot());
}

TEST_F(XmlHandlerTest, UnreadablePasswordIsSkipped)
{
    std::string tampered = XmlStored("xml pw");
    // Changes one character in the middle. Choosing between A and B makes sure that it really
    // changes and still is a hexadecimal digit, so the text is refused for its content and not for
    // its form.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    sides_.SetOld("Connection", "Login ID", "xavier");
    sides_.SetOld("Connection", "Password", tampered.c_str());
    // The other way to fail: this text cannot even be read as hexadecimal digits.
    sides_.SetOld("Connection", "Proxy Passwd", "not hexadecimal");
    sides_.SetOld("Connection", "BA Passwd", XmlStored("ba pw").c_str());
    sides_.SetOld("Connection", "Verb", "GET");
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplXMLConnectorUpgradeHandler>(), sides_, 2));
    EXPECT_EQ("<missing>", sides_.NewValue("Connection", "Password"));
    EXPECT_EQ("<missing>", sides_.NewValue("Connection", "Proxy Passwd"));
    // Each password is judged by itself: the two unreadable ones are left out, this one is
    // protected, and the key hash is still written for it.
    EXPECT_EQ(XmlProtection("ba pw"), sides_.NewValue("Connection", "BA Passwd"));
    EXPECT_EQ(XmlKeyHash(), sides_.NewValue("Connection", "PasswordKeyHash"));
    // The settings after the skipped passwords are still copied, so a refusal does not end the
    // run.
    EXPECT_EQ("GET", sides_.NewValue("Connection", "Verb"));
    EXPECT_EQ("xavier", sides_.NewValue("Connection", "Login ID"));
}

TEST_F(XmlHandlerTest, LegacyBranchWritesFiveKeys)
{
    // The storage exists but has no "Login ID", and that alone sends the handler to the legacy
    // file.
    sides_.SetOld("Connection", "Company Name", "Corvane");
    sides_.SetOld("Connection", "Proxy Server", "proxy");
    WriteLegacyFile("[Default]\r\nLogin ID=legacy\r\nPassword=" + XmlStored("legacy pw") +
                    "\r\nServer URL=http://old\r\nURI=\r\n");
    EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplXMLConnectorUpgradeHandler>(), sides_, kAppointments));
    EXPECT_EQ("legacy", sides_.NewValue("Connection", "Login ID"));
    EXPECT_EQ(XmlProtection("legacy pw"), sides_.NewValue("Connection", "Password"));
    EXPECT_EQ(XmlKeyHash(), sides_.NewValue("Connection", "PasswordKeyHash"));
    EXPECT_EQ("http://old", sides_.NewValue("Connection", "Server URL"));
    // The file has no "Port" and an empty "URI"; both are written as empty text, so the five keys
    // are complete either way.
    EXPECT_EQ("", sides_.NewValue("Connection", "Port"));
    EXPECT_EQ("", sides_.NewValue("Connection", "URI"));
    // The two sources are not mixed: what the storage holds is left out once the legacy file is
    // used, and so is the "SecureSession" default of the storage branch.
    EXPECT_EQ("<missing>", sides_.NewValue("Connection", "Company Name"));
    EXPECT_EQ("<missing>", sides_.NewValue("Connection", "Proxy Server"));
    EXPECT_EQ("<missing>", sides_.NewValue("Connection", "SecureSession"));
}

// The steps build on one another in the same fixture: first nothing, then a storage, then a legacy
// file beside it, then the name in the storage. Their order must stay as it is.
TEST_F(XmlHandlerTest, OldUserName)
{
    // Neither a storage nor a legacy file.
    EXPECT_EQ(cu::CU_E_NO_SETTINGS_STORAGE, OldUserName().first);
    // A storage without the name.
    sides_.SetOld("Connection", "Port", "80");
    EXPECT_EQ(std::make_pair(S_OK, std::wstring(L"<null>")), OldUserName());
    // The legacy file, then with an empty name.
    WriteLegacyFile("[Default]\r\nLogin ID=legacy\r\n");
    EXPECT_EQ(std::make_pair(S_OK, std::wstring(L"legacy")), OldUserName());
    WriteLegacyFile("[Default]\r\nPort=80\r\n");
    // A legacy file without the key gives an empty name, whereas a storage without it, with no
    // file, gives none at all.
    EXPECT_EQ(std::make_pair(S_OK, std::wstring(L"")), OldUserName());
    // The storage's name wins.
    sides_.SetOld("Connection", "Login ID", "xavier");
    EXPECT_EQ(std::make_pair(S_OK, std::wstring(L"xavier")), OldUserName());
}

// ---------------------------------------------------------------- the log

namespace {

// The library's log written to a file of its own while the object lives.
class CapturedLog {
public:
    CapturedLog()
    {
        cu::testhooks::ResetLogWriterState();
        cu::TkSSLog_SetLogFilePath(cu::WideToUtf8(directory_ / L"TkTrace.log").c_str());
        EXPECT_TRUE(cu::WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740",
                                           cu::WideToUtf8(directory_ / L"cvoptcfg.cfg").c_str()));
    }
    ~CapturedLog() { cu::testhooks::ResetLogWriterState(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string Text() const
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(directory_ / L"TkTrace.log");
        return std::string(bytes.begin(), bytes.end());
    }

private:
    TempDirectory directory_;
};

} // namespace

TEST(PasswordHandlersLogTest, NoPasswordReachesTheLog)
{
    CapturedLog captured;
    std::vector<std::string> secrets = {"Notes Secret", "GroupWise Secret", "Xml Secret"};
    {
        HandlerSides sides;
        sides.SetOld("", "LNPassword", NotesScramble(secrets[0], Material().notesMask).c_str());
        EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplLNConnectorUpgradeHandler>(), sides, kMail));
        secrets.push_back(sides.NewValue("", "LNPassword"));
        secrets.push_back(NotesScramble(secrets[0], Material().notesMask));
    }
    {
        HandlerSides sides;
        sides.SetOld("0", "Other", "x");
        const std::string refused = GroupWiseEncipher(secrets[1], Material().teaKey).substr(0, 20);
        secrets.push_back(refused);
        ASSERT_TRUE(WriteFileText(sides.oldConfig() + L"\\cvxgwise.cfg", "[Settings]\r\nDoPassword=" + refused + "\r\n"));
        EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplGWConnectorUpgradeHandler>(), sides, kMail));
    }
    {
        HandlerSides sides;
        std::string tampered = XmlStored(secrets[2]);
        tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
        secrets.push_back(tampered);
        sides.SetOld("Connection", "Login ID", "xavier");
        sides.SetOld("Connection", "Proxy Passwd", tampered.c_str());
        EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplXMLConnectorUpgradeHandler>(), sides, kMail));
    }
    const std::string log = captured.Text();
    // The refusals are logged, by key...
    EXPECT_NE(std::string::npos, log.find("Proxy Passwd")) << log;
    EXPECT_NE(std::string::npos, log.find("DoPassword")) << log;
    // ...and no password in any of its forms.
    for (const std::string& secret : secrets) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    }
}

// ------------------------------------------------------------- the warnings

TEST(PasswordWarningsTest, PlaceholdersAndUnreadablePasswordsAreWarningsOfTheUpgrade)
{
    // The key material of an installation whose passwordkeys.cfg gives the
    // prefix and the Notes mask (here the placeholders' own bytes): nothing
    // to warn of. Without the file both are placeholders.
    TempDirectory product;
    std::string prefixDigits;
    for (uint8_t byte : Material().keyPrefix) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        prefixDigits += digits;
    }
    const std::string keys = cu::WideToUtf8(product / L"passwordkeys.cfg");
    ASSERT_TRUE(cu::WriteIniStringUtf8("Password Protection", "KeyPrefix", prefixDigits.c_str(), keys.c_str()));
    ASSERT_TRUE(cu::WriteIniStringUtf8("Password Protection", "NotesMask", "A5", keys.c_str()));
    const cu::PasswordKeyMaterial configured = cu::ReadPasswordKeyMaterial(keys);
    const cu::PasswordKeyMaterial missing = cu::ReadPasswordKeyMaterial(cu::WideToUtf8(product / L"none.cfg"));

    const std::string prefix = " protected with the placeholder key prefix (no KeyPrefix in passwordkeys.cfg in the "
                               "product directory)";
    const std::string mask = " unscrambled with the placeholder Notes mask (no NotesMask in passwordkeys.cfg in the "
                             "product directory)";
    const std::string unreadable = " not carried: the old text does not decipher";
    std::string tampered = XmlStored("xml pw");
    tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::function<void(HandlerSides&)> fill; // the old settings
        cu::IConnectorUpgradeHandler* (*make)();
        std::vector<std::string> withPlaceholders;
        std::vector<std::string> configured;
    };
    const Case cases[] = {
        {"Lotus Notes",
         [](HandlerSides& sides) {
             sides.SetOld("", "LNPassword", NotesScramble("Notes pw", Material().notesMask).c_str());
         },
         NewHandler<cu::ImplLNConnectorUpgradeHandler>,
         {"password of \"Lotus Notes\" \"LNPassword\"" + mask, "password of \"Lotus Notes\" \"LNPassword\"" + prefix},
         {}},
        {"GroupWise",
         [](HandlerSides& sides) { sides.SetOld("0", "GW_PassWord", "gw pw"); },
         NewHandler<cu::ImplGWConnectorUpgradeHandler>,
         {"password of \"Novell GroupWise\" \"GW_PassWord\"" + prefix},
         {}},
        {"GroupWise, a DoPassword that is not whole blocks",
         [](HandlerSides& sides) {
             sides.SetOld("0", "Other", "x");
             EXPECT_TRUE(WriteFileText(sides.oldConfig() + L"\\cvxgwise.cfg", "[Settings]\r\nDoPassword=0123\r\n"));
         },
         NewHandler<cu::ImplGWConnectorUpgradeHandler>,
         {"password of \"Novell GroupWise\" \"DoPassword\"" + unreadable},
         {"password of \"Novell GroupWise\" \"DoPassword\"" + unreadable}},
        {"XML, one password that does not decipher",
         [&tampered](HandlerSides& sides) {
             sides.SetOld("Connection", "Login ID", "xavier");
             sides.SetOld("Connection", "Password", tampered.c_str());
             sides.SetOld("Connection", "BA Passwd", XmlStored("ba pw").c_str());
         },
         NewHandler<cu::ImplXMLConnectorUpgradeHandler>,
         {"password of \"XML\" \"Password\"" + unreadable, "password of \"XML\" \"BA Passwd\"" + prefix},
         {"password of \"XML\" \"Password\"" + unreadable}},
    };
    for (const Case& c : cases) {
        for (const bool placeholders : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (placeholders ? ", placeholders" : ", passwordkeys.cfg"));
            cu::SetInstalledPasswordKeyMaterial(placeholders ? missing : configured);
            cu::ClearUpgradeWarnings();
            HandlerSides sides;
            c.fill(sides);
            const TreeSnapshot before = sides.OldSnapshot();
            EXPECT_EQ(S_OK, Upgrade(c.make(), sides, kMail));
            EXPECT_EQ(placeholders ? c.withPlaceholders : c.configured, cu::TakeUpgradeWarnings());
            EXPECT_EQ(before, sides.OldSnapshot());
        }
    }
    cu::SetInstalledPasswordKeyMaterial(cu::DefaultPasswordKeyMaterial());
}

TEST(PasswordWarningsTest, APlaceholderIsLoggedOnceByKeyName)
{
    CapturedLog captured;
    cu::SetInstalledPasswordKeyMaterial(cu::DefaultPasswordKeyMaterial());
    cu::ClearUpgradeWarnings();
    for (int run = 0; run < 2; ++run) {
        HandlerSides sides;
        sides.SetOld("0", "GW_PassWord", "GroupWise Secret");
        EXPECT_EQ(S_OK, Upgrade(NewHandler<cu::ImplGWConnectorUpgradeHandler>(), sides, kMail));
    }
    cu::ClearUpgradeWarnings();
    const std::string log = captured.Text();
    const std::string line =
        "password of \"Novell GroupWise\" \"GW_PassWord\" protected with the placeholder key prefix";
    const size_t first = log.find(line);
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
    EXPECT_EQ(std::string::npos, log.find("GroupWise Secret"));
}
