// A configuration location (directory, profile) and the checks that keep an
// upgrade inside it: the profile must be one plain file-name component, the
// configuration directory must fit the 260-character paths used throughout,
// and a new location must be apart from the old one.
#pragma once

#include <windows.h>

#include <string>

namespace cu {

class ConfigurationLocation {
public:
    ConfigurationLocation(const wchar_t* directory, const wchar_t* profile);

    const std::wstring& directory() const { return directory_; }
    const std::wstring& profile() const { return profile_; }
    // {directory}\{profile}: the profile's own directory, without extension.
    std::wstring ProfileDirectory() const;
    // {directory}\{profile}.CFG: the configuration directory.
    std::wstring ConfigurationDirectory() const;

    // 0 when the location is usable; else CU_E_INVALID_ARGUMENT (empty
    // directory), CU_E_INVALID_PROFILE_NAME or CU_E_LOCATION_TOO_LONG, with a
    // log line that names the argument (role, e.g. "new").
    [[nodiscard]] HRESULT Check(const char* role) const;

    // 0 when neither directory of newLocation is, contains or lies inside a
    // directory of oldLocation; else CU_E_NEW_LOCATION_IS_OLD with a log line.
    [[nodiscard]] static HRESULT CheckApart(const ConfigurationLocation& oldLocation,
                                            const ConfigurationLocation& newLocation);

    // One plain file-name component: not empty, no separator or colon, not "."
    // or "..", no trailing dot or space, no character that Windows refuses in a
    // file name, not a reserved device name (also with an extension: "CON.CFG").
    static bool IsPlainFileName(const std::wstring& name);

    // The full path of path in a form that compares equal for every spelling
    // of one directory: ".", ".." and repeated or forward separators resolved,
    // short (8.3) names and links of the existing part resolved where the
    // platform tells them, no trailing separator, upper case.
    static std::wstring ComparablePath(const std::wstring& path);

private:
    std::wstring directory_;
    std::wstring profile_;
};

} // namespace cu
