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
    // {directory}\{profile}: the profile's own directory, without extension
    // (one separator between the two, also after a directory that ends in one).
    std::wstring ProfileDirectory() const;
    // {directory}\{profile}.CFG: the configuration directory.
    std::wstring ConfigurationDirectory() const;

    // Why a location cannot be used: the code that Check answers and one line
    // naming the argument (role, e.g. "new"), the text and what is wrong with
    // it, for the log and for a host that explains a refusal. S_OK and an
    // empty cause when the location is usable.
    struct Problem {
        HRESULT code = S_OK;
        std::string cause;
    };
    // CU_E_INVALID_ARGUMENT (empty directory), CU_E_LOCATION_NOT_FULL_PATH
    // (a directory relative to a drive's current directory or to the current
    // drive's root: "Z:", "Z:name", "\name"), CU_E_INVALID_PROFILE_NAME or
    // CU_E_LOCATION_TOO_LONG.
    Problem Examine(const char* role) const;
    // CU_E_NEW_LOCATION_IS_OLD when a directory of newLocation is, contains or
    // lies inside a directory of oldLocation; the cause names both.
    static Problem ExamineApart(const ConfigurationLocation& oldLocation, const ConfigurationLocation& newLocation);

    // Examine and ExamineApart with a log line of the cause on a refusal.
    [[nodiscard]] HRESULT Check(const char* role) const;
    [[nodiscard]] static HRESULT CheckApart(const ConfigurationLocation& oldLocation,
                                            const ConfigurationLocation& newLocation);

    // One plain file-name component: not empty, no separator or colon, not "."
    // or "..", no trailing dot or space, no character that Windows refuses in a
    // file name, not a reserved device name (also with an extension: "CON.CFG").
    static bool IsPlainFileName(const std::wstring& name);
    // Whether name is one of the names that Windows keeps for devices ("NUL",
    // "con.txt").
    static bool NamesDevice(const std::wstring& name);
    // What keeps name from being one ("it ends in a dot"); empty when it is one.
    static std::string WhyNotPlainFileName(const std::wstring& name);
    // What makes a directory a partial form whose meaning depends on a current
    // directory of the process ("Z:", "Z:name", "\name"); empty for a full
    // path, a path relative to the current directory ("name", ".\name") and
    // a UNC path. Joined with "\{profile}", "Z:" would name the drive's root
    // while the platform's full path of "Z:" is the drive's current directory.
    static std::string WhyNotFullDirectory(const std::wstring& directory);
    // A path that names the same place from every process, whatever its
    // current directories: "X:\..." or a UNC path "\\server\share\..." (what a
    // host in another process than the user's, an installer's action, needs).
    static bool IsFullPath(const std::wstring& path);

    // The full path of path in a form that compares equal for every spelling
    // of one directory: ".", ".." and repeated or forward separators resolved,
    // short (8.3) names and links of the existing part resolved where the
    // platform tells them, no trailing separator, upper case.
    static std::wstring ComparablePath(const std::wstring& path);
    // path is directory or lies inside it (compared as ComparablePath).
    static bool IsOrLiesInside(const std::wstring& path, const std::wstring& directory);

    // directory + "\" + name, without a second separator after a directory
    // that ends in one; name alone for an empty directory.
    static std::wstring JoinPath(const std::wstring& directory, const std::wstring& name);

private:
    std::wstring directory_;
    std::wstring profile_;
};

} // namespace cu
