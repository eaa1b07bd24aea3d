#include "standins/cvsyncEx/CEntryList.h"

#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "standins/cvsyncEx/EngineCodes.h"
#include "standins/cvsyncEx/EngineIniFile.h"
#include "standins/cvsyncEx/EngineText.h"


namespace cu {

namespace {

constexpr const char* kListSection = "Entries";
// Load refuses a larger Count before it reads any entry section.
constexpr long kMaxEntries = 1000;

std::string EntrySection(size_t index) { return "Entry " + std::to_string(index); }

bool ReadNumber(const EngineIniFile& file, const std::string& section, const char* key, long minimum, long maximum,
                long& out)
{
    return ParseNumber(file.Value(section, key), minimum, maximum, out);
}

} // namespace

void CEntryList::FromDescription(const CEngineDescription& description)
{
    entries_.clear();
    for (const EngineEntry& entry : description.entries()) {
        // state2 is not copied from the description and stays at its default of 0.
        ConfigurationEntry item;
        item.name = entry.name;
        item.id = entry.id;
        item.state = entry.state;
        entries_.push_back(item);
    }
    current_ = description.currentEntry();
}

HRESULT CEntryList::Load(const std::wstring& path)
{
    entries_.clear();
    current_ = -1;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return kEngineNoConfiguration;
    }
    EngineIniFile file;
    long count = 0;
    long current = -1;
    if (!file.Read(path) || !ReadNumber(file, kListSection, "Count", 0, kMaxEntries, count) ||
        !ReadNumber(file, kListSection, "Current", -1, count - 1, current)) {
        return kEngineReadFailed;
    }
    for (long i = 0; i < count; ++i) {
        const std::string section = EntrySection(static_cast<size_t>(i));
        ConfigurationEntry entry;
        entry.name = file.Value(section, "Name");
        const std::string idText = file.Value(section, "Id");
        long state = 0;
        long state2 = 0;
        if (!ParseBracedGuid(idText, entry.id) || !ReadNumber(file, section, "State", 0, 0x7FFFFFFF, state) ||
            !ReadNumber(file, section, "State2", 0, 0x7FFFFFFF, state2)) {
            entries_.clear();
            return kEngineReadFailed;
        }
        entry.state = static_cast<uint32_t>(state);
        entry.state2 = static_cast<uint32_t>(state2);
        entries_.push_back(entry);
    }
    current_ = static_cast<int>(current);
    return S_OK;
}

HRESULT CEntryList::Save(const std::wstring& path) const
{
    // Rewritten whole, so that no entry of an earlier list stays behind, in
    // one write (the INI services would write the file again for every key).
    std::vector<EngineIniFile::Section> sections;
    sections.push_back(
        {kListSection, {{"Count", std::to_string(entries_.size())}, {"Current", std::to_string(current_)}}});
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ConfigurationEntry& entry = entries_[i];
        sections.push_back({EntrySection(i),
                            {{"Name", entry.name},
                             {"Id", IdentifierText(entry.id)},
                             {"State", std::to_string(entry.state)},
                             {"State2", std::to_string(entry.state2)}}});
    }
    return WriteUtf16File(path, EngineIniFile::Compose(sections)) ? S_OK : kEngineWriteFailed;
}

// Answers the first match if an identifier occurs twice. Callers must rule out -1 before passing
// the result to SetState or SetState2, which index the vector without a check.
int CEntryList::Find(const GUID& id) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (::IsEqualGUID(entries_[i].id, id)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace cu
