// A data storage that also answers as a user area of the older interface
// version (IUserDataStorage). Used only as the base of the concrete user and
// folder storages.
#pragma once

#include "configurationupgrade/storage/DataStorageForwarders.h"

namespace cu {

class CUserDataStorage : public CDataStorage, public IUserDataStorage {
public:
    // IUnknown, IID_IUserDataStorage and IID_IDataStorage: the IUserDataStorage
    // face; IID_IDataStorage2: the primary face.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    CU_FORWARD_DATA_STORAGE_SLOTS

    ~CUserDataStorage() override;

protected:
    CUserDataStorage();

    IUserDataStorage* UserFace() { return this; }
};

} // namespace cu
