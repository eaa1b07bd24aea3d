#include "configurationupgrade/support/ConfigurationLocation.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace cu {

namespace {

constexpr char kUnit[] = "ConfigurationLocation";
constexpr size_t kPathCapacity = MAX_PATH;
constexpr wchar_t kConfigurationExtension[] = L".CFG";

// Names Windows keeps for devices, with or without an extension.
constexpr const wchar_t* kDeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6",
    L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2",   L"LPT3",    L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
};

// The device a name stands for ("CON", "con.txt" and "CON .CFG" all name
// the console), or nullptr.
const wchar_t* ReservedDeviceName(const std::wstring& name)
{
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    for (const wchar_t* device : kDeviceNames) {
        if (::CompareStringOrdinal(stem.c_str(), -1, device, -1, TRUE) == CSTR_EQUAL) {
            return device;
        }
    }
    return nullptr;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// GetFullPathNameW: "." and ".." resolved, "/" turned into "\", repeated
// separators and trailing dots and spaces of components dropped.
std::wstring FullPath(const std::wstring& path)
{
    // Without a buffer the call returns the size including the terminator; the second call returns
    // the length without it. A length above needed means the result grew in between, which a
    // change of the current directory can cause, and the input is then returned unchanged.
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed + 1, buffer.data(), nullptr);
    return length == 0 || length > needed ? path : std::wstring(buffer.data(), length);
}

// The path the platform reports for an existing directory or file once short
// names and links are resolved; the path itself when it cannot tell.
std::wstring ResolvedPath(const std::wstring& existing)
{
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attributes
    // alone and sharing everything keeps this handle from getting in the way of other users of the
    // same file.
    UniqueFile file(::CreateFileW(existing.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring resolved;
    if (file) {
        const DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
        if (needed != 0) {
            std::vector<wchar_t> buffer(needed + 1, L'\0');
            const DWORD length =
                ::GetFinalPathNameByHandleW(file.get(), buffer.data(), needed + 1, FILE_NAME_NORMALIZED);
            if (length != 0 && length <= needed) {
                resolved.assign(buffer.data(), length);
            }
        }
    }
    // The fallback when the object could not be opened or its final path could not be read.
    // GetLongPathNameW expands short names but does not follow links.
    if (resolved.empty()) {
        const DWORD needed = ::GetLongPathNameW(existing.c_str(), nullptr, 0);
        if (needed != 0) {
            std::vector<wchar_t> buffer(needed + 1, L'\0');
            const DWORD length = ::GetLongPathNameW(existing.c_str(), buffer.data(), needed + 1);
            if (length != 0 && length <= needed) {
                resolved.assign(buffer.data(), length);
            }
        }
    }
    if (resolved.empty()) {
        return existing;
    }
    // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
    if (resolved.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        return L"\\\\" + resolved.substr(8);
    }
    // Has to follow the UNC test, whose prefix starts with the same four characters: tested first,
    // this would turn "\\?\UNC\server\share" into "UNC\server\share".
    if (resolved.compare(0, 4, L"\\\\?\\") == 0) {
        return resolved.substr(4);
    }
    return resolved;
}

void DropTrailingSeparators(std::wstring& path)
{
    // The root "C:\" keeps its separator.
    while (path.size() > 3 && IsSeparator(path.back())) {
        path.pop_back();
    }
}

// inner is outer or lies inside it (both comparable paths).
bool IsOrInside(const std::wstring& inner, const std::wstring& outer)
{
    if (outer.empty() || inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) {
        return false;
    }
    return inner.size() == outer.size() || IsSeparator(outer.back()) || IsSeparator(inner[outer.size()]);
}

// a is b, or lies inside b, or contains b (both comparable paths).
bool Overlap(const std::wstring& a, const std::wstring& b) { return IsOrInside(a, b) || IsOrInside(b, a); }

std::string Quoted(const std::wstring& text) { return "\"" + WideToUtf8(text) + "\""; }

} // namespace

// A null pointer becomes an empty string here and is reported later by Check, as an empty
// directory or an invalid profile name.
ConfigurationLocation::ConfigurationLocation(const wchar_t* directory, const wchar_t* profile)
    : directory_(directory != nullptr ? directory : L""), profile_(profile != nullptr ? profile : L"")
{
}

std::wstring ConfigurationLocation::JoinPath(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || IsSeparator(directory.back())) {
        return directory + name;
    }
    return directory + L"\\" + name;
}

