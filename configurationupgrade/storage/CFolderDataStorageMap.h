// The folder areas of one connector directory: hands out the folder storage
// of a folder number, keeping one storage per folder number for the map's
// lifetime, and carries a folder area file over from the older directory
// layout the first time it is missing.
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"

#include <wrl/client.h>

#include <map>
#include <string>

namespace cu {

class CFolderDataStorage;
class OldConnectorIdentityTable;

class CFolderDataStorageMap : public IFolderDataStorageMap {
public:
    // mapDirectory (UTF-8) holds the folder area files. The older layout is
    // found through the process-wide old connector identity table.
    explicit CFolderDataStorageMap(std::string mapDirectory);
    // The same with another identity table (which must outlive the map).
    CFolderDataStorageMap(std::string mapDirectory, const OldConnectorIdentityTable& identities);
    CFolderDataStorageMap(const CFolderDataStorageMap&) = delete;
    CFolderDataStorageMap& operator=(const CFolderDataStorageMap&) = delete;

    // IUnknown: IUnknown, IID_IFolderDataStorageMap and IID_IFolderDataStorageMapAlt.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // The storage of mapDirectory\fldarea_{folderNumber}.cfg (created when it
    // exists neither here nor in the older layout), with a reference for the
    // caller; CU_HR_E_INVALIDARG when it cannot be loaded, CU_HR_E_OUTOFMEMORY when no storage
    // can be made.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetFolderStorage(uint32_t folderNumber, IDataStorage2** storage) override;

    virtual ~CFolderDataStorageMap();

    const std::string& MapDirectory() const { return mapDirectory_; }
    // The file of folder folderNumber (UTF-8).
    std::string FolderAreaPath(uint32_t folderNumber) const;

private:
    // Copies the folder area file of the older layout to path when one exists;
    // a failed copy is not reported (the folder then starts empty).
    void CarryOverOlderFolderArea(uint32_t folderNumber, const std::string& path) const;

    LONG refCount_ = 0;
    std::map<uint32_t, Microsoft::WRL::ComPtr<CFolderDataStorage>> cache_;
    std::string mapDirectory_;
    const OldConnectorIdentityTable& identities_;
};

} // namespace cu
