// The user area of a connector (IUserDataStorage2), created by the storage
// factory. All faces share the CDataStorage reference count and values.
#pragma once

#include "configurationupgrade/storage/CUserDataStorage.h"

namespace cu {

class CUserDataStorage2 : public CUserDataStorage, public IUserDataStorage2 {
public:
    CUserDataStorage2();

    // IUnknown, IID_IUserDataStorage2, IID_IDataStorage, IID_IDataStorage2: the
    // IUserDataStorage2 face; IID_IUserDataStorage: the IUserDataStorage face.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    CU_FORWARD_DATA_STORAGE_SLOTS

    ~CUserDataStorage2() override;

    IUserDataStorage2* UserFace2() { return this; }
};

} // namespace cu
