// The overrides that forward every slot to the CDataStorage implementation,
// shared by the classes that give a CDataStorage another interface identity
// (one declaration overrides the slot in every base interface at once).
#pragma once

#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/storage/ComObjectHelpers.h"

// Inside a class derived from CDataStorage: every slot but QueryInterface,
// forwarded to CDataStorage, so that all faces share one reference count and
// one table of values.
#define CU_FORWARD_DATA_STORAGE_SLOTS                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return CDataStorage::AddRef(); }                                       \
    ULONG STDMETHODCALLTYPE Release() override { return CDataStorage::Release(); }                                     \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetDefaultValue(const char* key, char** data, uint32_t* size) override     \
    {                                                                                                                  \
        return CDataStorage::GetDefaultValue(key, data, size);                                                         \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetDefaultInt(const char* key, int32_t* value) override                    \
    {                                                                                                                  \
        return CDataStorage::GetDefaultInt(key, value);                                                                \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetDefaultValue(const char* key, const char* data, uint32_t size) override \
    {                                                                                                                  \
        return CDataStorage::SetDefaultValue(key, data, size);                                                         \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetDefaultInt(const char* key, int32_t value) override                     \
    {                                                                                                                  \
        return CDataStorage::SetDefaultInt(key, value);                                                                \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetValue(const char* section, const char* key, char** data,                \
                                                     uint32_t* size) override                                          \
    {                                                                                                                  \
        return CDataStorage::GetValue(section, key, data, size);                                                       \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetInt(const char* section, const char* key, int32_t* value) override      \
    {                                                                                                                  \
        return CDataStorage::GetInt(section, key, value);                                                              \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetValue(const char* section, const char* key, const char* data,           \
                                                     uint32_t size) override                                           \
    {                                                                                                                  \
        return CDataStorage::SetValue(section, key, data, size);                                                       \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetInt(const char* section, const char* key, int32_t value) override       \
    {                                                                                                                  \
        return CDataStorage::SetInt(section, key, value);                                                              \
    }                                                                                                                  \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Compact() override { return CDataStorage::Compact(); }                     \
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetStorage(IStorage** root) override                                       \
    {                                                                                                                  \
        return CDataStorage::GetStorage(root);                                                                         \
    }
