// Where a configuration keeps its files: a configuration location is a
// directory and a profile name, and the configuration directory is
// {directory}\{profile}.CFG. The names of the files it holds are written here
// once, so that every layer builds the same paths.
#pragma once

#include <string>

namespace cu {

constexpr wchar_t kConfigurationDirectoryExtension[] = L".CFG";
constexpr wchar_t kTableFileName[] = L"tables.itb";
constexpr wchar_t kProfileFileName[] = L"cvsync.psf";
constexpr wchar_t kProductInfoFileName[] = L"ProdInfo.cfg";
constexpr wchar_t kRuntimeSettingsFileName[] = L"Settings.cfg";
constexpr wchar_t kAppConfigFileName[] = L"AppConfig.ini";
constexpr wchar_t kFilterFileName[] = L"FILTERS.CV";

// {directory}\{profile}.CFG; a null directory or profile counts as empty.
std::wstring ConfigurationDirectory(const wchar_t* directory, const wchar_t* profile);

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Drive and directory of a path, with its trailing separator ("" without one).
template <typename Text>
Text DirectoryOf(const Text& path)
{
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1]) || (i == 2 && path[1] == ':')) {
            return path.substr(0, i);
        }
    }
    return Text();
}

// The part of a path after its directory (file name and extension).
template <typename Text>
Text FileNameOf(const Text& path)
{
    return path.substr(DirectoryOf(path).size());
}

} // namespace cu
