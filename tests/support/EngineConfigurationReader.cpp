/*
 * Reads a configuration directory back into one plain structure that tests can compare: systems
 * and field lists from the tables, profiles from cvsync.psf and entries from Entries.ini. The two
 * binary readers return an empty text on success and otherwise a message, which ends up in the
 * error field. What was read before a failure stays in the structure, so callers should look at
 * the error first.
 */
#include "tests/support/EngineConfigurationReader.h"

#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstdlib>

namespace cutest {

namespace {

namespace S = cu::SystemRecordLayout;
namespace F = cu::FieldListLayout;

// The text ends at the first zero byte, at the field's size or at the end of the record, whichever
// comes first, so a field filled to its last byte needs no terminator.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t size)
{
    std::string text;
    for (size_t i = offset; i < offset + size && i < bytes.size() && bytes[i] != 0; ++i) {
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

int16_t I16At(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Preset so that the result is defined even if the view stores nothing.
    int16_t value = 0;
    cu::ByteView(bytes).I16(offset, value);
    return value;
}

// Once the table is open, each way out closes it first, and a new early return must do the same.
std::string ReadTables(const std::wstring& path, EngineConfiguration& out)
{
    cu::TableFile table;
    if (cu::OpenTableFile(cu::WideToUtf8(path).c_str(), table, cu::TF_MODE_READ) != 0) {
        return "tables.itb does not open";
    }
    out.mainSystem = cu::GetMainSystemNumber(table);
    // System record numbers run from 1 to the capacity inclusive, while the field lists below are
    // indexed from 0. Unused places are skipped, so a position in the result is not a record
    // number.
    for (int n = 1; n <= cu::GetSystemRecordCapacity(table); ++n) {
        if (!cu::IsRecordPresent(table, n)) {
            continue;
        }
        std::vector<uint8_t> record(cu::GetRecordLength(table, n));
        // A length of zero counts as a failure and is caught before the read is tried.
        if (record.empty() || cu::ReadTableRecord(table, n, record.data(), static_cast<uint32_t>(record.size())) != 0) {
            cu::CloseTableFile(table);
            return "a system record does not read";
        }
        ReadSystem system;
        system.number = I16At(record, S::kSystemNumber);
        system.name = TextAt(record, S::kName, S::kNameSize);
        system.firstId = TextAt(record, S::kFirstId, S::kIdSize);
        system.secondId = TextAt(record, S::kSecondId, S::kIdSize);
        const int16_t count = I16At(record, S::kDataTypeCount);
        // A count of zero or less gives no data types.
        for (int16_t i = 0; i < count; ++i) {
            system.dataTypes.push_back(I16At(record, S::kDataTypes + S::kDataTypeSize * i + S::kDataTypeId));
        }
        out.systems.push_back(system);
    }
    for (int i = 0; i < cu::GetFieldListCapacity(table); ++i) {
        if (!cu::IsFieldListUsed(table, i)) {
            continue;
        }
        std::vector<uint8_t> record(cu::GetFieldListSize(table, i));
        if (record.empty() || cu::ReadFieldList(table, i, record.data(), static_cast<uint32_t>(record.size())) != 0) {
            cu::CloseTableFile(table);
            return "a field list does not read";
        }
        ReadFieldList list;
        list.tableId = cu::GetFieldListTableId(table, i);
        list.dataTypeId = cu::GetFieldListDataTypeId(table, i);
        const int16_t count = I16At(record, F::kFieldCount);
        // The fields follow the header as entries of equal size, so field k begins k entries after
        // it.
        for (int16_t k = 0; k < count; ++k) {
            list.fields.push_back(TextAt(record, F::kHeaderSize + F::kFieldSize * k + F::kFieldName, F::kFieldNameSize));
        }
        out.fieldLists.push_back(list);
    }
    cu::CloseTableFile(table);
    return std::string();
}

std::string ReadProfiles(const std::wstring& path, EngineConfiguration& out)
{
    cu::CCVXProfile file;
    file.SetFilePath(cu::WideToUtf8(path));
    if (!file.ReadWriteHeader(false)) {
        return "the header of cvsync.psf does not read";
    }
    out.ownConnector = file.header.connectorName;
    out.configurationNumber = file.header.configurationNumber;
    for (int32_t i = 0; i < file.header.profileCount; ++i) {
        // Profile identifiers are consecutive from kFirstProfileId, so the header's count is
        // enough to reach them. Each load refills file.profile, so its values are copied out
        // before the next one.
        if (file.LoadProfile(cu::kFirstProfileId + i) != 0) {
            return "a profile of cvsync.psf does not read";
        }
        out.profiles.push_back({file.profile.textA, file.profile.partnerSystemId, file.profile.dataType});
    }
    return std::string();
}

// Reports no errors: without the file or its keys the defaults apply, giving no entries and a
// current entry of -1.
void ReadEntries(const std::wstring& path, EngineConfiguration& out)
{
    const std::string file = cu::WideToUtf8(path);
    const int count = std::atoi(cu::ReadIniStringUtf8("Entries", "Count", "0", file.c_str()).c_str());
    out.currentEntry = std::atoi(cu::ReadIniStringUtf8("Entries", "Current", "-1", file.c_str()).c_str());
    // A count of 2 reads the sections "Entry 0" and "Entry 1".
    for (int i = 0; i < count; ++i) {
        const std::string section = "Entry " + std::to_string(i);
        ReadEntry entry;
        entry.name = cu::ReadIniStringUtf8(section.c_str(), "Name", "", file.c_str());
        entry.id = cu::ReadIniStringUtf8(section.c_str(), "Id", "", file.c_str());
        entry.state = static_cast<unsigned>(std::atoi(cu::ReadIniStringUtf8(section.c_str(), "State", "0", file.c_str()).c_str()));
        entry.state2 =
            static_cast<unsigned>(std::atoi(cu::ReadIniStringUtf8(section.c_str(), "State2", "0", file.c_str()).c_str()));
        out.entries.push_back(entry);
    }
}

} // namespace

// Gives the first system whose name matches exactly, including case, or null. The pointer leads
// into the systems vector, so it is valid only while this object lives and that vector is
// unchanged.
const ReadSystem* EngineConfiguration::System(const std::string& name) const
{
    for (const ReadSystem& system : systems) {
        if (system.name == name) return &system;
    }
    return nullptr;
}

// The same rules hold here, with the pointer leading into the entries vector.
const ReadEntry* EngineConfiguration::Entry(const std::string& name) const
{
    for (const ReadEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

EngineConfiguration ReadEngineConfiguration(const std::wstring& dir, const std::wstring& profile)
{
    EngineConfiguration out;
    const std::wstring configDir = dir + L"\\" + profile + L".CFG";
    out.error = ReadTables(configDir + L"\\tables.itb", out);
    // Profiles are skipped after a table error, so the first message is kept. The entries are read
    // in either case, since they do not depend on the other two files.
    if (out.error.empty()) {
        out.error = ReadProfiles(configDir + L"\\cvsync.psf", out);
    }
    ReadEntries(configDir + L"\\Entries.ini", out);
    return out;
}

} // namespace cutest
