#include "tools/msiaction/UpgradeProperties.h"

#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <objbase.h>

namespace cu {
namespace msiaction {

namespace {

std::string Named(const wchar_t* property, const std::wstring& value)
{
    return WideToUtf8(property) + "=" + WideToUtf8(value);
}

bool IsBracedGuid(const std::wstring& text)
{
    GUID id{};
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}' &&
           SUCCEEDED(::CLSIDFromString(const_cast<wchar_t*>(text.c_str()), &id));
}

// The path as Windows resolves it ("." and "..", separators), upper case for
// comparing; empty when it does not resolve.
std::wstring ComparablePath(const std::wstring& path)
{
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return std::wstring();
    }
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) {
        return std::wstring();
    }
    full.resize(written);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    return Utf8ToWide(FoldCase(WideToUtf8(full)));
}

// path is directory or lies below it.
bool LiesIn(const std::wstring& path, const std::wstring& directory)
{
    const std::wstring inner = ComparablePath(path);
    const std::wstring outer = ComparablePath(directory);
    if (inner.empty() || outer.empty() || inner.compare(0, outer.size(), outer) != 0) {
        return false;
    }
    return inner.size() == outer.size() || inner[outer.size()] == L'\\' || outer.back() == L'\\';
}

// The report must not land in either configuration: {dir}\{profile} and
// {dir}\{profile}.CFG of the old and of the new location.
bool ReportInConfiguration(const UpgradeActionData& data, std::string& which)
{
    const std::pair<std::wstring, std::wstring> locations[] = {{data.oldDirectory, data.oldProfile},
                                                               {data.newDirectory, data.newProfile}};
    for (const auto& location : locations) {
        for (const wchar_t* suffix : {L"", L".CFG"}) {
            const std::wstring directory = location.first + L"\\" + location.second + suffix;
            if (LiesIn(data.report, directory)) {
                which = WideToUtf8(directory);
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool IsFullPath(const std::wstring& path)
{
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    return drive || unc;
}

PropertyCheck CheckUpgradeProperties(const PropertyReader& property, const std::wstring& library,
                                     UpgradeActionData& data, std::string& problem)
{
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
        if (!path.second->empty() && !IsFullPath(*path.second)) {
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
    data.components = {0};
    if (!components.empty() && !ParseComponents(components, data.components)) {
        problem = Named(kPropertyComponents, components) + ": not a list of component numbers (N,N,...)";
        return PropertyCheck::Refused;
    }
    std::string configuration;
    if (!data.report.empty() && ReportInConfiguration(data, configuration)) {
        problem = Named(kPropertyReport, data.report) + ": lies in the configuration " + configuration;
        return PropertyCheck::Refused;
    }
    if (library.empty()) {
        problem = "the package installs no file with the key " + WideToUtf8(kLibraryFileKey);
        return PropertyCheck::Refused;
    }
    data.library = library;
    return PropertyCheck::Upgrade;
}

} // namespace msiaction
} // namespace cu
