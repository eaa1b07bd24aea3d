// The settings storage interfaces of the new configuration: the data storage
// (a two-level table of section, key and 8-bit text value), its user and
// folder identities, the folder storage map and the folder description.
//
// COM-style: every interface derives from IUnknown, uses the COM calling
// convention, is reference counted and answers HRESULT-style codes. Texts are
// NUL-terminated 8-bit (UTF-8) texts. A value read with GetValue is handed out
// in COM task memory that the caller frees with CoTaskMemFree; GetDefaultValue
// hands out a block of the process heap, which a caller built with Microsoft's
// C++ runtime frees with its delete[] (that runtime's heap is the process
// heap) and any other caller with HeapFree(GetProcessHeap(), 0, data). The
// slot order is part of the contract: never reorder.
#pragma once

#include "configurationupgrade/storage/StorageIds.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>

namespace cu {

// Values of the default section: "" in normal mode, "Default" in compatibility
// mode (slots 3 to 6).
struct IDataStorage : IUnknown {
    // *data: a block of the process heap that the caller frees (delete[] of
    // Microsoft's runtime, or HeapFree on GetProcessHeap()); *size = length + 1.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetDefaultValue(const char* key, char** data, uint32_t* size) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetDefaultInt(const char* key, int32_t* value) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetDefaultValue(const char* key, const char* data,
                                                                    uint32_t size) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetDefaultInt(const char* key, int32_t value) = 0;
};

struct IDataStorage2 : IDataStorage {
    // *data: task memory holding the value and a NUL; *size = length + 1.
    // A missing section or key: CU_STG_E_FILENOTFOUND.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetValue(const char* section, const char* key, char** data,
                                                             uint32_t* size) = 0;
    // Leading decimal digits of the value (none: 0).
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetInt(const char* section, const char* key, int32_t* value) = 0;
    // Stores data (a NUL-terminated text; size is not used) and saves at once.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetValue(const char* section, const char* key, const char* data,
                                                             uint32_t size) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetInt(const char* section, const char* key, int32_t value) = 0;
    // Rewrites the storage's compound file into a fresh file.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
    // The root storage of the compound file (opened for writing, created when
    // missing); the caller releases it. Other elements may be kept there.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetStorage(IStorage** root) = 0;
};

// Identity interfaces: they add no operation; a caller asks a storage which
// kind it is through QueryInterface.
struct IUserDataStorage : IDataStorage {};
struct IUserDataStorage2 : IDataStorage2 {};
struct IFolderDataStorage : IDataStorage2 {};

// The folder areas of one connector directory, one storage per folder number.
struct IFolderDataStorageMap : IUnknown {
    // The folder storage of folderNumber with a reference for the caller.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetFolderStorage(uint32_t folderNumber,
                                                                     IDataStorage2** storage) = 0;
};

// Read side of a folder description. Every getter answers CU_E_INVALID_ARGUMENT when its
// out pointer is missing.
struct IFolderInfo : IUnknown {
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Reserved1(void* unused) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetFolderId(uint32_t* folderNumber) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetFolderFlag(uint8_t* flag) = 0;
    // *name: task memory the caller frees; *size (optional) = length + 1.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetFolderName(char** name, uint32_t* size) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetFolderData(uint32_t* data) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetFolderValue(uint32_t* value) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Reserved2(void* unused1, void* unused2) = 0;
};

// Write side of a folder description.
struct IFolder : IFolderInfo {
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetFolderId(uint32_t folderNumber) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetFolderFlag(uint8_t flag) = 0;
    // unused is ignored; a null name leaves the name as it is.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetFolderName(uint32_t unused, const char* name) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetFolderData(uint32_t data) = 0;
    // Also clears the folder value extension.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetFolderValue(uint32_t value) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Reserved3(void* unused1, void* unused2) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Reserved4(void* unused) = 0;
};

} // namespace cu
