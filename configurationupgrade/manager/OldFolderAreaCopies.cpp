/*
 * Hands out folder storage maps that work on a temporary copy of the old configuration's folder
 * area files. A request makes the temporary directory if there is none yet, copies the connector's
 * directory and those of the older connectors that the identity table gives for it, then builds
 * the map over the copy. The temporary path and the set of names already copied last from one
 * request to the next, so later maps see what earlier ones wrote.
 */
#include "configurationupgrade/manager/OldFolderAreaCopies.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/OldConnectorIdentityTable.h"
#include "configurationupgrade/manager/FolderAreaFiles.h"
#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/storage/CFolderDataStorageMap.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/FileUtilities.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "OldFolderAreaCopies";

// Directory names come from identifiers: only letters and digits may reach a path.
bool IsConnectorDirectoryName(const std::string& name)
{
    // An empty name would make the paths end at the configuration directory and the temporary root
    // themselves.
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const bool alphaNumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphaNumeric) {
            return false;
        }
    }
    return true;
}

HRESULT LastError() { return ResultFromWin32(static_cast<long>(::GetLastError())); }

} // namespace

OldFolderAreaCopies::OldFolderAreaCopies(std::wstring oldConfigDir)
    : OldFolderAreaCopies(std::move(oldConfigDir), OldConnectorIdentityTable::Instance())
{
}

OldFolderAreaCopies::OldFolderAreaCopies(std::wstring oldConfigDir, const OldConnectorIdentityTable& identities)
    : oldConfigDir_(std::move(oldConfigDir)), identities_(identities)
{
}

OldFolderAreaCopies::~OldFolderAreaCopies()
{
    RemoveTemporaryDirectory(root_);
}

HRESULT OldFolderAreaCopies::EnsureWorkingDirectory()
{
    if (!root_.empty()) {
        return CU_S_OK;
    }
    if (!MakeTemporaryDirectory(root_)) {
        // A path left here after a failure would pass for a finished directory at the next call;
        // cleared, it lets that call try again.
        root_.clear();
        return TkSSLog_Error_S(kUnit, __LINE__, "No temporary directory for the old folder areas.", LastError());
    }
    return CU_S_OK;
}

HRESULT OldFolderAreaCopies::CopyConnectorDirectory(const std::string& name)
{
    // A second copy would overwrite, through the FALSE given to CopyFileW, what maps have written
    // to the working files since the first.
    if (copied_.count(name) != 0) {
        return CU_S_OK;
    }
    const std::wstring wideName = Utf8ToWide(name);
    const std::wstring source = oldConfigDir_ + L"\\" + wideName;
    const std::wstring target = root_ + L"\\" + wideName;
    // The old configuration is not read through a link.
    const std::vector<std::wstring> files =
        IsOldEntryLinkChecked(oldConfigDir_, source) ? std::vector<std::wstring>() : ListFolderAreaFiles(source);
    // A connector without folder area files gets no directory here; a directory that exists
    // already is accepted.
    if (!files.empty() && !::CreateDirectoryW(target.c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(target).c_str(), LastError());
    }
    for (const std::wstring& file : files) {
        // MAX_PATH counts the terminating null, so a path of 259 characters is still tried and one
        // of 260 is refused.
        const std::wstring from = source + L"\\" + file;
        const std::wstring to = target + L"\\" + file;
        // A file that cannot be copied (locked, path too long) is logged and
        // left out: the map then starts that folder empty, and every other
        // folder still carries over.
        if (from.size() >= MAX_PATH || to.size() >= MAX_PATH) {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(from).c_str(), CU_HR_E_INVALIDARG);
        } else if (IsOldEntryLinkChecked(source, from)) {
            // Logged and noted as a warning; the folder starts empty.
        } else if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(from).c_str(), LastError());
        }
    }
    // Noted even when files were left out or there were none, so they are not tried again. A
    // directory that could not be made returns earlier and is tried at the next request.
    copied_.insert(name);
    return CU_S_OK;
}

HRESULT OldFolderAreaCopies::OpenFolderStorageMap(const GUID* connectorId, IFolderDataStorageMap** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    try {
        HRESULT hr = EnsureWorkingDirectory();
        if (Failed(hr)) {
            return hr;
        }
        const std::string name = IdentifierHexDigits(IdentifierText(*connectorId));
        hr = CopyConnectorDirectory(name);
        // The directories of the older connectors that the map falls back to.
        for (int group : OldConnectorIdentityTable::kGroupOrder) {
            // The result is tested first, so one failure ends the copying. An older name given by
            // several groups is copied once, because of copied_.
            std::string olderName;
            if (Succeeded(hr) && identities_.Lookup(group, name, olderName) && IsConnectorDirectoryName(olderName)) {
                hr = CopyConnectorDirectory(olderName);
            }
        }
        if (Failed(hr)) {
            return hr;
        }
        std::string mapDirectory;
        if (!MakeStoragePath(WideToUtf8(root_), name, "", mapDirectory)) {
            return TkSSLog_Error_S(kUnit, __LINE__, name.c_str(), CU_HR_E_INVALIDARG);
        }
        CFolderDataStorageMap* map = new (std::nothrow) CFolderDataStorageMap(std::move(mapDirectory), identities_);
        if (map == nullptr) {
            return CU_E_OUT_OF_MEMORY;
        }
        // This reference is the caller's to release. Until here *out is null, so a failure after
        // the argument check hands out no map.
        map->AddRef();
        *out = map;
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

} // namespace cu
