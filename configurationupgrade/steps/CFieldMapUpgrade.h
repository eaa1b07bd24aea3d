// The field map step: carries the user's field maps of the old table file
// (tables.itb) into the new one. For each profile of the new configuration
// paired with an old profile, every old map between the old connector's table
// and a partner table of that data type is translated to the new field lists
// (fields matched by application field id, user-defined fields by label and
// group), fields that are new get default mappings, and the result is written
// as a new map "Default" of the new table file.
//
// The old table file is only read, through a copy in a temporary directory;
// the new one is changed in place.
#pragma once

#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/steps/CFieldListDirectory.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cu {

struct IConnectorsVersionMap;

class CFieldMapUpgrade : public CUpgradeBase {
public:
    CFieldMapUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                     const wchar_t* newProfile, const IConnectorsVersionMap* map);
    ~CFieldMapUpgrade() override;

    // 0, also when the old table file cannot be copied or opened (nothing is
    // done then); CU_E_STEP_TABLE_FILE when the new table file cannot be opened.
    [[nodiscard]] virtual HRESULT Upgrade();

    // Translates one old map (its record and index entry) between system
    // record A (the profile connector's table, data type index a) and system
    // record B (the partner's) into a new map of the new table file. Maps whose
    // connectors, data types or field lists cannot be found in the new table
    // file are skipped. Answers 0.
    [[nodiscard]] virtual HRESULT UpgradeFieldMap(TableFile& oldTable, TableFile& newTable,
                                                  const CSystemRecord& systemA, int dataTypeIndexA,
                                                  const CSystemRecord& systemB, int dataTypeIndexB, ByteView oldMap,
                                                  const MapInfo& oldInfo);

    // The new fields of one old mapped pair (a in old A, b in old B): *newA
    // and *newB, -1 where none corresponds. Nothing is done unless a and b are
    // fields of their lists. Answers 0.
    [[nodiscard]] virtual HRESULT MapField(const CFieldList& oldA, int a, const CFieldList& oldB, int b,
                                           const CFieldList& newA, int* newIndexA, const CFieldList& newB,
                                           int* newIndexB);

    // Default mappings for fields of new A left unmapped (see the source).
    // oldMap has one slot per field of old A (the direction A to B). Answers 0.
    [[nodiscard]] virtual HRESULT MapNewFields(const CFieldList& oldA, const CFieldList& oldB,
                                               const std::vector<int16_t>& oldMap, CFieldList& newA, CFieldList& newB,
                                               std::vector<int16_t>& newMap);

    // The first field of list with application field id id.
    virtual bool FindFieldById(const CFieldList& list, uint32_t id, int* index);

private:
    // The field lists of both table files while maps are translated: the
    // directories of the lists, the lists read so far by index and the new
    // ones written, and per pair of held lists the new field of every old field.
    struct HeldLists {
        CFieldListDirectory oldDirectory;
        CFieldListDirectory newDirectory;
        std::map<int, CFieldList> oldLists;
        std::map<int, CFieldList> newLists;
        std::set<int> written;
        std::set<const CFieldList*> lists;
        std::map<std::pair<const CFieldList*, const CFieldList*>, std::vector<int>> correspondences;
        // The pairs of lists asked for last, with their correspondences.
        struct RecentPair {
            const CFieldList* oldList = nullptr;
            const CFieldList* newList = nullptr;
            const std::vector<int>* known = nullptr;
        };
        static constexpr size_t kRecentPairs = 2;
        RecentPair recent[kRecentPairs];
        size_t nextRecent = 0;
    };
    // Holds the lists of two table files while it lives: for the whole step in
    // Upgrade, for one map when UpgradeFieldMap is called on its own.
    class ListsHeld;

    void UpgradeProfileMaps(TableFile& oldTable, TableFile& newTable, const std::vector<MapInfo>& maps);
    // The held field list of (tableId, dataTypeId), read on first use; null
    // when there is none or it cannot be read.
    CFieldList* HeldList(TableFile& table, const CFieldListDirectory& directory, std::map<int, CFieldList>& held,
                         int16_t tableId, int16_t dataTypeId, int* index);
    // Writes new list index, once while the lists are held.
    int WriteNewList(TableFile& newTable, int index, CFieldList& list);
    // The field of newList that corresponds to field k of oldList; worked out
    // once per pair of held lists.
    int Corresponding(const CFieldList& oldList, int k, const CFieldList& newList);

    std::string newTablesPath_;
    std::wstring oldTablesWide_;
    const IConnectorsVersionMap* map_;
    ProfileStageFrame frame_;
    // Set while a ListsHeld lives.
    HeldLists* held_ = nullptr;
    // Old maps already translated: a map is carried once, however many new
    // profiles pair with the old profile that uses it.
    std::set<int16_t> translatedMaps_;
};

} // namespace cu
