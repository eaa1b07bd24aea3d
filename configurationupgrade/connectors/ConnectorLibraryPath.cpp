#include "configurationupgrade/connectors/ConnectorLibraryPath.h"

#include <windows.h>

#include <new>

namespace cu {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A component made of dots and spaces only, other than ".": the platform
// strips trailing dots and spaces, so such a name may act as "." or "..".
bool IsDotsAndSpaces(const std::wstring& component)
{
    if (component.empty() || component == L".") {
        return false;
    }
    return component.find_first_not_of(L". ") == std::wstring::npos;
}

// Walks the components: false when one climbs above the start or is made of
// dots and spaces, or when nothing but directories is named.
bool StaysBelowStart(const std::wstring& name)
{
    long depth = 0;
    size_t start = 0;
    bool lastIsFile = false;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) {
            ++end;
        }
        const std::wstring component = name.substr(start, end - start);
        lastIsFile = false;
        if (component == L"..") {
            if (--depth < 0) {
                return false;
            }
        } else if (IsDotsAndSpaces(component)) {
            return false;
        } else if (!component.empty() && component != L".") {
            ++depth;
            lastIsFile = true;
        }
        start = end + 1;
    }
    return lastIsFile;
}

// The platform's normalised full form of path; empty when it has none.
std::wstring FullPath(const std::wstring& path)
{
    DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return std::wstring();
    }
    std::wstring full(needed, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (written == 0 || written >= needed) {
        return std::wstring();
    }
    full.resize(written);
    return full;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() &&
           ::CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

bool ResolveConnectorLibraryPath(const std::wstring& productDirectory, const std::wstring& libraryName,
                                 std::wstring& path)
{
    try {
        if (productDirectory.empty() || libraryName.empty()) {
            return false;
        }
        // Rooted or UNC names start with a separator; drive-qualified names,
        // devices and alternate streams carry a colon.
        if (IsSeparator(libraryName[0]) || libraryName.find(L':') != std::wstring::npos) {
            return false;
        }
        if (!StaysBelowStart(libraryName)) {
            return false;
        }
        std::wstring base = FullPath(productDirectory);
        if (base.empty()) {
            return false;
        }
        if (!IsSeparator(base.back())) {
            base += L'\\';
        }
        const std::wstring full = FullPath(base + libraryName);
        // After normalisation the library must still lie below the directory.
        if (full.size() <= base.size() || !StartsWithNoCase(full, base)) {
            return false;
        }
        path = full;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace cu
