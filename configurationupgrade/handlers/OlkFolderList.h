// The Outlook connector's list of the Outlook folders it synchronises for one
// data type: the folders in insertion order, and a lookup by folder
// identifier of the folders read from a stream.
//
// The list of data type T is the stream "FoldersSection_T_0" in the root of
// the compound file that holds the connector's settings storage: the count of
// records (32-bit little-endian), then the records (OlkFolder.h).
#pragma once

#include "configurationupgrade/handlers/OlkFolder.h"
#include "configurationupgrade/storage/StorageInterfaces.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cu {

class OlkFolderList {
public:
    OlkFolderList() = default;
    OlkFolderList(const OlkFolderList&) = delete;
    OlkFolderList& operator=(const OlkFolderList&) = delete;

    // Appends a new folder (not entered in the lookup); the list keeps it.
    // CU_HR_E_INVALIDARG for a null out-pointer, CU_HR_E_FAIL when it cannot be made.
    [[nodiscard]] HRESULT CreateFolder(OlkFolder** folder);
    int32_t GetCount() const { return static_cast<int32_t>(folders_.size()); }
    // The folder at index (the list's own); CU_HR_E_INVALIDARG for a null out-pointer
    // or an index outside 0..count-1.
    [[nodiscard]] HRESULT GetFolder(int32_t index, OlkFolder** folder) const;
    // The folder read with this identifier (the first one when a stream held
    // several); CU_HR_E_FAIL when there is none (out untouched).
    [[nodiscard]] HRESULT FindFolder(uint32_t folderId, OlkFolder** folder) const;

    // "FoldersSection_%d_0" of a data type.
    static std::wstring StreamName(uint32_t dataType);

    // The list of dataType from the storage's compound file. Without a
    // compound file root the list is empty (0); a missing stream is created
    // empty. CU_STG_E_DOCFILECORRUPT when the stream ends inside a record, or the failure
    // of opening a stream that exists: the stream is then left as it is and
    // no list is answered.
    [[nodiscard]] static HRESULT Load(IDataStorage2* storage, uint32_t dataType, std::unique_ptr<OlkFolderList>& list);
    // Replaces the stream of dataType with the count and every folder in
    // order. Answers the failure of the root, of the stream's creation or of
    // the write.
    [[nodiscard]] HRESULT Save(IDataStorage2* storage, uint32_t dataType) const;

private:
    [[nodiscard]] HRESULT Read(IStream* stream);

    std::vector<std::unique_ptr<OlkFolder>> folders_;
    std::map<uint32_t, OlkFolder*> byId_;
};

} // namespace cu
