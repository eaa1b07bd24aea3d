/*
 * Builds paths for connector directories that lie beside a configurations directory.
 * DirectoryBesideConfigurations judges the form of the path text, not whether the directory
 * exists, and leaves out empty whenever it answers false.
 */
#include "configurationupgrade/handlers/ConnectorDirectories.h"

#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

namespace cu {

namespace {

constexpr wchar_t kConfigurationsName[] = L"Configurations";
constexpr size_t kConfigurationsNameLength = sizeof kConfigurationsName / sizeof kConfigurationsName[0] - 1;

} // namespace

std::wstring JoinPath(const std::wstring& directory, const std::wstring& name)
{
    // An empty directory gives the bare name, since a leading separator would make it a path from
    // the drive's root.
    if (directory.empty() || IsPathSeparator(directory.back())) {
        return directory + name;
    }
    return directory + L"\\" + name;
}

bool DirectoryBesideConfigurations(const std::wstring& profileDirectory, const wchar_t* name, std::wstring& out)
{
    out.clear();
    // The name, its separator, and something before them.
    const size_t size = profileDirectory.size();
    // At least 16 characters are needed, so nameStart is 1 or more and the character before the
    // name can be read.
    if (size <= kConfigurationsNameLength + 1 || !IsPathSeparator(profileDirectory.back())) {
        return false;
    }
    const size_t nameStart = size - kConfigurationsNameLength - 1;
    // "...\MyConfigurations\" is not a configurations directory.
    const wchar_t before = profileDirectory[nameStart - 1];
    if (!IsPathSeparator(before) && before != L':') {
        return false;
    }
    if (!EqualsNoCase(profileDirectory.substr(nameStart, kConfigurationsNameLength),
                      std::wstring(kConfigurationsName))) {
        return false;
    }
    // "C:\Data\Configurations\" has 23 characters, so nameStart is 23 - 14 - 1 = 8 and name is
    // appended to "C:\Data\".
    out = profileDirectory.substr(0, nameStart) + name;
    if (out.size() >= MAX_PATH) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace cu