std::wstring ConfigurationLocation::ProfileDirectory() const { return JoinPath(directory_, profile_); }

std::wstring ConfigurationLocation::ConfigurationDirectory() const
{
    return ProfileDirectory() + kConfigurationExtension;
}

std::string ConfigurationLocation::WhyNotPlainFileName(const std::wstring& name)
{
    if (name.empty()) {
        return "it is empty";
    }
    if (name == L"." || name == L"..") {
        return "it names a directory itself or its parent";
    }
    for (wchar_t c : name) {
        if (c < 0x20) {
            char text[8];
            std::snprintf(text, sizeof(text), "\\x%02x", static_cast<unsigned>(c));
            return std::string("it holds the control character ") + text;
        }
        if (c == L'\\' || c == L'/') {
            return "it holds a separator (" + WideToUtf8(std::wstring(1, c)) + ")";
        }
        if (std::wcschr(L"<>:\"|?*", c) != nullptr) {
            return "it holds the character " + WideToUtf8(std::wstring(1, c)) +
                   ", which Windows refuses in a file name";
        }
    }
    if (name.back() == L'.') {
        return "it ends in a dot";
    }
    if (name.back() == L' ') {
        return "it ends in a space";
    }
    if (const wchar_t* device = ReservedDeviceName(name)) {
        return "it names the device " + WideToUtf8(device);
    }
    return std::string();
}

bool ConfigurationLocation::IsPlainFileName(const std::wstring& name) { return WhyNotPlainFileName(name).empty(); }

bool ConfigurationLocation::NamesDevice(const std::wstring& name) { return ReservedDeviceName(name) != nullptr; }

std::string ConfigurationLocation::WhyNotFullDirectory(const std::wstring& directory)
{
    const bool drive =
        directory.size() >= 2 && directory[1] == L':' &&
        ((directory[0] >= L'A' && directory[0] <= L'Z') || (directory[0] >= L'a' && directory[0] <= L'z'));
    if (drive && (directory.size() == 2 || !IsSeparator(directory[2]))) {
        const std::string letter = WideToUtf8(directory.substr(0, 2));
        return "it is relative to the current directory of drive " + letter + " (a full path begins with " + letter +
               "\\)";
    }
    if (!directory.empty() && IsSeparator(directory[0]) && (directory.size() == 1 || !IsSeparator(directory[1]))) {
        return "it is relative to the root of the current drive (a full path begins with a drive, such as C:\\)";
    }
    return std::string();
}

bool ConfigurationLocation::IsFullPath(const std::wstring& path)
{
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && IsSeparator(path[2]);
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    return drive || unc;
}

ConfigurationLocation::Problem ConfigurationLocation::Examine(const char* role) const
{
    const std::string what = std::string(role) + " location: ";
    Problem problem;
    if (directory_.empty()) {
        problem.code = CU_E_INVALID_ARGUMENT;
        problem.cause = what + "the directory is empty";
        return problem;
    }
    const std::string partial = WhyNotFullDirectory(directory_);
    if (!partial.empty()) {
        problem.code = CU_E_LOCATION_NOT_FULL_PATH;
        problem.cause = what + "the directory " + Quoted(directory_) + " is not a full path: " + partial;
        return problem;
    }
    const std::string name = WhyNotPlainFileName(profile_);
    if (!name.empty()) {
        problem.code = CU_E_INVALID_PROFILE_NAME;
        problem.cause = what + "the profile name " + Quoted(profile_) + " is not one plain file name: " + name;
        return problem;
    }
    // Measured as the longest form that any part of the library builds
    // ({directory}\{profile}.CFG, also after a closing separator).
    const size_t length =
        directory_.size() + 1 + profile_.size() + (sizeof kConfigurationExtension / sizeof(wchar_t) - 1);
    if (length >= kPathCapacity) {
        problem.code = CU_E_LOCATION_TOO_LONG;
        problem.cause = what + WideToUtf8(ConfigurationDirectory()) + " is " + std::to_string(length) +
                        " characters long; it must fit in " + std::to_string(kPathCapacity - 1);
    }
    return problem;
}

