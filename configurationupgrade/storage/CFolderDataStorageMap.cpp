/*
 * Hands out folder storages by number and remembers each one that loaded, so a later request for
 * the same number gets the same object. GetFolderStorage builds the file path, lets
 * CarryOverOlderFolderArea fetch an older copy when the file is missing, then answers from the
 * cache or loads a new storage. The carry-over has to come before the load, which creates a
 * missing file. The cache holds its own reference to each storage, and the caller gets another.
 */
#include "configurationupgrade/storage/CFolderDataStorageMap.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/OldConnectorIdentityTable.h"
#include "configurationupgrade/storage/CFolderDataStorage.h"
#include "configurationupgrade/storage/ComObjectHelpers.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "CFolderDataStorageMap";

// Folder 7 gives fldarea_7.cfg. The older directories use the same name, so the carry-over
// searches with it too.
std::string FolderAreaFileName(uint32_t folderNumber)
{
    return "fldarea_" + std::to_string(folderNumber) + ".cfg";
}

// False for a directory as well as for a path whose attributes cannot be read.
bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

CFolderDataStorageMap::CFolderDataStorageMap(std::string mapDirectory)
    : CFolderDataStorageMap(std::move(mapDirectory), OldConnectorIdentityTable::Instance())
{
}

CFolderDataStorageMap::CFolderDataStorageMap(std::string mapDirectory, const OldConnectorIdentityTable& identities)
    : mapDirectory_(std::move(mapDirectory)), identities_(identities)
{
}

// Destroying the cache releases its reference to every storage.
CFolderDataStorageMap::~CFolderDataStorageMap() = default;

HRESULT STDMETHODCALLTYPE CFolderDataStorageMap::QueryInterface(REFIID iid, void** out)
{
    if (out != nullptr && (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFolderDataStorageMap) ||
                           IsEqualIID(iid, IID_IFolderDataStorageMapAlt))) {
        return AnswerInterface(static_cast<IFolderDataStorageMap*>(this), out);
    }
    return RefuseInterface(out);
}

ULONG STDMETHODCALLTYPE CFolderDataStorageMap::AddRef() { return AddReference(refCount_); }

// At 0 the map is destroyed, and with it the cache's references.
ULONG STDMETHODCALLTYPE CFolderDataStorageMap::Release() { return ReleaseReference(refCount_, this); }

std::string CFolderDataStorageMap::FolderAreaPath(uint32_t folderNumber) const
{
    std::string path;
    // The empty text is the failure answer; GetFolderStorage turns it into CU_HR_E_INVALIDARG.
    if (!MakeStoragePath(mapDirectory_, FolderAreaFileName(folderNumber), "", path)) {
        return std::string();
    }
    return path;
}

void CFolderDataStorageMap::CarryOverOlderFolderArea(uint32_t folderNumber, const std::string& path) const
{
    // The older layout kept the file in a sibling directory named after an
    // older connector that the map directory's connector replaces.
    std::string directory = mapDirectory_;
    while (!directory.empty() && IsPathSeparator(directory.back())) {
        directory.pop_back();
    }
    const std::string connectorKey = FileNameOf(directory);
    const std::string base = DirectoryOf(directory);
    if (connectorKey.empty()) {
        return;
    }
    std::wstring candidate;
    // The first group in kGroupOrder whose older file really exists wins. A group that names an
    // older connector without such a file does not end the search.
    for (int group : OldConnectorIdentityTable::kGroupOrder) {
        std::string olderId;
        if (!identities_.Lookup(group, connectorKey, olderId)) {
            continue;
        }
        const std::wstring file = Utf8ToWide(base + olderId + "\\" + FolderAreaFileName(folderNumber));
        if (IsFile(file)) {
            candidate = file;
            break;
        }
    }
    if (candidate.empty()) {
        return;
    }
    // The copy needs the map directory, which the load below would create
    // anyway (one level).
    const std::wstring wideDirectory = Utf8ToWide(directory);
    if (::GetFileAttributesW(wideDirectory.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ::CreateDirectoryW(wideDirectory.c_str(), nullptr);
    }
    // TRUE makes the copy fail rather than overwrite a file already at path. The older file stays
    // where it was, and a failure is only logged.
    if (!::CopyFileW(candidate.c_str(), Utf8ToWide(path).c_str(), TRUE)) {
        TkSSLog_Error_S(kUnit, __LINE__, path.c_str(), ResultFromWin32(static_cast<long>(::GetLastError())));
    }
}

HRESULT STDMETHODCALLTYPE CFolderDataStorageMap::GetFolderStorage(uint32_t folderNumber, IDataStorage2** storage)
{
    if (storage == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    *storage = nullptr;
    try {
        const std::string path = FolderAreaPath(folderNumber);
        if (path.empty()) {
            return TkSSLog_Error_S(kUnit, __LINE__, mapDirectory_.c_str(), CU_HR_E_INVALIDARG);
        }
        if (!IsFile(Utf8ToWide(path))) {
            CarryOverOlderFolderArea(folderNumber, path);
        }
        const auto cached = cache_.find(folderNumber);
        if (cached != cache_.end()) {
            if (!cached->second) {
                return CU_HR_E_INVALIDARG;
            }
            cached->second->AddRef();
            *storage = cached->second->FolderFace();
            return S_OK;
        }
        // Holds the first reference; a failed load below destroys the storage.
        Microsoft::WRL::ComPtr<CFolderDataStorage> created(new (std::nothrow) CFolderDataStorage());
        if (!created) {
            return CU_HR_E_OUTOFMEMORY;
        }
        const HRESULT hr = created->Load(path.c_str(), false, false);
        // The load's own code is replaced by CU_HR_E_INVALIDARG. Nothing is cached, so the next
        // call for this number tries again.
        if (Failed(hr)) {
            return TkSSLog_Error_S(kUnit, __LINE__, path.c_str(), CU_HR_E_INVALIDARG);
        }
        // Caching comes before Detach: should emplace throw, created still owns the storage and
        // releases it. The cache's copy raises the count from 1 to 2, and Detach passes created's
        // reference to the caller without lowering it.
        cache_.emplace(folderNumber, created);
        *storage = created.Detach()->FolderFace();
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace cu
