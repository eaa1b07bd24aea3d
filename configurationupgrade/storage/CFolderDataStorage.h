// The folder area of one synchronised folder (IFolderDataStorage), created by
// the folder storage map. It does not answer as a user area.
#pragma once

#include "configurationupgrade/storage/CUserDataStorage.h"

namespace cu {

class CFolderDataStorage : public CUserDataStorage, public IFolderDataStorage {
public:
    CFolderDataStorage();

    // IUnknown, IID_IFolderDataStorage, IID_IDataStorage, IID_IDataStorage2:
    // the IFolderDataStorage face; nothing else.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    CU_FORWARD_DATA_STORAGE_SLOTS

    ~CFolderDataStorage() override;

    IFolderDataStorage* FolderFace() { return this; }
};

} // namespace cu