ConfigurationLocation::Problem ConfigurationLocation::ExamineApart(const ConfigurationLocation& oldLocation,
                                                                   const ConfigurationLocation& newLocation)
{
    const std::wstring oldPaths[2] = {oldLocation.ProfileDirectory(), oldLocation.ConfigurationDirectory()};
    const std::wstring newPaths[2] = {newLocation.ProfileDirectory(), newLocation.ConfigurationDirectory()};
    Problem problem;
    for (const std::wstring& oldPath : oldPaths) {
        const std::wstring oldComparable = ComparablePath(oldPath);
        for (const std::wstring& newPath : newPaths) {
            const std::wstring newComparable = ComparablePath(newPath);
            if (Overlap(newComparable, oldComparable)) {
                const char* how = newComparable.size() == oldComparable.size()  ? "is"
                                  : newComparable.size() < oldComparable.size() ? "contains"
                                                                                : "lies inside";
                problem.code = CU_E_NEW_LOCATION_IS_OLD;
                problem.cause = "new location: " + WideToUtf8(newPath) + " " + how + " the old configuration's " +
                                WideToUtf8(oldPath);
                return problem;
            }
        }
    }
    return problem;
}

HRESULT ConfigurationLocation::Check(const char* role) const
{
    const Problem problem = Examine(role);
    if (Failed(problem.code)) {
        return TkSSLog_Error_S(kUnit, __LINE__, (problem.cause + ".").c_str(), problem.code);
    }
    return CU_S_OK;
}

HRESULT ConfigurationLocation::CheckApart(const ConfigurationLocation& oldLocation,
                                          const ConfigurationLocation& newLocation)
{
    const Problem problem = ExamineApart(oldLocation, newLocation);
    if (Failed(problem.code)) {
        return TkSSLog_Error_S(kUnit, __LINE__, (problem.cause + ".").c_str(), problem.code);
    }
    return CU_S_OK;
}

bool ConfigurationLocation::IsOrLiesInside(const std::wstring& path, const std::wstring& directory)
{
    return IsOrInside(ComparablePath(path), ComparablePath(directory));
}

std::wstring ConfigurationLocation::ComparablePath(const std::wstring& path)
{
    std::wstring full = FullPath(path);
    DropTrailingSeparators(full);

    // Resolve the longest part that exists; the components after it cannot
    // hold a short name or a link yet and are appended as they are.
    std::wstring existing = full;
    std::vector<std::wstring> rest;
    // Moves components from the end of the path into rest until the remainder exists. With only
    // "C:\" present, "C:\a\b" leaves "b" and then "a" in rest and "C:\" in existing.
    while (!existing.empty() && !Exists(existing)) {
        const size_t slash = existing.find_last_of(L'\\');
        const bool belowRoot = slash == 2 && existing[1] == L':';
        if (slash == std::wstring::npos || (belowRoot && existing.size() == 3)) {
            existing.clear();
            break;
        }
        rest.push_back(existing.substr(slash + 1));
        // Directly below a drive root the separator stays, because "C:" alone means the current
        // directory of that drive and not its root.
        existing.erase(belowRoot ? slash + 1 : slash);
    }
    std::wstring comparable = existing.empty() ? full : ResolvedPath(existing);
    if (!existing.empty()) {
        // The components were collected last first, so walking them in reverse restores their
        // order: "C:\" takes "a" without a further separator, then "\b".
        for (auto component = rest.rbegin(); component != rest.rend(); ++component) {
            if (!comparable.empty() && !IsSeparator(comparable.back())) {
                comparable += L'\\';
            }
            comparable += *component;
        }
    }
    DropTrailingSeparators(comparable);

    if (!comparable.empty()) {
        const int length = static_cast<int>(comparable.size());
        std::vector<wchar_t> upper(comparable.size());
        // The invariant locale keeps the result independent of the user's language settings. If
        // the mapping fails, the path keeps its case.
        if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, comparable.c_str(), length, upper.data(), length) ==
            length) {
            comparable.assign(upper.data(), upper.size());
        }
    }
    return comparable;
}

} // namespace cu
