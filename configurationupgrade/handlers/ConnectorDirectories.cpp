#include "configurationupgrade/handlers/ConnectorDirectories.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/ImplConnectorUpgradeInfo.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"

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

ConnectorChanges::ConnectorChanges(IConnectorUpgradeInfo* info, const std::wstring& targetDirectory)
    : changes_(NewLocationChangesOf(info))
{
    if (changes_ == nullptr) {
        own_.reset(new CNewLocationChanges(targetDirectory, nullptr));
        changes_ = own_.get();
    }
}

HRESULT MakeConnectorDirectory(INewLocationChanges& changes, const std::wstring& path, const char* unit)
{
    const HRESULT hr = changes.MakeDirectory(path);
    if (Succeeded(hr) || hr == CU_E_LINK_IN_NEW_LOCATION) {
        return hr;
    }
    if (hr == ResultFromWin32(ERROR_PATH_NOT_FOUND)) {
        return TkSSLog_Error_S(unit, __LINE__, WideToUtf8(path).c_str(), CU_E_CONNECTOR_DIRECTORY);
    }
    const std::string text = WideToUtf8(path) + " cannot be made; the connector's files there are not carried";
    TkSSLog_Error_S(unit, __LINE__, text.c_str(), hr);
    NoteUpgradeWarning(text);
    return S_FALSE;
}

} // namespace cu
