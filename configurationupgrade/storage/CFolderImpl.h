// The folder description through which an old folder is handed to a
// connector upgrade handler and the upgraded folder comes back.
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"

#include <cstdint>
#include <string>

namespace cu {

// The fields of an old configuration's folder entry that a folder description
// takes. The caller fills it from its own record; null texts count as empty.
struct FolderRecordFields {
    const char* name = nullptr;          // folder name
    const char* folderIdText = nullptr;  // folder identifier text; its decimal value is the folder number
    uint32_t flag = 0;                   // folder flag
    uint32_t folderValue = 0;            // folder value
    uint32_t folderValueExtension = 0;   // its companion
};

class CFolderImpl : public IFolder {
public:
    // Without a record every field is empty or 0.
    CFolderImpl(const FolderRecordFields* record, uint32_t folderData);
    CFolderImpl(const CFolderImpl&) = delete;
    CFolderImpl& operator=(const CFolderImpl&) = delete;

    // IUnknown: IUnknown and IID_IFolder answer the object.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IFolderInfo
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Reserved1(void* unused) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetFolderId(uint32_t* folderNumber) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetFolderFlag(uint8_t* flag) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetFolderName(char** name, uint32_t* size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetFolderData(uint32_t* data) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetFolderValue(uint32_t* value) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Reserved2(void* unused1, void* unused2) override;

    // IFolder
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetFolderId(uint32_t folderNumber) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetFolderFlag(uint8_t flag) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetFolderName(uint32_t unused, const char* name) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetFolderData(uint32_t data) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetFolderValue(uint32_t value) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Reserved3(void* unused1, void* unused2) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Reserved4(void* unused) override;

    virtual ~CFolderImpl();

    // Sets every field as the constructor does, for an owner that hands the
    // same object on again (only when IsShared is false: nobody else holds it).
    void Assign(const FolderRecordFields* record, uint32_t folderData);
    // Whether a reference besides the owner's one is held.
    bool IsShared() const { return refCount_ > 1; }

    // Read directly by the owner, which carries them into the new folder entry.
    const std::string& Name() const { return name_; }
    uint32_t FolderNumber() const { return folderNumber_; }
    uint8_t Flag() const { return static_cast<uint8_t>(flag_ & 0xFFu); }
    uint32_t FolderValue() const { return folderValue_; }
    uint32_t FolderValueExtension() const { return folderValueExtension_; }

private:
    uint32_t folderNumber_ = 0;
    uint32_t flag_ = 0;
    std::string name_;
    uint32_t folderData_ = 0;
    uint32_t folderValue_ = 0;
    uint32_t folderValueExtension_ = 0;
    LONG refCount_ = 0;
};

} // namespace cu
