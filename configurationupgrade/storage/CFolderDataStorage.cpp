/*
 * Answers a folder area's storage under four interface identifiers, all through the one FolderFace
 * pointer, so a caller sees the same object whichever it asks for; other identifiers are refused.
 */
#include "configurationupgrade/storage/CFolderDataStorage.h"

namespace cu {

CFolderDataStorage::CFolderDataStorage() = default;

CFolderDataStorage::~CFolderDataStorage() = default;

HRESULT STDMETHODCALLTYPE CFolderDataStorage::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFolderDataStorage) ||
        IsEqualIID(iid, IID_IDataStorage) || IsEqualIID(iid, IID_IDataStorage2)) {
        return AnswerInterface(FolderFace(), out);
    }
    return RefuseInterface(out);
}

} // namespace cu
