/*
 * Keeps the Outlook folders of one data type and moves the whole list between memory and one
 * stream of a compound file. Load fills a separate list through Read and hands it over only when
 * every record was read; Save composes all records through OlkFolder and then replaces the stream.
 * The vector owns the folders, while the lookup holds plain pointers to them, so a folder must not
 * leave the vector while the lookup still names it.
 */
#include "configurationupgrade/handlers/OlkFolderList.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/StorageStreams.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ResultMacros.h"

#include <wrl/client.h>

#include <cstdio>
#include <new>

namespace cu {

namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* kUnit = "OlkFolderList";

} // namespace

HRESULT OlkFolderList::CreateFolder(OlkFolder** folder)
{
    if (folder == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    try {
        folders_.emplace_back(new OlkFolder());
    } catch (const std::bad_alloc&) {
        return CU_HR_E_FAIL;
    }
    *folder = folders_.back().get();
    return CU_S_OK;
}

HRESULT OlkFolderList::GetFolder(int32_t index, OlkFolder** folder) const
{
    // With three folders the indexes 0 to 2 are accepted. The folder handed out still belongs to
    // the list and ends with it.
    if (folder == nullptr || index < 0 || index >= GetCount()) {
        return CU_HR_E_INVALIDARG;
    }
    *folder = folders_[static_cast<size_t>(index)].get();
    return CU_S_OK;
}

HRESULT OlkFolderList::FindFolder(uint32_t folderId, OlkFolder** folder) const
{
    if (folder == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    // Only Read fills the lookup, so a folder added through CreateFolder, or one whose identifier
    // was changed later, is not found under its new identifier.
    const auto found = byId_.find(folderId);
    if (found == byId_.end()) {
        return CU_HR_E_FAIL;
    }
    *folder = found->second;
    return CU_S_OK;
}

std::wstring OlkFolderList::StreamName(uint32_t dataType)
{
    wchar_t name[64] = {};
    // Data type 4, for instance, gives "FoldersSection_4_0"; the last number is fixed at 0.
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"FoldersSection_%d_%d", static_cast<int>(dataType), 0);
    return name;
}

HRESULT OlkFolderList::Read(IStream* stream)
{
    uint8_t field[4];
    ULONG read = 0;
    // An empty stream (a list never saved) holds no folder.
    if (Failed(stream->Read(field, sizeof(field), &read)) || read == 0) {
        return CU_S_OK;
    }
    // One to three bytes are not a whole count, so this is damage and not an empty list.
    if (read != sizeof(field)) {
        return CU_STG_E_DOCFILECORRUPT;
    }
    const uint32_t count = LoadU32(field);
    // Each record is read before the next one is made, so that a damaged
    // count ends at the end of the stream.
    for (uint32_t i = 0; i < count; ++i) {
        OlkFolder* folder = nullptr;
        HRESULT hr = CreateFolder(&folder);
        if (Succeeded(hr)) {
            hr = folder->Load(stream);
        }
        if (Failed(hr)) {
            return hr;
        }
        try {
            // The pointer stays valid when the vector grows, since only the owning pointers move
            // and not the folders. A second record with the same identifier stays in the vector,
            // but the lookup keeps the first. The cast makes an identifier of -1 the key
            // 4294967295.
            byId_.emplace(static_cast<uint32_t>(folder->GetFolderId()), folder);
        } catch (const std::bad_alloc&) {
            return CU_HR_E_OUTOFMEMORY;
        }
    }
    return CU_S_OK;
}

HRESULT OlkFolderList::Load(IDataStorage2* storage, uint32_t dataType, std::unique_ptr<OlkFolderList>& list)
{
    // Cleared before anything can fail, so a caller never sees an earlier list beside an error.
    list.reset();
    if (storage == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    std::unique_ptr<OlkFolderList> loaded(new (std::nothrow) OlkFolderList());
    if (!loaded) {
        return CU_HR_E_OUTOFMEMORY;
    }
    ComPtr<IStorage> root;
    // A failure to get the root is treated like a storage that has none: the answer is an empty
    // list with success.
    if (Failed(storage->GetStorage(root.GetAddressOf())) || !root) {
        list.swap(loaded);
        return CU_S_OK;
    }
    const std::wstring name = StreamName(dataType);
    ComPtr<IStream> stream;
    HRESULT hr = root->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.GetAddressOf());
    // Only a stream that is not there is made (empty); one that exists but
    // cannot be opened is never replaced.
    if (hr == STG_E_FILENOTFOUND) {
        // The new stream has no bytes, not even a count, and Read takes that as a list without
        // folders.
        hr = root->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                                stream.ReleaseAndGetAddressOf());
    }
    CU_RETURN_IF_FAILED_MSG(hr, "folder list stream not opened");
    // On failure the partly filled list is freed on return, and list stays null.
    CU_RETURN_IF_FAILED_MSG(loaded->Read(stream.Get()), "folder list stream damaged");
    list.swap(loaded);
    return CU_S_OK;
}

HRESULT OlkFolderList::Save(IDataStorage2* storage, uint32_t dataType) const
{
    if (storage == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    // The whole stream is composed first and written at once.
    std::string bytes;
    try {
        uint8_t field[4];
        // The count must precede the records, because Read takes the number of records from the
        // first four bytes.
        StoreU32(field, static_cast<uint32_t>(folders_.size()));
        bytes.append(reinterpret_cast<const char*>(field), sizeof(field));
        for (const std::unique_ptr<OlkFolder>& folder : folders_) {
            folder->AppendRecord(bytes);
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    ComPtr<IStorage> root;
    HRESULT hr = storage->GetStorage(root.GetAddressOf());
    if (Failed(hr) || !root) {
        return TkSSLog_Error_S(kUnit, __LINE__, "no compound file for the folder list", Failed(hr) ? hr : CU_HR_E_FAIL);
    }
    ComPtr<IStream> stream;
    // The create flag discards an existing stream of this name, so it comes after composing the
    // bytes and getting the root: a failure in either leaves the old list in place.
    CU_RETURN_IF_FAILED_MSG(root->CreateStream(StreamName(dataType).c_str(),
                                               STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                                               stream.GetAddressOf()),
                            "folder list stream not created");
    CU_RETURN_IF_FAILED_MSG(WriteStreamBytes(stream.Get(), bytes.data(), bytes.size()),
                            "folder list stream not written");
    // The result of the commit is the result of the save, so a failure here reaches the caller as
    // well.
    return stream->Commit(STGC_DEFAULT);
}

} // namespace cu
