// Configurations for the inspector tests: a location (directory and profile)
// under a fresh temporary directory, and writers of the files that a
// configuration holds.
#pragma once

#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/support/TestFiles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cutest {

// {root}\{profile}.CFG and {root}\{profile}, made on construction.
class InspectedLocation {
public:
    InspectedLocation(const TempDirectory& root, const std::wstring& profile);
    // The same in a directory of its own (made as needed), e.g. "...\\Configurations".
    InspectedLocation(const std::wstring& directory, const std::wstring& profile);

    const std::wstring& directory() const { return directory_; }
    const std::wstring& profile() const { return profile_; }
    // {root}\{profile}.CFG\{name}
    std::wstring Config(const std::wstring& name) const { return directory_ + L"\\" + profile_ + L".CFG\\" + name; }
    // {root}\{profile}\{name}
    std::wstring Profile(const std::wstring& name) const { return directory_ + L"\\" + profile_ + L"\\" + name; }

    // A settings storage at Config(relative) (directories made as needed).
    bool WriteStorage(const std::wstring& relative, const cu::CDataStorage::Values& values) const;
    // section/key = value in the INI-style file at path.
    static bool WriteIni(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value);

private:
    std::wstring directory_;
    std::wstring profile_;
};

// A record of an upgrade (or its journal) at path, as the library writes it:
// the header line and the entries in order.
bool WriteUpgradeRecordFile(const std::wstring& path, const std::vector<cu::UpgradeRecordEntry>& entries);

// A filter file (record file) with room for capacity records, holding the
// records given by number.
bool WriteFilterFile(const std::wstring& path, uint32_t capacity,
                     const std::vector<std::pair<int32_t, std::string>>& records);

// A runtime settings file: its header stream (tag, sections, globals, strings)
// and one stream per section.
struct RuntimeSettingsFixture {
    std::vector<std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>> sections;
    std::vector<std::pair<uint32_t, uint32_t>> globals;
    std::vector<std::pair<uint32_t, std::wstring>> strings;
    bool WriteTo(const std::wstring& path) const;
};

// The 404 form of one condition (tuple) as stored in a filter record.
std::string Tuple404(bool flag, uint32_t fieldId, int fieldKind, const std::string& field, int operatorKind,
                     const std::string& op, int valueKind, const std::string& value);

} // namespace cutest
