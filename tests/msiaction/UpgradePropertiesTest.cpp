// The immediate action's checks of the public properties: what it hands on,
// what it refuses (naming the property), and when there is nothing to do.
#include "tools/msiaction/UpgradeProperties.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace cu::msiaction;

namespace {

// Checks how CheckUpgradeProperties sorts a set of installer properties into upgrade, nothing to
// upgrade or refused. The tests keep the properties in a map, and Check passes a lookup over it in
// place of an installer session. Most cases start from Complete() and change one property, so the
// outcome can be put down to that property.
const std::wstring kLibrary = L"C:\\Program Files\\Sample\\configurationupgrade.dll";

typedef std::map<std::wstring, std::wstring> Properties;

// Leaves out the language, the components and the report, which are optional, so the defaults show
// up in the result.
Properties Complete()
{
    return {
        {kPropertyProduct, L"{7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17}"},
        {kPropertyOldDirectory, L"C:\\Old Data"},
        {kPropertyOldProfile, L"Palm"},
        {kPropertyNewDirectory, L"D:\\New"},
        {kPropertyNewProfile, L"Palm"},
    };
}

PropertyCheck Check(const Properties& properties, UpgradeActionData& data, std::string& problem,
                    const std::wstring& library = kLibrary)
{
    // A property that is not in the map reads as an empty string, just as Windows Installer
    // reports an undefined one, so the check cannot tell missing from empty.
    return CheckUpgradeProperties(
        [&properties](const wchar_t* name) {
            const auto found = properties.find(name);
            return found == properties.end() ? std::wstring() : found->second;
        },
        library, data, problem);
}

} // namespace

TEST(UpgradeProperties, CompletePropertiesAreHandedOnWithTheDefaults)
{
    Properties properties = Complete();
    // A network path has no drive letter but must count as a full path.
    properties[kPropertyNewDirectory] = L"\\\\server\\share\\New";
    properties[kPropertyReport] = L"C:\\Reports\\upgrade.json";
    UpgradeActionData data;
    std::string problem;
    ASSERT_EQ(PropertyCheck::Upgrade, Check(properties, data, problem)) << problem;
    EXPECT_EQ(kLibrary, data.library);
    EXPECT_EQ(L"{7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17}", data.product);
    EXPECT_EQ(L"C:\\Old Data", data.oldDirectory);
    EXPECT_EQ(L"\\\\server\\share\\New", data.newDirectory);
    // Language 1033 and component 0 are the defaults when the properties are left out.
    EXPECT_EQ(1033, data.language);
    EXPECT_EQ(std::vector<uint32_t>{0}, data.components);
    EXPECT_EQ(L"C:\\Reports\\upgrade.json", data.report);

    properties[kPropertyLanguage] = L"1031";
    // Deliberately unsorted: the numbers must arrive in the order given.
    properties[kPropertyComponents] = L"3,0,255";
    ASSERT_EQ(PropertyCheck::Upgrade, Check(properties, data, problem)) << problem;
    EXPECT_EQ(1031, data.language);
    EXPECT_EQ((std::vector<uint32_t>{3, 0, 255}), data.components);
}

TEST(UpgradeProperties, WithoutAnOldDirectoryThereIsNothingToUpgrade)
{
    UpgradeActionData data;
    std::string problem;
    // No property is set at all, so the missing old directory has to be decided before the missing
    // product, which would otherwise be a refusal.
    EXPECT_EQ(PropertyCheck::NothingToUpgrade, Check(Properties(), data, problem));
    EXPECT_NE(std::string::npos, problem.find("CU_OLD_DIRECTORY is empty")) << problem;
}

TEST(UpgradeProperties, EachRefusalNamesThePropertyAndWhy)
{
    struct Case {
        const wchar_t* property;
        const wchar_t* value; // nullptr: left out
        std::string problem;
    };
    // "C:Old" and "\New" look absolute but depend on the current directory or drive. 65536 is one
    // more than 16 bits hold. The report cases show that paths are compared without regard to case
    // and after resolving "..": "Palm.CFG\x\..\report.json" is still inside Palm.CFG.
    const Case cases[] = {
        {kPropertyProduct, nullptr, "CU_PRODUCT is required"},
        {kPropertyOldProfile, nullptr, "CU_OLD_PROFILE is required"},
        {kPropertyNewDirectory, nullptr, "CU_NEW_DIRECTORY is required"},
        {kPropertyNewProfile, nullptr, "CU_NEW_PROFILE is required"},
        {kPropertyProduct, L"7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17",
         "CU_PRODUCT=7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17: not a braced GUID"},
        {kPropertyOldDirectory, L"Old", "CU_OLD_DIRECTORY=Old: not a full path"},
        {kPropertyOldDirectory, L"C:Old", "CU_OLD_DIRECTORY=C:Old: not a full path"},
        {kPropertyNewDirectory, L"\\New", "CU_NEW_DIRECTORY=\\New: not a full path"},
        {kPropertyReport, L"report.json", "CU_REPORT=report.json: not a full path"},
        {kPropertyLanguage, L"0", "CU_LANGUAGE=0: not a language identifier"},
        {kPropertyLanguage, L"65536", "CU_LANGUAGE=65536: not a language identifier"},
        {kPropertyLanguage, L"en", "CU_LANGUAGE=en: not a language identifier"},
        {kPropertyComponents, L"1,,2", "CU_COMPONENTS=1,,2: not a list of component numbers"},
        {kPropertyComponents, L"1, 2", "CU_COMPONENTS=1, 2: not a list of component numbers"},
        {kPropertyReport, L"C:\\Old Data\\Palm.CFG\\tables.itb",
         "lies in the old configuration (C:\\Old Data\\Palm.CFG)"},
        {kPropertyReport, L"c:\\old data\\palm\\report.json",
         "lies in the old configuration's profile directory (C:\\Old Data\\Palm)"},
        {kPropertyReport, L"D:\\New\\Palm.CFG\\x\\..\\report.json",
         "lies in the new configuration (D:\\New\\Palm.CFG)"},
        {kPropertyReport, L"D:\\New\\Palm.upgrade-in-progress", "lies in the journal of the new configuration"},
    };
    for (const Case& c : cases) {
        Properties properties = Complete();
        // The old directory has no left-out case here, because without it the result is
        // NothingToUpgrade.
        if (c.value == nullptr) {
            properties.erase(c.property);
        } else {
            properties[c.property] = c.value;
        }
        UpgradeActionData data;
        std::string problem;
        EXPECT_EQ(PropertyCheck::Refused, Check(properties, data, problem)) << c.problem;
        EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
    }

    // A report beside the configurations is not in them.
    Properties beside = Complete();
    // Begins with the same characters as the new configuration's path, D:\New\Palm.CFG, so a plain
    // prefix comparison would wrongly refuse it; the match has to end at a path separator.
    beside[kPropertyReport] = L"D:\\New\\Palm.CFG.json";
    UpgradeActionData data;
    std::string problem;
    EXPECT_EQ(PropertyCheck::Upgrade, Check(beside, data, problem)) << problem;

    // The package must install the library the deferred action loads.
    EXPECT_EQ(PropertyCheck::Refused, Check(Complete(), data, problem, L""));
    EXPECT_NE(std::string::npos, problem.find("no file with the key configurationupgrade.dll")) << problem;
}
