/*
 * Fills an UpgradeActionData from the installer's properties and stops at the first one that does
 * not pass, with the reason in problem. The order matters: an empty old directory ends the check
 * before anything else is required, and the report path is compared with the two configurations
 * only after their directories have passed as full paths. Optional properties that are empty keep
 * their defaults. After a refusal data is partly filled, so a caller uses it only when the answer
 * is Upgrade.
 */
#include "tools/msiaction/UpgradeProperties.h"

#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/cvupgrade/ReportFile.h"

#include <windows.h>

#include <objbase.h>

namespace cu {
namespace msiaction {

namespace {

std::string Named(const wchar_t* property, const std::wstring& value)
{
    return WideToUtf8(property) + "=" + WideToUtf8(value);
}

// CLSIDFromString also accepts a program identifier such as "Name.Class", so the form is checked
// first: 36 characters of hexadecimal digits and hyphens plus two braces make 38.
bool IsBracedGuid(const std::wstring& text)
{
    GUID id{};
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}' &&
           SUCCEEDED(::CLSIDFromString(const_cast<wchar_t*>(text.c_str()), &id));
}

} // namespace

PropertyCheck CheckUpgradeProperties(const PropertyReader& property, const std::wstring& library,
                                     UpgradeActionData& data, std::string& problem)
{
    // Clears what the caller left in data and restores the default language 1033, which stays when
    // CU_LANGUAGE is empty.
    data = UpgradeActionData();
    data.oldDirectory = property(kPropertyOldDirectory);
    if (data.oldDirectory.empty()) {
        problem = WideToUtf8(kPropertyOldDirectory) + " is empty: there is no old configuration to upgrade";
        return PropertyCheck::NothingToUpgrade;
    }
    data.product = property(kPropertyProduct);
    data.oldProfile = property(kPropertyOldProfile);
    data.newDirectory = property(kPropertyNewDirectory);
    data.newProfile = property(kPropertyNewProfile);
    data.report = property(kPropertyReport);
    const std::pair<const wchar_t*, const std::wstring*> required[] = {
        {kPropertyProduct, &data.product},
        {kPropertyOldProfile, &data.oldProfile},
        {kPropertyNewDirectory, &data.newDirectory},
        {kPropertyNewProfile, &data.newProfile},
    };
    // The first empty value in the array's order is the one named. The old directory is not
    // listed, because an empty one has returned already.
    for (const auto& value : required) {
        if (value.second->empty()) {
            problem = WideToUtf8(value.first) + " is required";
            return PropertyCheck::Refused;
        }
    }
    if (!IsBracedGuid(data.product)) {
        problem = Named(kPropertyProduct, data.product) + ": not a braced GUID";
        return PropertyCheck::Refused;
    }
    const std::pair<const wchar_t*, const std::wstring*> paths[] = {
        {kPropertyOldDirectory, &data.oldDirectory},
        {kPropertyNewDirectory, &data.newDirectory},
        {kPropertyReport, &data.report},
    };
    for (const auto& path : paths) {
        // Only the report can be empty here; the two directories have been found filled above.
        if (!path.second->empty() && !ConfigurationLocation::IsFullPath(*path.second)) {
            problem = Named(path.first, *path.second) + ": not a full path (X:\\... or \\\\server\\share\\...)";
            return PropertyCheck::Refused;
        }
    }
    const std::wstring language = property(kPropertyLanguage);
    if (!language.empty() && !ParseLanguage(language, data.language)) {
        problem = Named(kPropertyLanguage, language) + ": not a language identifier (1 to 65535)";
        return PropertyCheck::Refused;
    }
    const std::wstring components = property(kPropertyComponents);
    // Set before the property is looked at, so that an empty CU_COMPONENTS means component 0
    // alone.
    data.components = {0};
    if (!components.empty() && !ParseComponents(components, data.components)) {
        problem = Named(kPropertyComponents, components) + ": not a list of component numbers (N,N,...)";
        return PropertyCheck::Refused;
    }
    if (!data.report.empty()) {
        // Never into either configuration, nor over a file that is not a report.
        const std::string where =
            tools::ReportPathProblem(data.report, tools::ConfigurationPaths(data.oldDirectory, data.oldProfile,
                                                                            &data.newDirectory, &data.newProfile));
        if (!where.empty()) {
            problem = Named(kPropertyReport, data.report) + ": " + where;
            return PropertyCheck::Refused;
        }
    }
    // Checked last: a package without the library still gets NothingToUpgrade when no old
    // directory is named, and a wrong property is reported before the missing file.
    if (library.empty()) {
        problem = "the package installs no file with the key " + WideToUtf8(kLibraryFileKey);
        return PropertyCheck::Refused;
    }
    data.library = library;
    return PropertyCheck::Upgrade;
}

} // namespace msiaction
} // namespace cu
