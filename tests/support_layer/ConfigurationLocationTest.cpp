// The checks of a configuration location: what counts as one plain profile
// name, and when two locations overlap. A location beside the old one, even
// with a name that begins like it, must stay allowed.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace cu;
using namespace cutest;

// The accepted names lie close to refused ones: CONSOLE merely begins like the device CON, COM10
// has one digit too many for a device, and a leading dot is fine where a trailing one is not.
TEST(ConfigurationLocation, PlainFileNames)
{
    for (const wchar_t* name :
         {L"New", L"my profile", L".hidden", L"a.b", L"CONSOLE", L"COM10", L"x~1", L"Ünïcode"}) {
        EXPECT_TRUE(ConfigurationLocation::IsPlainFileName(name)) << WideToUtf8(name);
    }
    // Device names are refused in any case and with any extension, even with a space before the
    // dot (AUX .x), because Windows can open the device for them. Trailing dots and spaces are
    // refused too: Win32 strips them, so the name on disk would be another one.
    for (const wchar_t* name : {L"", L".", L"..", L"...", L"a\\b", L"a/b", L"C:x", L"name.", L"name ", L"a<b",
                                L"a\"b", L"a*b", L"a\tb", L"CON", L"con", L"Nul.txt", L"COM1", L"lpt9.cfg", L"AUX .x",
                                L"CONIN$"}) {
        EXPECT_FALSE(ConfigurationLocation::IsPlainFileName(name)) << WideToUtf8(name);
    }
}

TEST(ConfigurationLocation, LocationsOverlapOnlyWhenOneDirectoryIsOrHoldsAnother)
{
    TempDirectory root;
    // The old configuration's directory really exists here, while most of the new locations below
    // do not: the comparison has to work for directories that are still to be created.
    ASSERT_TRUE(CreateDirectories(root / L"Old.CFG"));
    const ConfigurationLocation old(root.path().c_str(), L"Old");
    // A new location and the result that comparing it with the old one has to give.
    struct Case {
        std::wstring dir;
        const wchar_t* profile;
        HRESULT result;
    };
    // A plain comparison of text would fail in both directions: Old.CFG2 begins like Old.CFG but
    // lies beside it, while OLD.cfg\. looks different and is the same directory. The path through
    // elsewhere\.. must be resolved although elsewhere does not exist.
    const Case cases[] = {
        {root.path(), L"Old2", CU_S_OK},                 // a name that begins like the old one
        {root.path(), L"Ol", CU_S_OK},
        {root / L"Old.CFG2", L"New", CU_S_OK},           // a directory that begins like it
        {root / L"elsewhere\\..\\Old.CFG.x", L"New", CU_S_OK},
        {root.path(), L"Old.CFG", CU_E_NEW_LOCATION_IS_OLD},  // {new}\Old.CFG is the old configuration
        {root / L"Old.CFG\\not\\there\\yet", L"New", CU_E_NEW_LOCATION_IS_OLD},
        {root / L"OLD.cfg\\.", L"New", CU_E_NEW_LOCATION_IS_OLD},
    };
    for (const Case& c : cases) {
        // Names the location in a failure message, since all cases share one expectation.
        SCOPED_TRACE(WideToUtf8(c.dir + L"\\" + c.profile));
        EXPECT_EQ(c.result, ConfigurationLocation::CheckApart(old, ConfigurationLocation(c.dir.c_str(), c.profile)));
    }
}

