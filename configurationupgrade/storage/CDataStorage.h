// The store of named settings of the new configuration: a two-level table
// (section, key) of 8-bit text values, kept in memory and saved in the value
// stream of a compound file at every change.
//
// In compatibility mode the values live in an INI-style settings file instead:
// GetValue and SetValue go to that file, while the compound file beside it
// (name + "comp" + extension) is still opened and read by Load.
//
// Value stream format (8-bit text, no terminator; every field followed by one
// comma; numbers in decimal):
//     version text, N,
//     N section records: index, name length, name,
//     value records:     section index, key length, key, value length, value,
// sections and keys in ascending byte order. A storage holding only
// Options/PilotUserName = Bob is the 64 bytes
//     CDataStorage Version 1.0,1,0,7,Options,0,13,PilotUserName,3,Bob,
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"

#include <wrl/client.h>

#include <map>
#include <string>

namespace cu {

class CDataStorage : public IDataStorage2 {
public:
    // This library's own identifier of the class: QueryInterface answers the
    // object itself (with a reference), so that the library's code reaches
    // what the interfaces do not offer. It never leaves the library.
    static constexpr GUID kObjectId = {0x5C0E2D41, 0x7F3B, 0x4A9E, {0x8D, 0x16, 0x2B, 0x90, 0xC4, 0x5E, 0x71, 0xA3}};

    using Section = std::map<std::string, std::string>;
    using Values = std::map<std::string, Section>;

    CDataStorage();
    CDataStorage(const CDataStorage&) = delete;
    CDataStorage& operator=(const CDataStorage&) = delete;

    // IUnknown: IUnknown, IID_IDataStorage and IID_IDataStorage2 answer the object.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDataStorage: the default section.
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetDefaultValue(const char* key, char** data, uint32_t* size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetDefaultInt(const char* key, int32_t* value) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetDefaultValue(const char* key, const char* data, uint32_t size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetDefaultInt(const char* key, int32_t value) override;

    // IDataStorage2
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetValue(const char* section, const char* key, char** data,
                                                     uint32_t* size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetInt(const char* section, const char* key, int32_t* value) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetValue(const char* section, const char* key, const char* data,
                                                     uint32_t size) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE SetInt(const char* section, const char* key, int32_t value) override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE Compact() override;
    [[nodiscard]] HRESULT STDMETHODCALLTYPE GetStorage(IStorage** root) override;

    // Not part of the interfaces; follows the interface slots in the table.
    virtual ~CDataStorage();

    // Opens or creates the storage at path (UTF-8) and reads its values. In
    // compatibility mode path is the INI-style settings file and the compound
    // file lies beside it. A storage loaded readOnly (a connector's storage in
    // the old configuration) stays read-only: a change, a save, Compact and a
    // writable GetStorage are refused with CU_STG_E_ACCESSDENIED, so that no
    // handler can write the old configuration through it. A failure returns
    // its code and leaves the storage as it was (apart from values already
    // emptied by a stream that was opened); a storage to be written whose
    // file cannot be opened or made is noted as a failed write of the upgrade
    // (support/SilentFaults.h), as a failed save is.
    [[nodiscard]] HRESULT Load(const char* path, bool compatibility, bool readOnly);

    // Between these calls (which nest) a change is kept in memory only; the
    // last EndDeferredSaves saves once when something changed and answers
    // that save, as SetValue would have answered it.
    void BeginDeferredSaves() { ++deferredSaves_; }
    [[nodiscard]] HRESULT EndDeferredSaves();

    // Takes what a load of other's file gave other (its values and paths),
    // as if this storage had loaded the same file; throws std::bad_alloc.
    void TakeLoadedState(const CDataStorage& other);

    bool IsLoaded() const { return loaded_; }
    const std::string& StoragePath() const { return storagePath_; }
    const std::string& IniPath() const { return iniPath_; }
    const Values& GetValues() const { return values_; }

    // The value stream of values, exactly as Save writes it (one piece per write).
    static std::string FormatValueStream(const Values& values);
    // Reads a value stream into values (emptied first). Answers true when the
    // stream ended at a record boundary; false when it ended inside a record
    // (the records before it are kept).
    [[nodiscard]] static bool ParseValueStream(const std::string& stream, Values& values);

private:
    const char* DefaultSection() const;
    [[nodiscard]] HRESULT OpenCompoundFile(const std::string& path, bool readOnly,
                                           Microsoft::WRL::ComPtr<IStorage>& root) const;
    [[nodiscard]] HRESULT OpenValueStream(IStorage* root, bool forReading,
                                          Microsoft::WRL::ComPtr<IStream>& stream) const;
    [[nodiscard]] HRESULT ReadValues(IStream* stream, const std::string& path);
    // Writes the value stream; a failure is noted as a silent fault of the upgrade.
    [[nodiscard]] HRESULT Save();
    [[nodiscard]] HRESULT WriteValueStream();

    LONG refCount_ = 0;
    int deferredSaves_ = 0;
    bool savePending_ = false;
    Values values_;
    bool loaded_ = false;
    bool compactable_ = false;
    bool readOnly_ = false;
    std::string storagePath_;
    std::string iniPath_;
    std::string versionText_;
    std::wstring streamName_;
};

} // namespace cu
