// The entries of a configuration (such as "Palm OS") and their states, as the
// stand-in sync engine keeps them: "Entries.ini" in the configuration
// directory, a UTF-16 INI file that tests and people can read:
//
//   [Entries]   Count=N  Current=<index of the selected entry, -1 for none>
//   [Entry i]   Name=...  Id={...}  State=<SetEntryState value>  State2=<SetEntryState2 value>
#pragma once

#include "standins/cvsyncEx/CEngineDescription.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

constexpr wchar_t kEngineEntriesFile[] = L"Entries.ini";

struct ConfigurationEntry {
    std::string name;
    GUID id{};
    uint32_t state = 0;
    uint32_t state2 = 0;
};

class CEntryList {
public:
    CEntryList() = default;

    // The entries of a new configuration, from the description.
    void FromDescription(const CEngineDescription& description);
    // Reads the file; kEngineNoConfiguration when it is missing,
    // kEngineReadFailed when it is not well formed.
    HRESULT Load(const std::wstring& path);
    // Replaces the file with the list.
    HRESULT Save(const std::wstring& path) const;

    const std::vector<ConfigurationEntry>& entries() const { return entries_; }
    int current() const { return current_; }
    // Index of the entry with identifier id, -1 for none.
    int Find(const GUID& id) const;
    void SetState(int index, uint32_t state) { entries_[static_cast<size_t>(index)].state = state; }
    void SetState2(int index, uint32_t state) { entries_[static_cast<size_t>(index)].state2 = state; }
    void Select(int index) { current_ = index; }

private:
    std::vector<ConfigurationEntry> entries_;
    int current_ = -1;
};

} // namespace cu
