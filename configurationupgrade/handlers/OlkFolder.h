// One Outlook folder of the Outlook connector's folder list: the numeric
// folder identifier the new version uses, the folder's Outlook entry
// identifier and store, its name, data type and the folder value it had in
// the old configuration.
//
// Record layout in a folder list stream (integers 32-bit little-endian):
//     folderId, dataType, storeHash, folderType,
//     entryLength, entry ("entryId;entryNumber", no NUL),
//     nameLength, name (UTF-8, no NUL)
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <string>

namespace cu {

class OlkFolder {
public:
    OlkFolder() = default;
    OlkFolder(const OlkFolder&) = delete;
    OlkFolder& operator=(const OlkFolder&) = delete;

    const std::string& GetEntryId() const { return entryId_; }
    // CU_HR_E_INVALIDARG for a null text.
    [[nodiscard]] HRESULT SetEntryId(const char* entryId) { return Assign(entryId_, entryId); }
    int32_t GetFolderId() const { return folderId_; }
    void SetFolderId(int32_t folderId) { folderId_ = folderId; }
    int32_t GetEntryNumber() const { return entryNumber_; }
    void SetEntryNumber(int32_t entryNumber) { entryNumber_ = entryNumber; }
    const std::string& GetName() const { return name_; }
    [[nodiscard]] HRESULT SetName(const char* name) { return Assign(name_, name); }
    // A spare text that is kept in memory only (never saved).
    const std::string& GetAuxText() const { return auxText_; }
    [[nodiscard]] HRESULT SetAuxText(const char* text) { return Assign(auxText_, text); }
    int32_t GetStoreHash() const { return storeHash_; }
    void SetStoreHash(int32_t storeHash) { storeHash_ = storeHash; }
    int32_t GetDataType() const { return dataType_; }
    void SetDataType(int32_t dataType) { dataType_ = dataType; }
    int32_t GetFolderType() const { return folderType_; }
    void SetFolderType(int32_t folderType) { folderType_ = folderType; }

    // Writes the folder's record at the stream's position; CU_HR_E_INVALIDARG for a
    // null stream, else the write's result.
    [[nodiscard]] HRESULT Save(IStream* stream) const;
    // Appends the folder's record to bytes.
    void AppendRecord(std::string& bytes) const;
    // Reads one record from the stream's position into the folder. The entry
    // text is split at its first ";" into entryId and the decimal entryNumber
    // (a text without ";" is all entryId, entryNumber stays). CU_HR_E_INVALIDARG for a
    // null stream; CU_STG_E_DOCFILECORRUPT when the stream ends inside the record (the
    // folder is then left partly read).
    [[nodiscard]] HRESULT Load(IStream* stream);

private:
    [[nodiscard]] static HRESULT Assign(std::string& field, const char* text);
    // The entry text as saved: "entryId;entryNumber", cut to 4095 bytes.
    std::string EntryText() const;

    int32_t storeHash_ = 0;
    int32_t folderType_ = 0;
    int32_t dataType_ = -1;
    int32_t folderId_ = -1;
    int32_t entryNumber_ = -1;
    std::string name_;
    std::string auxText_;
    std::string entryId_;
};

} // namespace cu
