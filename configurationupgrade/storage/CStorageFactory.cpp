/*
 * Builds file paths from a configuration directory and a connector identifier and hands out
 * reference-counted storage objects for them. Both create methods check their pointers, clear the
 * result, convert the directory to UTF-8 and ask a static path helper for the location. They
 * differ in timing: the user area is loaded before it is returned, while the folder map just
 * receives its directory. The factory has no data members, so it remembers nothing between calls.
 */
#include "configurationupgrade/storage/CStorageFactory.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CFolderDataStorageMap.h"
#include "configurationupgrade/storage/CUserDataStorage2.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "CStorageFactory";
constexpr const char* kUserAreaFileName = "userarea.cfg";
constexpr const char* kCompatibilityExtension = "cfg";

} // namespace

CStorageFactory::~CStorageFactory() = default;

bool CStorageFactory::UserAreaPath(const std::string& directory, const GUID& identifier, bool compatibility,
                                   std::string& path)
{
    const std::string identifierText = IdentifierText(identifier);
    if (compatibility) {
        return MakeStoragePath(directory, ConnectorFileHashText(identifierText), kCompatibilityExtension, path);
    }
    std::string connectorDirectory;
    // The first call must succeed before the second, because its output is the directory the
    // second one extends; the && stops at the first path that cannot be built.
    return MakeStoragePath(directory, IdentifierHexDigits(identifierText), "", connectorDirectory) &&
           MakeStoragePath(connectorDirectory, kUserAreaFileName, "", path);
}

bool CStorageFactory::FolderMapDirectory(const std::string& directory, const GUID& identifier, std::string& path)
{
    return MakeStoragePath(directory, IdentifierHexDigits(IdentifierText(identifier)), "", path);
}

HRESULT CStorageFactory::CreateUserDataStorage(const wchar_t* directory, const GUID* identifier, bool compatibility,
                                               IUserDataStorage2** out, bool readOnly)
{
    if (directory == nullptr || identifier == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    CUserDataStorage2* storage = nullptr;
    try {
        storage = new CUserDataStorage2();
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    // Referenced at once, so that every failure path below releases it.
    storage->AddRef();
    HRESULT hr = S_OK;
    try {
        const std::string directoryText = WideToUtf8(directory);
        std::string path;
        if (!UserAreaPath(directoryText, *identifier, compatibility, path)) {
            hr = TkSSLog_Error_S(kUnit, __LINE__, directoryText.c_str(), CU_E_INVALID_ARGUMENT);
        } else {
            // Load gets the same compatibility flag that chose the path, so that file name and
            // file format stay matched.
            hr = storage->Load(path.c_str(), compatibility, readOnly);
        }
    } catch (const std::bad_alloc&) {
        hr = CU_E_OUT_OF_MEMORY;
    }
    if (Failed(hr)) {
        // Gives back the reference taken above. *out is still null here, so a caller that sees a
        // failure has nothing to release.
        storage->Release();
        return hr;
    }
    *out = storage->UserFace2();
    return S_OK;
}

HRESULT CStorageFactory::CreateFolderDataStorageMap(const wchar_t* directory, const GUID* identifier,
                                                    IFolderDataStorageMap** out)
{
    if (directory == nullptr || identifier == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    try {
        const std::string directoryText = WideToUtf8(directory);
        std::string mapDirectory;
        if (!FolderMapDirectory(directoryText, *identifier, mapDirectory)) {
            return TkSSLog_Error_S(kUnit, __LINE__, directoryText.c_str(), CU_E_INVALID_ARGUMENT);
        }
        // The count starts at 0, so AddRef turns the new map into one reference owned by the
        // caller. If construction throws bad_alloc, *out is still null.
        CFolderDataStorageMap* map = new CFolderDataStorageMap(mapDirectory);
        map->AddRef();
        *out = map;
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return S_OK;
}

} // namespace cu