// Each refusal names the argument, the text it refused and why, in one line:
// for the log, and for a host that tells its user.
TEST(ConfigurationLocation, RefusalsNameTheArgumentAndTheCause)
{
    // A location, the code it has to give and the text with which its cause has to begin.
    struct Case {
        const wchar_t* directory;
        const wchar_t* profile;
        HRESULT code;
        const char* cause; // the whole cause, or its start when it names a long path
    };
    // Three characters of root and 250 of name make 253; \New.CFG adds 8, which gives the 261
    // characters that the message expected further down reports.
    const std::wstring longDirectory = L"C:\\" + std::wstring(250, L'd');
    // A drive without a separator (Z: or z:name) depends on that drive's current directory, and a
    // leading separator depends on the current drive, so both are refused as not full. The last
    // cases mark the other side of the rule: a path relative to the current directory is accepted.
    const Case cases[] = {
        {L"", L"New", CU_E_INVALID_ARGUMENT, "new location: the directory is empty"},
        {L"Z:", L"New", CU_E_LOCATION_NOT_FULL_PATH,
         "new location: the directory \"Z:\" is not a full path: it is relative to the current directory of drive "
         "Z: (a full path begins with Z:\\)"},
        {L"z:name", L"New", CU_E_LOCATION_NOT_FULL_PATH,
         "new location: the directory \"z:name\" is not a full path: it is relative to the current directory of "
         "drive z:"},
        {L"\\name", L"New", CU_E_LOCATION_NOT_FULL_PATH,
         "new location: the directory \"\\name\" is not a full path: it is relative to the root of the current drive"},
        {L"/name", L"New", CU_E_LOCATION_NOT_FULL_PATH, "new location: the directory \"/name\" is not a full path"},
        {L"C:\\x", L"a:b", CU_E_INVALID_PROFILE_NAME,
         "new location: the profile name \"a:b\" is not one plain file name: it holds the character :"},
        {L"C:\\x", L"a\\b", CU_E_INVALID_PROFILE_NAME,
         "new location: the profile name \"a\\b\" is not one plain "
         "file name: it holds a separator (\\)"},
        {L"C:\\x", L"New\r\nx", CU_E_INVALID_PROFILE_NAME,
         "new location: the profile name \"New\r\nx\" is not one plain file name: it holds the control character "
         "\\x0d"},
        {L"C:\\x", L"name.", CU_E_INVALID_PROFILE_NAME,
         "new location: the profile name \"name.\" is not one plain "
         "file name: it ends in a dot"},
        {L"C:\\x", L"..", CU_E_INVALID_PROFILE_NAME,
         "new location: the profile name \"..\" is not one plain file "
         "name: it names a directory itself or its parent"},
        {L"C:\\x", L"Nul.cfg", CU_E_INVALID_PROFILE_NAME,
         "new location: the profile name \"Nul.cfg\" is not one "
         "plain file name: it names the device NUL"},
        {longDirectory.c_str(), L"New", CU_E_LOCATION_TOO_LONG, "new location: C:\\ddd"},
        // Usable: full paths, a path relative to the current directory, a UNC path, a closing separator.
        {L"C:\\x", L"New", CU_S_OK, ""},
        {L"relative\\dir", L"New", CU_S_OK, ""},
        {L"\\\\server\\share", L"New", CU_S_OK, ""},
        {L"C:\\Configurations\\", L"New", CU_S_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(std::wstring(c.directory) + L" | " + c.profile));
        // The word passed in becomes the beginning of the cause: "new" gives "new location: ...".
        const ConfigurationLocation::Problem problem = ConfigurationLocation(c.directory, c.profile).Examine("new");
        EXPECT_EQ(c.code, problem.code);
        // Position 0 means that the cause begins with the expected text, so a case may give just
        // the start of a long message.
        EXPECT_EQ(0u, problem.cause.find(c.cause)) << problem.cause;
        // Check gives the code alone and must agree with the code that Examine gives with its
        // explanation.
        EXPECT_EQ(problem.code, ConfigurationLocation(c.directory, c.profile).Check("new"));
    }
    const ConfigurationLocation tooLong(longDirectory.c_str(), L"New");
    // 259 characters are what MAX_PATH (260) leaves after the terminator. The text is searched for
    // inside the cause because the long path stands before it.
    EXPECT_NE(std::string::npos, tooLong.Examine("new").cause.find(" is 261 characters long; it must fit in 259"))
        << tooLong.Examine("new").cause;

    TempDirectory root;
    const ConfigurationLocation old(root.path().c_str(), L"Old");
    // The new location lies two levels below the old configuration, in directories that do not
    // exist.
    const ConfigurationLocation inside((root / L"Old.CFG\\deeper").c_str(), L"New");
    // The cause names the full new profile path and the old configuration's directory. Here the
    // whole text is compared, so a change of wording in the library has to be made here as well.
    EXPECT_EQ("new location: " + WideToUtf8(root.path()) +
                  "\\Old.CFG\\deeper\\New lies inside the old "
                  "configuration's " +
                  WideToUtf8(root.path()) + "\\Old.CFG",
              ConfigurationLocation::ExamineApart(old, inside).cause);
}

// A directory given with its closing separator is joined with one separator.
TEST(ConfigurationLocation, PathsHaveOneSeparatorAfterAClosingOne)
{
    // The closing separator of the directory must not be doubled when the name is joined to it.
    EXPECT_EQ(L"C:\\Configurations\\Old.CFG",
              ConfigurationLocation(L"C:\\Configurations\\", L"Old").ConfigurationDirectory());
    // The same join without the .CFG ending: the profile directory carries the bare profile name.
    EXPECT_EQ(L"C:\\Configurations\\Old", ConfigurationLocation(L"C:\\Configurations", L"Old").ProfileDirectory());
    TempDirectory root;
    // The first argument is the path in question, the second the directory that may hold it. Case
    // is ignored and the closing \. is resolved, so old.cfg\. is the same directory as Old.CFG.
    EXPECT_TRUE(ConfigurationLocation::IsOrLiesInside(root / L"Old.CFG\\report.json", root / L"old.cfg\\."));
    // A directory counts as inside itself, with or without a closing separator.
    EXPECT_TRUE(ConfigurationLocation::IsOrLiesInside(root / L"Old.CFG", root / L"Old.CFG\\"));
    // Old.CFG2 shares the beginning of the name but is another directory: the match has to end at
    // a separator.
    EXPECT_FALSE(ConfigurationLocation::IsOrLiesInside(root / L"Old.CFG2\\report.json", root / L"Old.CFG"));
    // The relation has a direction: the parent does not lie inside its child.
    EXPECT_FALSE(ConfigurationLocation::IsOrLiesInside(root.path(), root / L"Old.CFG"));
}
