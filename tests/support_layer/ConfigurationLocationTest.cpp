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

TEST(ConfigurationLocation, PlainFileNames)
{
    for (const wchar_t* name :
         {L"New", L"my profile", L".hidden", L"a.b", L"CONSOLE", L"COM10", L"x~1", L"Ünïcode"}) {
        EXPECT_TRUE(ConfigurationLocation::IsPlainFileName(name)) << WideToUtf8(name);
    }
    for (const wchar_t* name : {L"", L".", L"..", L"...", L"a\\b", L"a/b", L"C:x", L"name.", L"name ", L"a<b",
                                L"a\"b", L"a*b", L"a\tb", L"CON", L"con", L"Nul.txt", L"COM1", L"lpt9.cfg", L"AUX .x",
                                L"CONIN$"}) {
        EXPECT_FALSE(ConfigurationLocation::IsPlainFileName(name)) << WideToUtf8(name);
    }
}

TEST(ConfigurationLocation, LocationsOverlapOnlyWhenOneDirectoryIsOrHoldsAnother)
{
    TempDirectory root;
    ASSERT_TRUE(CreateDirectories(root / L"Old.CFG"));
    const ConfigurationLocation old(root.path().c_str(), L"Old");
    struct Case {
        std::wstring dir;
        const wchar_t* profile;
        HRESULT result;
    };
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
        SCOPED_TRACE(WideToUtf8(c.dir + L"\\" + c.profile));
        EXPECT_EQ(c.result, ConfigurationLocation::CheckApart(old, ConfigurationLocation(c.dir.c_str(), c.profile)));
    }
}
