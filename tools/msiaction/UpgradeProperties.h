// The public properties through which a package asks for a configuration
// upgrade, and their checks, made by the immediate action before anything is
// installed: what it refuses never reaches the deferred action.
//
//   CU_PRODUCT        the product's identifier, braced (required)
//   CU_OLD_DIRECTORY  the old configuration's directory, a full path (empty:
//                     there is nothing to upgrade, and the actions do nothing)
//   CU_OLD_PROFILE    the old configuration's profile name (required)
//   CU_NEW_DIRECTORY  the new configuration's directory, a full path (required)
//   CU_NEW_PROFILE    the new configuration's profile name (required)
//   CU_LANGUAGE       Windows language identifier, 1 to 65535 (default 1033)
//   CU_COMPONENTS     component identifiers, "N,N,..." (default 0)
//   CU_REPORT         a full path for the JSON report of the run (optional);
//                     never inside the old or the new configuration, nor
//                     over a file that is not a report (as cvupgrade --report)
//
// The profile names and the locations themselves are checked by the library
// (it refuses with its own codes); these checks are the host's, as cvupgrade
// makes them, with full paths required because the actions run in another
// process than the one whose working directory a relative path would name.
#pragma once

#include "tools/msiaction/UpgradeActionData.h"

#include <functional>
#include <string>

namespace cu {
namespace msiaction {

constexpr wchar_t kPropertyProduct[] = L"CU_PRODUCT";
constexpr wchar_t kPropertyOldDirectory[] = L"CU_OLD_DIRECTORY";
constexpr wchar_t kPropertyOldProfile[] = L"CU_OLD_PROFILE";
constexpr wchar_t kPropertyNewDirectory[] = L"CU_NEW_DIRECTORY";
constexpr wchar_t kPropertyNewProfile[] = L"CU_NEW_PROFILE";
constexpr wchar_t kPropertyLanguage[] = L"CU_LANGUAGE";
constexpr wchar_t kPropertyComponents[] = L"CU_COMPONENTS";
constexpr wchar_t kPropertyReport[] = L"CU_REPORT";

// The File table key of the installed configurationupgrade.dll: the deferred
// action loads the file that the package installs under this key, never a
// path given from outside.
constexpr wchar_t kLibraryFileKey[] = L"configurationupgrade.dll";

enum class PropertyCheck {
    Upgrade,          // data holds the upgrade
    NothingToUpgrade, // no old configuration was named
    Refused,          // problem says which property and why
};

typedef std::function<std::wstring(const wchar_t* name)> PropertyReader;

// Reads and checks the properties; library is the installed DLL's path
// (empty when the package installs none under kLibraryFileKey).
PropertyCheck CheckUpgradeProperties(const PropertyReader& property, const std::wstring& library,
                                     UpgradeActionData& data, std::string& problem);

} // namespace msiaction
} // namespace cu
