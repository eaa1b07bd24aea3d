/*
 * Answers interface queries for the older user area identity, handing out a referenced face or
 * refusing with a null result.
 */
#include "configurationupgrade/storage/CUserDataStorage.h"

namespace cu {

CUserDataStorage::CUserDataStorage() = default;

CUserDataStorage::~CUserDataStorage() = default;

HRESULT STDMETHODCALLTYPE CUserDataStorage::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IUserDataStorage) || IsEqualIID(iid, IID_IDataStorage)) {
        return AnswerInterface(UserFace(), out);
    }
    if (IsEqualIID(iid, IID_IDataStorage2)) {
        // The step through CDataStorage selects that base's IDataStorage2 as the primary face.
        return AnswerInterface(static_cast<IDataStorage2*>(static_cast<CDataStorage*>(this)), out);
    }
    return RefuseInterface(out);
}

} // namespace cu
