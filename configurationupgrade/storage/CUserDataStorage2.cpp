/*
 * Maps interface identifiers to the faces of the user area object, with IUserDataStorage2 as the
 * usual answer.
 */
#include "configurationupgrade/storage/CUserDataStorage2.h"

namespace cu {

CUserDataStorage2::CUserDataStorage2() = default;

CUserDataStorage2::~CUserDataStorage2() = default;

HRESULT STDMETHODCALLTYPE CUserDataStorage2::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IUserDataStorage2) ||
        IsEqualIID(iid, IID_IDataStorage) || IsEqualIID(iid, IID_IDataStorage2)) {
        return AnswerInterface(UserFace2(), out);
    }
    if (IsEqualIID(iid, IID_IUserDataStorage)) {
        return AnswerInterface(UserFace(), out);
    }
    if (IsEqualIID(iid, kObjectId)) {
        // Goes straight to CDataStorage, because the direct base CUserDataStorage has no case for
        // kObjectId and would refuse it.
        return CDataStorage::QueryInterface(iid, out);
    }
    return RefuseInterface(out);
}

} // namespace cu
