/*
 * Builds two directories from a directory and a profile name, decides whether they can be used,
 * and decides whether two locations touch each other. Check looks at the strings alone, while
 * ComparablePath asks the file system, so its answer depends on what exists at that moment.
 * CheckApart brings the directories of both locations into comparable form and tests them in pairs
 * for overlap. The constructor accepts whatever it is given and CheckApart does not call Check, so
 * a caller has to run Check on a location before relying on it.
 */
#include "configurationupgrade/support/ConfigurationLocation.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cwchar>
#include <vector>

namespace cu {

namespace {

constexpr char kUnit[] = "ConfigurationLocation";
constexpr size_t kPathCapacity = MAX_PATH;
constexpr wchar_t kConfigurationExtension[] = L".CFG";

// Names Windows keeps for devices, with or without an extension.
constexpr const wchar_t* kDeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM1", L"COM2", L"COM3", L"COM4", L"COM5",
    L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1",   L"LPT2",    L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7",
    L"LPT8", L"LPT9",
};

// Tests only the part before the first dot, ignoring case, so "nul.tar.gz" is looked up as "nul".
// Spaces left at the end of that part are removed first, since they do not make a different name.
bool IsReservedDeviceName(const std::wstring& name)
{
    // "CON", "con.txt" and "CON .CFG" all name the console device.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    for (const wchar_t* device : kDeviceNames) {
        if (::CompareStringOrdinal(stem.c_str(), -1, device, -1, TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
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

// a is b, or lies inside b, or contains b (both comparable paths).
bool Overlap(const std::wstring& a, const std::wstring& b)
{
    const std::wstring& shorter = a.size() <= b.size() ? a : b;
    const std::wstring& longer = a.size() <= b.size() ? b : a;
    if (shorter.empty()) {
        return false;
    }
    if (longer.compare(0, shorter.size(), shorter) != 0) {
        return false;
    }
    // A common prefix counts only when it ends at a component boundary. "C:\A" and "C:\A\B"
    // overlap because a separator follows, "C:\A\P" and "C:\A\P.CFG" do not because a dot follows,
    // and the root "C:\" brings its own separator.
    return longer.size() == shorter.size() || IsSeparator(shorter.back()) || IsSeparator(longer[shorter.size()]);
}

} // namespace

// A null pointer becomes an empty string here and is reported later by Check, as an empty
// directory or an invalid profile name.
ConfigurationLocation::ConfigurationLocation(const wchar_t* directory, const wchar_t* profile)
    : directory_(directory != nullptr ? directory : L""), profile_(profile != nullptr ? profile : L"")
{
}

// A directory that already ends in a separator gives a doubled one, such as "C:\D\\P". It counts
// towards the length in Check, and ComparablePath collapses it.
std::wstring ConfigurationLocation::ProfileDirectory() const { return directory_ + L"\\" + profile_; }

std::wstring ConfigurationLocation::ConfigurationDirectory() const
{
    return ProfileDirectory() + kConfigurationExtension;
}

bool ConfigurationLocation::IsPlainFileName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") {
        return false;
    }
    // Windows drops a trailing dot or space when it opens a path, so "P." would reach the same
    // directory as "P" under a different spelling.
    if (name.back() == L'.' || name.back() == L' ') {
        return false;
    }
    for (wchar_t c : name) {
        if (c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr) {
            return false;
        }
    }
    return !IsReservedDeviceName(name);
}

HRESULT ConfigurationLocation::Check(const char* role) const
{
    const std::string what = std::string(role) + " location: ";
    if (directory_.empty()) {
        return TkSSLog_Error_S(kUnit, __LINE__, (what + "the directory is empty.").c_str(), CU_E_INVALID_ARGUMENT);
    }
    if (!IsPlainFileName(profile_)) {
        return TkSSLog_Error_S(kUnit, __LINE__,
                               (what + "the profile name \"" + WideToUtf8(profile_) +
                                "\" is not one plain file name.").c_str(),
                               CU_E_INVALID_PROFILE_NAME);
    }
    // A size of 260 is refused because the terminator needs the last place. The profile directory
    // is four characters shorter, so it fits whenever this one does.
    if (ConfigurationDirectory().size() >= kPathCapacity) {
        return TkSSLog_Error_S(kUnit, __LINE__,
                               (what + WideToUtf8(ConfigurationDirectory()) + " is longer than 259 characters.")
                                   .c_str(),
                               CU_E_LOCATION_TOO_LONG);
    }
    return CU_S_OK;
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

// Tests all four pairs, because the two directories of one location are siblings and an overlap
// with one says nothing about the other. The first overlap found ends the check.
HRESULT ConfigurationLocation::CheckApart(const ConfigurationLocation& oldLocation,
                                          const ConfigurationLocation& newLocation)
{
    const std::wstring oldPaths[2] = {oldLocation.ProfileDirectory(), oldLocation.ConfigurationDirectory()};
    const std::wstring newPaths[2] = {newLocation.ProfileDirectory(), newLocation.ConfigurationDirectory()};
    for (const std::wstring& oldPath : oldPaths) {
        const std::wstring oldComparable = ComparablePath(oldPath);
        for (const std::wstring& newPath : newPaths) {
            if (Overlap(ComparablePath(newPath), oldComparable)) {
                return TkSSLog_Error_S(kUnit, __LINE__,
                                       ("new location " + WideToUtf8(newPath) + " overlaps the old " +
                                        WideToUtf8(oldPath) + ".").c_str(),
                                       CU_E_NEW_LOCATION_IS_OLD);
            }
        }
    }
    return CU_S_OK;
}

} // namespace cu
