// Fixtures of the data step tests (field maps, filters, history): an old and a
// new configuration location with their profile files, table files of a few
// connector systems, and the connector version map that relates them.
//
// Systems (table ids) and the version map:
//     old "Outlook Old" (1)  ->  new "Outlook" (3)   the configurations' own connector
//     old "Palm Old"    (2)  ->  new "Palm"    (5)   the profiles' partner
//     old "Notes Old"   (4)      no new version
// Data types: id 0 "Calendar"/"Date Book" (appointments), id 3 contacts.
// The old configuration is configuration 1 of "Outlook Old", the new one
// configuration 3 of "Outlook".
#pragma once

#include "configurationupgrade/connectors/ImplConnectorVersionMap.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/legacy/CCVXProfileRecords.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/StageFixtures.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

constexpr int16_t kOldOwnSystem = 1;
constexpr int16_t kOldPartnerSystem = 2;
constexpr int16_t kOldOrphanSystem = 4;
constexpr int16_t kNewOwnSystem = 3;
constexpr int16_t kNewPartnerSystem = 5;
constexpr const char* kOldOwnName = "Outlook Old";
constexpr const char* kOldPartnerName = "Palm Old";
constexpr const char* kOldOrphanName = "Notes Old";
constexpr const char* kNewOwnName = "Outlook";
constexpr const char* kNewPartnerName = "Palm";

// Class identifiers stored in the system records (registry form).
constexpr const char* kOwnClassId = "{5EED0001-0000-4000-8000-000000000001}";
constexpr const char* kPartnerClassId = "{5EED0002-0000-4000-8000-000000000002}";
constexpr const char* kOrphanClassId = "{5EED0004-0000-4000-8000-000000000004}";

// The stage locations (Old\Old.CFG, New\New.CFG) with the profile
// directories beside them and the version map above.
class DataStepLocations : public StageLocations {
public:
    DataStepLocations();

    // Profile directories (history files, cvlink.ini, cvlink.upg).
    std::wstring oldProfileDir() const { return std::wstring(oldDir()) + L"\\Old"; }
    std::wstring newProfileDir() const { return std::wstring(newDir()) + L"\\New"; }
    std::wstring oldTables() const { return oldConfig() + L"\\tables.itb"; }
    std::wstring newTables() const { return newConfig() + L"\\tables.itb"; }
    std::wstring oldFilters() const { return oldConfig() + L"\\FILTERS.CV"; }
    std::wstring newFilters() const { return newConfig() + L"\\FILTERS.CV"; }

    // The profile files: old configuration 1 of "Outlook Old", new
    // configuration 3 of "Outlook", with these profiles (110, 111, ...).
    bool WriteOldProfiles(const std::vector<cu::ProfileRecordFields>& profiles) const;
    bool WriteNewProfiles(const std::vector<cu::ProfileRecordFields>& profiles) const;

    cu::ImplConnectorVersionMap map;
};

// A profile of a data type synchronised with a partner connector.
cu::ProfileRecordFields DataProfile(int16_t dataType, const std::string& partner, int16_t partnerSystemId);

// Profile index of the new profile file read back (its loaded record).
cu::ProfileRecordFields LoadNewProfile(const DataStepLocations& where, int32_t index, long* result = nullptr);

// A system record with one data type (value, id 0 named typeName) and a class id.
TableFileSystem DataSystem(int16_t number, const std::string& name, int16_t dataTypeValue,
                           const std::string& typeName, const std::string& classId);

// A field entry.
TableFileField DataField(const std::string& name, uint32_t id, const std::string& label = "", int16_t group = 0);

// A field list of table tableId, data type id 0, at index entry index.
TableFileFieldList DataList(int index, int16_t tableId, const std::vector<TableFileField>& fields);

// The builders of the standard old and new table files (systems only).
TableFileBuilder OldTables();
TableFileBuilder NewTables();

} // namespace cutest
