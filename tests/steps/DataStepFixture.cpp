/*
 * Builds the small old and new configurations that the data step tests run on, and reads the
 * result back. Constructing DataStepLocations creates the profile directories and fills the
 * version map; a test then writes profiles and table files into those locations before it runs a
 * step. LoadNewProfile afterwards shows what the new profile file holds. The old and new tables
 * use the same class ids for corresponding systems but different table ids, names and data type
 * values, so a test can tell which side a value came from.
 */
#include "tests/steps/DataStepFixture.h"

#include "configurationupgrade/support/TextConversion.h"

namespace cutest {

namespace {

cu::ConnectorVersionInfo Entry(const char* name, int32_t systemId)
{
    cu::ConnectorVersionInfo entry;
    entry.name = name;
    entry.systemId = systemId;
    return entry;
}

bool WriteProfiles(const std::wstring& path, const char* connector, int16_t number,
                   const std::vector<cu::ProfileRecordFields>& profiles)
{
    ProfileFileBuilder builder;
    // config refers to the configuration inside the builder, so the profiles pushed onto it below
    // are part of what WriteTo writes.
    ProfileConfigurationFixture& config = builder.AddConfiguration(connector, number);
    for (const cu::ProfileRecordFields& record : profiles) {
        ProfileFixture profile;
        profile.record = record;
        config.profiles.push_back(profile);
    }
    return builder.WriteTo(path);
}

} // namespace

DataStepLocations::DataStepLocations()
{
    CreateDirectories(oldProfileDir());
    CreateDirectories(newProfileDir());
    cu::ConnectorVersionInfo own = Entry(kNewOwnName, kNewOwnSystem);
    // The map is entered from the new side: system 3 carries old system 1, and system 5 below
    // carries old system 2.
    own.oldVersions.push_back(Entry(kOldOwnName, kOldOwnSystem));
    map.Add(own);
    cu::ConnectorVersionInfo partner = Entry(kNewPartnerName, kNewPartnerSystem);
    partner.oldVersions.push_back(Entry(kOldPartnerName, kOldPartnerSystem));
    map.Add(partner);
}

bool DataStepLocations::WriteOldProfiles(const std::vector<cu::ProfileRecordFields>& profiles) const
{
    // The system id doubles as the configuration number: 1 here, 3 in the new file.
    return WriteProfiles(oldProfileFile(), kOldOwnName, kOldOwnSystem, profiles);
}

bool DataStepLocations::WriteNewProfiles(const std::vector<cu::ProfileRecordFields>& profiles) const
{
    return WriteProfiles(newProfileFile(), kNewOwnName, kNewOwnSystem, profiles);
}

cu::ProfileRecordFields DataProfile(int16_t dataType, const std::string& partner, int16_t partnerSystemId)
{
    // Fields not set here keep their defaults; tests set options on the returned record before
    // writing it.
    cu::ProfileRecordFields record;
    record.dataType = dataType;
    record.textA = partner;
    record.partnerSystemId = partnerSystemId;
    return record;
}

cu::ProfileRecordFields LoadNewProfile(const DataStepLocations& where, int32_t index, long* result)
{
    cu::CCVXProfile file;
    file.SetFilePath(cu::WideToUtf8(where.newProfileFile()));
    // Stays -1 when the header cannot be read, since LoadProfile is then not called. The record is
    // returned in either case, so a caller that must detect failure has to pass result.
    long loaded = -1;
    if (file.ReadWriteHeader(false)) {
        loaded = file.LoadProfile(cu::kFirstProfileId + index);
    }
    if (result != nullptr) {
        *result = loaded;
    }
    return file.profile;
}

TableFileSystem DataSystem(int16_t number, const std::string& name, int16_t dataTypeValue,
                           const std::string& typeName, const std::string& classId)
{
    TableFileSystem system;
    system.number = number;
    system.name = name;
    system.firstId = classId;
    TableFileDataType type;
    type.value = dataTypeValue;
    type.id = 0;
    type.text40 = typeName;
    // Derived from the value so that the two can be told apart: the new own system has value 30
    // and sub type 31, the new partner 50 and 51.
    type.subType = static_cast<int16_t>(dataTypeValue + 1);
    system.dataTypes = {type};
    return system;
}

TableFileField DataField(const std::string& name, uint32_t id, const std::string& label, int16_t group)
{
    TableFileField field;
    field.name = name;
    field.applicationFieldId = id;
    // An empty label falls back to the name, so a field given only a name and id can still be
    // found by label.
    field.label = label.empty() ? name : label;
    field.group = group;
    return field;
}

TableFileFieldList DataList(int index, int16_t tableId, const std::vector<TableFileField>& fields)
{
    TableFileFieldList list;
    list.index = index;
    list.tableId = tableId;
    // Matches the id 0 that DataSystem gives its data type.
    list.dataTypeId = 0;
    list.name = "Fields of " + std::to_string(tableId);
    list.fields = fields;
    return list;
}

TableFileBuilder OldTables()
{
    TableFileBuilder builder;
    builder.AddSystem(DataSystem(kOldOwnSystem, kOldOwnName, 10, "Calendar", kOwnClassId));
    builder.AddSystem(DataSystem(kOldPartnerSystem, kOldPartnerName, 20, "Date Book", kPartnerClassId));
    // This system has no counterpart in NewTables.
    builder.AddSystem(DataSystem(kOldOrphanSystem, kOldOrphanName, 40, "Calendar", kOrphanClassId));
    builder.SetMainSystem(kOldOwnSystem);
    return builder;
}

TableFileBuilder NewTables()
{
    TableFileBuilder builder;
    // The class id is the one the old own system has, so a handler looked up by class id is the
    // same for both sides.
    builder.AddSystem(DataSystem(kNewOwnSystem, kNewOwnName, 30, "Calendar", kOwnClassId));
    builder.AddSystem(DataSystem(kNewPartnerSystem, kNewPartnerName, 50, "Date Book", kPartnerClassId));
    builder.SetMainSystem(kNewOwnSystem);
    return builder;
}

} // namespace cutest
