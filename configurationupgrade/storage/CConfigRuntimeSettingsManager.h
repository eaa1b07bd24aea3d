// Numeric and text settings that the new version reads at run time, grouped
// in numbered sections and saved in a compound file (all numbers u32,
// little-endian):
//     "HeaderStream":  format tag 0x00070001;
//                      N, N section numbers;
//                      M, M (key, value) pairs of the globals;
//                      K, K entries (key, byte length L, L bytes of UTF-16 text);
//     "Section_%u":    count, count (key, value) pairs of that section;
// every map in ascending key order. One instance per process (Instance()).
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cu {

class CConfigRuntimeSettingsManager {
public:
    using Pairs = std::map<uint32_t, uint32_t>;

    // The process-wide instance, constructed on the first call.
    static CConfigRuntimeSettingsManager& Instance();

    CConfigRuntimeSettingsManager(const CConfigRuntimeSettingsManager&) = delete;
    CConfigRuntimeSettingsManager& operator=(const CConfigRuntimeSettingsManager&) = delete;

    // Reads directory\fileName once (a missing file reads as empty); values in
    // memory stay, read values are added or replace them.
    [[nodiscard]] virtual HRESULT Load(const wchar_t* directory, const wchar_t* fileName);
    // write 1: rewrites the file from memory. Ends the loaded state in every case.
    [[nodiscard]] virtual HRESULT Save(int32_t write);
    [[nodiscard]] virtual HRESULT SetSectionValue(uint32_t section, uint32_t key, uint32_t value);
    // 0 when absent; creates an empty section for a section number not seen before.
    [[nodiscard]] virtual HRESULT GetSectionValue(uint32_t section, uint32_t key, uint32_t* value);
    // A null text removes the string.
    [[nodiscard]] virtual HRESULT SetString(uint32_t key, const wchar_t* text);
    [[nodiscard]] virtual HRESULT SetGlobalValue(uint32_t key, uint32_t value);
    // Null when absent; the pointer stays valid until that string changes.
    [[nodiscard]] virtual HRESULT GetString(uint32_t key, const wchar_t** text);
    // 0 when absent.
    [[nodiscard]] virtual HRESULT GetGlobalValue(uint32_t key, uint32_t* value);
    virtual ~CConfigRuntimeSettingsManager();

    [[nodiscard]] virtual HRESULT ReadSection(uint32_t section, IStorage* root);
    [[nodiscard]] virtual HRESULT WriteSection(uint32_t section, IStorage* root);
    // The section numbers listed in the header (only complete entries).
    [[nodiscard]] virtual HRESULT ReadHeader(IStorage* root, std::vector<uint32_t>* sections);
    [[nodiscard]] virtual HRESULT WriteHeader(IStorage* root, const std::vector<uint32_t>& sections);
    [[nodiscard]] virtual HRESULT OpenStorage(const wchar_t* directory, const wchar_t* fileName, IStorage** root);
    [[nodiscard]] virtual HRESULT CreateStorage(const wchar_t* path, IStorage** root);
    virtual bool IsLoaded() const;

    const std::wstring& FilePath() const { return filePath_; }
    // Everything in memory, for readers that list all values.
    const std::map<uint32_t, Pairs>& Sections() const { return sections_; }
    const Pairs& Globals() const { return globals_; }
    const std::map<uint32_t, std::wstring>& Strings() const { return strings_; }

    static constexpr uint32_t kFormatTag = 0x00070001u;

protected:
    CConfigRuntimeSettingsManager();

private:
    std::wstring filePath_;
    std::map<uint32_t, Pairs> sections_;
    Pairs globals_;
    std::map<uint32_t, std::wstring> strings_;
    bool loaded_ = false;
};

} // namespace cu
