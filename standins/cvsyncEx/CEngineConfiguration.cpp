/*
 * Builds and changes the files of one configuration location from a loaded description. Create
 * makes the directories, then the table file and the profile file for the included connectors,
 * then the entries file, and leaves at the first failure. SetMainConnector changes the main system
 * in the existing table file and then has the profile file written anew. Both share
 * WriteProfileFile, which takes the own connector and the connectors that may be partners. The
 * connector pointers passed between the methods refer to the description's elements, so the
 * description must stay unchanged during a call.
 */
#include "standins/cvsyncEx/CEngineConfiguration.h"

#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "standins/cvsyncEx/CEntryList.h"
#include "standins/cvsyncEx/EngineCodes.h"
#include "tests/support/TableFileBuilder.h"

#include <algorithm>

namespace cu {

namespace {

// Percentages handed to the progress callback. When the configuration exists already, Create
// reports only 25 and 100.
constexpr uint32_t kProgressDirectories = 25;
constexpr uint32_t kProgressTables = 50;
constexpr uint32_t kProgressProfiles = 75;
constexpr uint32_t kProgressDone = 100;

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates path and every missing directory above it.
bool CreateDirectoryTree(const std::wstring& path)
{
    // An existing path ends the recursion: a directory is success, a file of that name is failure.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    // For "C:\a\b" the last slash is at 4, so "C:\a" is created first; there the slash is at 2,
    // and the recursion stops before it would try "C:".
    const size_t slash = path.find_last_of(L"\\/");
    // Stop at the drive ("C:\") or at a name without a directory.
    if (slash != std::wstring::npos && slash > 2 && !CreateDirectoryTree(path.substr(0, slash))) {
        return false;
    }
    // A directory that appears between the check above and this call counts as created.
    return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// A file that is not there counts as removed, so a first write and a rewrite take the same path.
bool RemoveFile(const std::wstring& path) { return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND; }

// Translates a connector into the builder's system record. The data type code serves as both the
// value and the id of its entry.
cutest::TableFileSystem SystemOf(const EngineConnector& connector)
{
    cutest::TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.shortText = connector.shortName;
    system.firstId = connector.idText;
    system.secondId = connector.secondIdText;
    for (int16_t code : connector.dataTypes) {
        cutest::TableFileDataType type;
        type.value = code;
        type.id = code;
        type.text8 = DataTypeName(code);
        type.text40 = type.text8; // the data type name, as the history upgrade reads it
        system.dataTypes.push_back(type);
    }
    return system;
}

// The connectors of description whose system record is in the open table file.
std::vector<const EngineConnector*> ConnectorsInTable(const CEngineDescription& description, TableFile& table)
{
    std::vector<const EngineConnector*> present;
    for (const EngineConnector& connector : description.connectors()) {
        int16_t number = 0;
        // The identifier alone is not enough: the record must also carry the number the
        // description gives, since profiles refer to a partner by that number.
        if (connector.installed && FindSystemRecord(table, connector.idText.c_str(), &number) == 0 &&
            number == connector.systemNumber) {
            present.push_back(&connector);
        }
    }
    return present;
}

// Closes a table file on every path that does not close it itself.
class OpenTable {
public:
    OpenTable() = default;
    ~OpenTable()
    {
        if (open_) {
            // Without a call to Close, changes are dropped: clearing the flags first leaves
            // nothing marked for writing back. An early return therefore does not store a
            // half-made change.
            table_.modified = 0;
            CloseTableFile(table_);
        }
    }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    bool Open(const std::wstring& path, int mode)
    {
        // The open call returns 0 on success. After a failure open_ stays false, and the
        // destructor leaves the table alone.
        open_ = OpenTableFile(WideToUtf8(path).c_str(), table_, mode) == 0;
        return open_;
    }
    // Writes back what changed: true on success.
    bool Close()
    {
        // Cleared before the close, so the destructor does not close the table a second time even
        // when this close fails.
        open_ = false;
        return CloseTableFile(table_) == 0;
    }
    TableFile& table() { return table_; }

private:
    TableFile table_;
    bool open_ = false;
};

} // namespace

// Only puts the paths together: dir "C:\Data" and profile "Main" give "C:\Data\Main.CFG" and
// "C:\Data\Main". Nothing is created on disk until Create runs.
CEngineConfiguration::CEngineConfiguration(const std::wstring& dir, const std::wstring& profile)
    : configurationDirectory_(dir + L"\\" + profile + L".CFG"), profileDirectory_(dir + L"\\" + profile)
{
}

std::wstring CEngineConfiguration::EntriesPath() const { return configurationDirectory_ + L"\\" + kEngineEntriesFile; }

// One file without the other counts as no configuration; Create then writes both again.
bool CEngineConfiguration::HasConfiguration() const { return Exists(TablesPath()) && Exists(ProfileFilePath()); }

HRESULT CEngineConfiguration::Create(const CEngineDescription& description, const ComponentMask* mask,
                                     const std::function<void(uint32_t)>& progress) const
{
    if (!CreateDirectoryTree(configurationDirectory_) || !CreateDirectoryTree(profileDirectory_)) {
        return kEngineWriteFailed;
    }
    progress(kProgressDirectories);
    if (!HasConfiguration()) {
        // Chosen before either file is written, so a mask that leaves no usable own connector
        // fails with only the directories made. The connector returned is itself included by the
        // mask, and so is part of the list below.
        const EngineConnector* main = description.MainConnector(mask);
        if (main == nullptr) {
            return kEngineNotFound;
        }
        std::vector<const EngineConnector*> included;
        for (const EngineConnector& connector : description.connectors()) {
            if (connector.IsIncluded(mask)) {
                included.push_back(&connector);
            }
        }
        HRESULT hr = WriteTableFile(included, *main);
        if (FAILED(hr)) {
            return hr;
        }
        progress(kProgressTables);
        hr = WriteProfileFile(description, *main, included);
        if (FAILED(hr)) {
            return hr;
        }
        progress(kProgressProfiles);
    }
    // Checked apart from the two other files: a missing entries file is added to an existing
    // configuration, and an existing one keeps its states.
    if (!Exists(EntriesPath())) {
        CEntryList entries;
        entries.FromDescription(description);
        const HRESULT hr = entries.Save(EntriesPath());
        if (FAILED(hr)) {
            return hr;
        }
    }
    progress(kProgressDone);
    return S_OK;
}

HRESULT CEngineConfiguration::WriteTableFile(const std::vector<const EngineConnector*>& connectors,
                                             const EngineConnector& main) const
{
    cutest::TableFileBuilder builder;
    // Runs on across all connectors, so each field list gets its own index: two lists for the
    // first connector and one for the second are numbered 0, 1 and 2.
    int fieldList = 0;
    for (const EngineConnector* connector : connectors) {
        builder.AddSystem(SystemOf(*connector));
        // The map holds only data types that have fields; a type without fields appears in the
        // system record but gets no field list.
        for (const auto& typeFields : connector->fields) {
            cutest::TableFileFieldList list;
            list.index = fieldList++;
            list.tableId = connector->systemNumber;
            list.dataTypeId = typeFields.first;
            list.name = connector->name + " " + DataTypeName(typeFields.first);  // cut to its field
            for (const std::string& name : typeFields.second) {
                cutest::TableFileField field;
                field.name = name;
                field.label = name;  // cut to its field by the builder
                list.fields.push_back(field);
            }
            builder.AddFieldList(list);
        }
    }
    builder.SetMainSystem(main.systemNumber);
    return builder.WriteTo(TablesPath()) ? S_OK : kEngineWriteFailed;
}

HRESULT CEngineConfiguration::WriteProfileFile(const CEngineDescription& description, const EngineConnector& own,
                                               const std::vector<const EngineConnector*>& connectors) const
{
    // A profile pairs the own connector with a partner that is part of the
    // configuration, for a data type both of them have.
    std::vector<ProfileRecordFields> records;
    // Read once, so all records carry the same day even if midnight passes during the loop.
    const uint32_t today = TodayDayNumber();
    for (const EngineProfile& profile : description.profiles()) {
        // This may be null for an unknown key. The list holds no null pointers, so present is then
        // false and the condition below ends before partner is used.
        const EngineConnector* partner = description.FindConnector(profile.partner);
        const bool present = std::find(connectors.begin(), connectors.end(), partner) != connectors.end();
        if (!present || partner == &own || !own.HasDataType(profile.dataType) ||
            !partner->HasDataType(profile.dataType)) {
            continue;
        }
        ProfileRecordFields record = DefaultProfileFields(today);
        record.textA = partner->name;
        record.partnerSystemId = partner->systemNumber;
        record.dataType = profile.dataType;
        record.optionCode = profile.optionCode;
        records.push_back(record);
    }

    // The old file goes first, so that no record of a previous own connector remains behind the
    // new ones.
    const std::wstring path = ProfileFilePath();
    if (!RemoveFile(path)) {
        return kEngineWriteFailed;
    }
    CCVXProfile file;
    file.SetFilePath(WideToUtf8(path));
    file.header.connectorName = own.name;
    file.header.configurationNumber = own.systemNumber;
    if (records.empty()) {
        // The file is created by the first save of a profile: save the default
        // profile under a header of one profile, then store the true count.
        file.header.profileCount = 1;
        file.profile = DefaultProfileFields(today);
        if (file.SaveProfile(kDefaultProfileId) != 0) {
            return kEngineWriteFailed;
        }
        file.header.profileCount = 0;
        // This call reports success as true, unlike SaveProfile, HoldFile and ReleaseFile, which
        // return 0.
        return file.ReadWriteHeader(true) ? S_OK : kEngineWriteFailed;
    }
    // The count is set before the file is created and already covers all the records saved below.
    file.header.profileCount = static_cast<int32_t>(records.size());
    // The file is created by the hold (as by the first save) and stays open
    // for the saves, instead of being opened again for each profile.
    if (file.HoldFile() != 0) {
        return kEngineWriteFailed;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        file.profile = records[i];
        // The identifiers follow one another without gaps, in the order of the description's
        // profiles, because skipped profiles never entered records.
        if (file.SaveProfile(kFirstProfileId + static_cast<int32_t>(i)) != 0) {
            return kEngineWriteFailed;
        }
    }
    // The outcome of the release decides the result, so an error at that point is reported too.
    return file.ReleaseFile() == 0 ? S_OK : kEngineWriteFailed;
}

// Finds the connector in the description, confirms it in the table file, and only then changes
// anything. The order of the checks settles the result: a connector absent from the table gives
// kEngineNotFound even when it could not be an own connector either.
HRESULT CEngineConfiguration::SetMainConnector(const CEngineDescription& description, const GUID& id) const
{
    if (!HasConfiguration()) {
        return kEngineNoConfiguration;
    }
    const EngineConnector* own = description.FindConnectorById(id);
    if (own == nullptr) {
        return kEngineNotFound;
    }
    OpenTable table;
    if (!table.Open(TablesPath(), TF_MODE_READWRITE)) {
        return kEngineReadFailed;
    }
    int16_t number = 0;
    if (FindSystemRecord(table.table(), own->idText.c_str(), &number) != 0 || number != own->systemNumber) {
        return kEngineNotFound;
    }
    if (!own->ownConnector) {
        return kEngineNotOwnConnector;
    }
    // Returning here leaves the profile file as it is; the table is closed unchanged by its
    // destructor.
    if (GetMainSystemNumber(table.table()) == number) {
        return S_OK;
    }
    // Must be collected while the table is open, because the profile file is written after the
    // close. It limits the partners to connectors this configuration really contains.
    const std::vector<const EngineConnector*> present = ConnectorsInTable(description, table.table());
    StoreU16(table.table().header + TableHeaderLayout::kMainSystem, static_cast<uint16_t>(number));
    // Marks the header as changed, so that Close writes the new main system back.
    table.table().modified |= kTableFileChangedHeader;
    // The table is stored first; if that fails, the profile file has not been touched.
    if (!table.Close()) {
        return kEngineWriteFailed;
    }
    return WriteProfileFile(description, *own, present);
}

} // namespace cu
