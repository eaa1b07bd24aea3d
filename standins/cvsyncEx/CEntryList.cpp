/*
 * Holds a configuration's entries in memory and carries them to and from an INI file. A list
 * starts from a description or from Load. Find turns an identifier into the index that the setters
 * take, and changes stay in memory until Save writes the whole list. Entries are matched to their
 * file sections by position alone, so the order of the vector is the order in the file.
 */
#include "standins/cvsyncEx/CEntryList.h"

#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "standins/cvsyncEx/EngineCodes.h"
#include "standins/cvsyncEx/EngineText.h"


namespace cu {

namespace {

constexpr const char* kListSection = "Entries";
// Load refuses a larger Count before it reads any entry section.
constexpr long kMaxEntries = 1000;

std::string EntrySection(size_t index) { return "Entry " + std::to_string(index); }

bool ReadNumber(const std::string& section, const char* key, const std::string& file, long minimum, long maximum,
                long& out)
{
    return ParseNumber(ReadIniStringUtf8(section.c_str(), key, "", file.c_str()), minimum, maximum, out);
}

bool WriteValue(const std::string& section, const char* key, const std::string& value, const std::string& file)
{
    return WriteIniStringUtf8(section.c_str(), key, value.c_str(), file.c_str()) != FALSE;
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
    // Tested first, so that a missing file gets its own code instead of failing as a malformed one
    // at Count.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return kEngineNoConfiguration;
    }
    const std::string file = WideToUtf8(path);
    long count = 0;
    long current = -1;
    // Count must be read first because it bounds Current: with Count=3, Current may be -1 to 2,
    // and with Count=0 only -1 passes.
    if (!ReadNumber(kListSection, "Count", file, 0, kMaxEntries, count) ||
        !ReadNumber(kListSection, "Current", file, -1, count - 1, current)) {
        return kEngineReadFailed;
    }
    for (long i = 0; i < count; ++i) {
        const std::string section = EntrySection(static_cast<size_t>(i));
        ConfigurationEntry entry;
        entry.name = ReadIniStringUtf8(section.c_str(), "Name", "", file.c_str());
        const std::string idText = ReadIniStringUtf8(section.c_str(), "Id", "", file.c_str());
        long state = 0;
        long state2 = 0;
        if (!ParseBracedGuid(idText, entry.id) ||
            !ReadNumber(section, "State", file, 0, 0x7FFFFFFF, state) ||
            !ReadNumber(section, "State2", file, 0, 0x7FFFFFFF, state2)) {
            // Entries read before the bad one are dropped too. As current_ is set only after the
            // loop, a failed load leaves an empty list with nothing selected.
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
    // Rewritten whole, so that no entry of an earlier list stays behind.
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return kEngineWriteFailed;
    }
    const std::string file = WideToUtf8(path);
    // Three entries with the second one selected give Count=3, Current=1 and the sections "Entry
    // 0" to "Entry 2". The first write that fails stops all later ones.
    bool ok = WriteValue(kListSection, "Count", std::to_string(entries_.size()), file) &&
              WriteValue(kListSection, "Current", std::to_string(current_), file);
    for (size_t i = 0; ok && i < entries_.size(); ++i) {
        const std::string section = EntrySection(i);
        const ConfigurationEntry& entry = entries_[i];
        ok = WriteValue(section, "Name", entry.name, file) && WriteValue(section, "Id", IdentifierText(entry.id), file) &&
             WriteValue(section, "State", std::to_string(entry.state), file) &&
             WriteValue(section, "State2", std::to_string(entry.state2), file);
    }
    return ok ? S_OK : kEngineWriteFailed;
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
