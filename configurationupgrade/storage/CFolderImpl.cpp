/*
 * Holds one folder's fields as its own copies, filled from a record by Assign, read and changed
 * through the interface methods, and read back by the owner through the accessors. The count
 * starts at 0, so the owner has to take a reference before it lends the object out. The setters
 * touch one field each, except SetFolderValue, which also clears the companion value.
 */
#include "configurationupgrade/storage/CFolderImpl.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/ComObjectHelpers.h"
#include "configurationupgrade/storage/DecimalText.h"

#include <cstring>
#include <new>

namespace cu {

namespace {

// A getter's answer: value into *out, or CU_E_INVALID_ARGUMENT without out.
template <typename T>
HRESULT CopyOut(T* out, T value)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = value;
    return S_OK;
}

} // namespace

CFolderImpl::CFolderImpl(const FolderRecordFields* record, uint32_t folderData) { Assign(record, folderData); }

void CFolderImpl::Assign(const FolderRecordFields* record, uint32_t folderData)
{
    // Not part of the record, so it is kept even when record is null.
    folderData_ = folderData;
    if (record == nullptr) {
        folderNumber_ = 0;
        flag_ = 0;
        name_.clear();
        folderValue_ = 0;
        folderValueExtension_ = 0;
        return;
    }
    name_ = record->name != nullptr ? record->name : "";
    const char* idText = record->folderIdText != nullptr ? record->folderIdText : "";
    folderNumber_ = LeadingDecimalUInt32(idText, std::strlen(idText));
    // All 32 bits are stored, although GetFolderFlag and Flag() show only the low 8.
    flag_ = record->flag;
    folderValue_ = record->folderValue;
    folderValueExtension_ = record->folderValueExtension;
}

CFolderImpl::~CFolderImpl() = default;

HRESULT STDMETHODCALLTYPE CFolderImpl::QueryInterface(REFIID iid, void** out)
{
    if (out != nullptr && (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFolder))) {
        return AnswerInterface(static_cast<IFolder*>(this), out);
    }
    return RefuseInterface(out);
}

ULONG STDMETHODCALLTYPE CFolderImpl::AddRef() { return AddReference(refCount_); }

ULONG STDMETHODCALLTYPE CFolderImpl::Release() { return ReleaseReference(refCount_, this); }

HRESULT STDMETHODCALLTYPE CFolderImpl::Reserved1(void*) { return CU_HR_E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CFolderImpl::GetFolderId(uint32_t* folderNumber) { return CopyOut(folderNumber, folderNumber_); }

HRESULT STDMETHODCALLTYPE CFolderImpl::GetFolderFlag(uint8_t* flag) { return CopyOut(flag, Flag()); }

HRESULT STDMETHODCALLTYPE CFolderImpl::GetFolderName(char** name, uint32_t* size)
{
    // Only the name output is required; size may be null.
    if (name == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *name = nullptr;
    // The buffer comes from the COM task allocator, so the caller frees it with CoTaskMemFree. The
    // size counts the terminator: Inbox takes 6 bytes and answers 6.
    char* copy = static_cast<char*>(::CoTaskMemAlloc(name_.size() + 1));
    if (copy == nullptr) {
        return CU_E_OUT_OF_MEMORY;
    }
    std::memcpy(copy, name_.c_str(), name_.size() + 1);
    *name = copy;
    if (size != nullptr) {
        *size = static_cast<uint32_t>(name_.size() + 1);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFolderImpl::GetFolderData(uint32_t* data) { return CopyOut(data, folderData_); }

HRESULT STDMETHODCALLTYPE CFolderImpl::GetFolderValue(uint32_t* value) { return CopyOut(value, folderValue_); }

HRESULT STDMETHODCALLTYPE CFolderImpl::Reserved2(void*, void*) { return CU_HR_E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CFolderImpl::SetFolderId(uint32_t folderNumber)
{
    folderNumber_ = folderNumber;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFolderImpl::SetFolderFlag(uint8_t flag)
{
    // Replaces the low byte and keeps the upper 24 bits: 0x1234 with flag 0x05 becomes 0x1205.
    flag_ = (flag_ & ~0xFFu) | flag;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFolderImpl::SetFolderName(uint32_t, const char* name)
{
    // A null name keeps the present one and still answers S_OK; an empty text clears it.
    if (name != nullptr) {
        try {
            name_ = name;
        } catch (const std::bad_alloc&) {
            return CU_E_OUT_OF_MEMORY;
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFolderImpl::SetFolderData(uint32_t data)
{
    folderData_ = data;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFolderImpl::SetFolderValue(uint32_t value)
{
    folderValue_ = value;
    // The companion came with the earlier value, so it goes when a value is set: 5 with companion
    // 9 becomes 5 and 0, even when 5 is set again.
    folderValueExtension_ = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFolderImpl::Reserved3(void*, void*) { return CU_HR_E_NOTIMPL; }

// Unlike the other three reserved slots, this one answers success, and it does nothing.
HRESULT STDMETHODCALLTYPE CFolderImpl::Reserved4(void*) { return S_OK; }

} // namespace cu
