#include "configurationupgrade/steps/CFieldMapUpgrade.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/steps/CFieldListDirectory.h"
#include "configurationupgrade/steps/CTableFileSession.h"
#include "configurationupgrade/steps/CTemporaryDirectory.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string_view>

namespace cu {

namespace R = MapRecordLayout;

namespace {

constexpr const char* kUnit = "CFieldMapUpgrade";
constexpr char kNewMapName[] = "Default";
// Flag bit of an old map that the new map keeps; maps without it get kFlagHighestTracked.
constexpr uint32_t kMapFlagKept = 0x20;

// Fields that are never mapped by default: the connectors' own record keys.
// Each begins with '_', which has no other case: a name that does not is none
// of them, and is not copied to be compared.
bool IsRecordKeyField(std::string_view name)
{
    if (name.empty() || name.front() != '_') {
        return false;
    }
    const std::string text(name);
    return EqualsNoCase(text, std::string("_RecordID")) || EqualsNoCase(text, std::string("_UniqueID")) ||
           EqualsNoCase(text, std::string("_Delta"));
}

// The header fields and slots of a stored map record.
struct StoredMap {
    int16_t sourceList = -1;
    int16_t destinationList = -1;
    uint32_t flags = 0;
    std::vector<int16_t> slots;
};

bool ParseMapRecord(ByteView bytes, StoredMap& out)
{
    if (!bytes.I16(R::kSourceList, out.sourceList) || !bytes.I16(R::kDestinationList, out.destinationList) ||
        !bytes.U32(R::kFlags, out.flags)) {
        return false;
    }
    const size_t count = (bytes.size() - R::kHeaderSize) / R::kSlotSize;
    out.slots.resize(count);
    for (size_t k = 0; k < count; ++k) {
        bytes.I16(R::kSlots + R::kSlotSize * k, out.slots[k]);
    }
    return true;
}

// The old map in the direction A to B: one slot per field of old A, holding
// the mapped field of old B or -1. A map stored from B's list to A's list is
// inverted; slots that name no field of the other side are dropped.
std::vector<int16_t> OldMapFromAToB(const StoredMap& stored, int oldIndexA, int oldIndexB, int countA, int countB)
{
    std::vector<int16_t> slots(static_cast<size_t>(countA), -1);
    const bool reversed = stored.sourceList == oldIndexB && stored.destinationList == oldIndexA;
    const int storedCount = static_cast<int>(stored.slots.size());
    if (reversed) {
        for (int k = 0; k < countB && k < storedCount; ++k) {
            const int a = stored.slots[static_cast<size_t>(k)];
            if (a >= 0 && a < countA) {
                slots[static_cast<size_t>(a)] = static_cast<int16_t>(k);
            }
        }
    } else {
        for (int a = 0; a < countA && a < storedCount; ++a) {
            const int b = stored.slots[static_cast<size_t>(a)];
            if (b >= 0 && b < countB) {
                slots[static_cast<size_t>(a)] = static_cast<int16_t>(b);
            }
        }
    }
    return slots;
}

std::vector<uint8_t> BuildMapRecord(int16_t sourceList, int16_t destinationList, uint32_t flags,
                                    const std::vector<int16_t>& slots)
{
    std::vector<uint8_t> record(R::RecordSize(slots.size()), 0);
    StoreU16(record.data() + R::kSourceList, static_cast<uint16_t>(sourceList));
    StoreU16(record.data() + R::kDestinationList, static_cast<uint16_t>(destinationList));
    std::memcpy(record.data() + R::kName, kNewMapName, sizeof(kNewMapName));
    StoreU32(record.data() + R::kFlags, flags);
    for (size_t k = 0; k < slots.size(); ++k) {
        StoreU16(record.data() + R::kSlots + R::kSlotSize * k, static_cast<uint16_t>(slots[k]));
    }
    return record;
}

// The new field of list for old field k of oldList: a user-defined field by
// its label and group first, then any field by its application field id.
int CorrespondingField(const CFieldList& oldList, int k, const CFieldList& list)
{
    const uint32_t id = oldList.FieldId(k);
    int found = -1;
    if (IsUserDefinedFieldId(id)) {
        found = list.FindByLabel(oldList.Label(k), oldList.Group(k), true);
    }
    if (found < 0) {
        found = list.FindById(id);
    }
    return found;
}

void MapPair(CFieldList& newA, int c, CFieldList& newB, int k, std::vector<int16_t>& newMap)
{
    newMap[static_cast<size_t>(c)] = static_cast<int16_t>(k);
    newA.SetMapped(c, static_cast<int16_t>(k));
    newB.SetMapped(k, static_cast<int16_t>(c));
}

} // namespace

class CFieldMapUpgrade::ListsHeld {
public:
    ListsHeld(CFieldMapUpgrade& step, TableFile& oldTable, TableFile& newTable) : step_(step)
    {
        lists_.oldDirectory.Build(oldTable);
        lists_.newDirectory.Build(newTable);
        step_.held_ = &lists_;
    }
    ~ListsHeld() { step_.held_ = nullptr; }
    ListsHeld(const ListsHeld&) = delete;
    ListsHeld& operator=(const ListsHeld&) = delete;

private:
    CFieldMapUpgrade& step_;
    HeldLists lists_;
};

CFieldMapUpgrade::CFieldMapUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                   const wchar_t* newProfile, const IConnectorsVersionMap* map)
    : map_(map), frame_(oldDir, oldProfile, newDir, newProfile, map)
{
    oldTablesWide_ = ConfigurationDirectory(oldDir, oldProfile) + L"\\" + kTableFileName;
    newTablesPath_ = WideToUtf8(ConfigurationDirectory(newDir, newProfile) + L"\\" + kTableFileName);
}

// The frame removes the temporary directory of the old profile copy.
CFieldMapUpgrade::~CFieldMapUpgrade() = default;

HRESULT CFieldMapUpgrade::Upgrade()
{
    try {
        // Without the old file no profile pairs: the stage then carries nothing.
        IgnoreResult(frame_.Open());
        // The step reads new profiles and runs nothing that opens their file.
        frame_.HoldNewFile();

        CTemporaryDirectory temporary;
        std::wstring copy;
        if (!temporary.Create() || !temporary.CopyInto(oldTablesWide_, kTableFileName, &copy)) {
            return CU_S_OK;
        }
        CTableFileSession oldTable;
        if (oldTable.Open(WideToUtf8(copy), TF_MODE_READ) != DF_OK) {
            return CU_S_OK;
        }
        CTableFileSession newTable;
        const int opened = newTable.Open(newTablesPath_, TF_MODE_READWRITE);
        if (opened != DF_OK) {
            return TkSSLog_Error_S(kUnit, __LINE__, newTablesPath_.c_str(), CU_E_STEP_TABLE_FILE);
        }

        // The maps of the old file by data type id, each group in map number
        // order. The walk stops after as many used maps as the file counts and
        // never passes the index's capacity.
        std::map<int, std::vector<MapInfo>> maps;
        TableFile& old = oldTable.table();
        int remaining = GetUsedMapCount(old);
        const int capacity = GetMapCapacity(old);
        for (int k = 1; k <= capacity && remaining > 0; ++k) {
            if (!IsMapUsed(old, k)) {
                continue;
            }
            --remaining;
            MapInfo info;
            if (ReadMap(old, k, &info, nullptr, 0) == DF_OK) {
                maps[info.dataTypeId].push_back(info);
            }
        }

        if (!maps.empty()) {
            // The field lists are read and indexed once for the whole step.
            const ListsHeld lists(*this, old, newTable.table());
            const int32_t profiles = frame_.NewProfileCount();
            for (int32_t i = 0; i < profiles; ++i) {
                if (!frame_.Match(i)) {
                    continue;
                }
                ReportProgress(kProgressFieldMaps, 0);
                // Map index entries hold the data type id in one byte.
                const int16_t dataType = frame_.OldFile().profile.dataType;
                const auto group = maps.find(dataType);
                if (dataType >= 0 && dataType <= 0xFF && group != maps.end()) {
                    UpgradeProfileMaps(old, newTable.table(), group->second);
                }
            }
        }

        oldTable.Close();
        const int closed = newTable.Close();
        if (closed != DF_OK) {
            // The step goes on with the next one: what could not be stored is lost.
            TkSSLog_Error_S(kUnit, __LINE__, newTablesPath_.c_str(), closed);
        }
        return CU_S_OK;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

// The maps of the loaded old profile's data type between the old connector's
// table and a partner table.
void CFieldMapUpgrade::UpgradeProfileMaps(TableFile& oldTable, TableFile& newTable, const std::vector<MapInfo>& maps)
{
    const int16_t oldSystemId = frame_.OldFile().header.configurationNumber;
    const int16_t dataType = frame_.OldFile().profile.dataType;
    CSystemRecord systemA;
    int indexA = -1;
    // A record that cannot be read leaves indexA at -1: no map is carried then.
    IgnoreResult(ReadSystemRecord(oldTable, oldSystemId, dataType, &systemA, &indexA));
    for (const MapInfo& info : maps) {
        if (info.dataTypeId != static_cast<uint8_t>(dataType)) {
            continue;
        }
        int16_t partner = 0;
        if (info.tableIdB == oldSystemId) {
            partner = info.tableIdA;
        } else if (info.tableIdA == oldSystemId) {
            partner = info.tableIdB;
        } else {
            continue;
        }
        // A map is translated once: a second new profile of the same data
        // type pairs with the same old profile and would write it again.
        if (translatedMaps_.count(info.mapNumber) != 0) {
            continue;
        }
        CSystemRecord systemB;
        int indexB = -1;
        if (Failed(ReadSystemRecord(oldTable, partner, dataType, &systemB, &indexB))) {
            continue;
        }
        if (indexA < 0 || indexB < 0 || info.recordNumber < 0) {
            continue;
        }
        const uint32_t size = GetMapDataSize(oldTable, info.mapNumber);
        if (size < R::kHeaderSize) {
            TkSSLog_Error_SL(kUnit, __LINE__, "Map record unreadable", info.mapNumber, static_cast<long>(size));
            continue;
        }
        std::vector<uint8_t> data(size);
        MapInfo read;
        const int code = ReadMap(oldTable, info.mapNumber, &read, data.data(), size);
        if (code != DF_OK) {
            TkSSLog_Error_SL(kUnit, __LINE__, "Map record unreadable", info.mapNumber, code);
            continue;
        }
        translatedMaps_.insert(info.mapNumber);
        // Answers 0: what cannot be translated is skipped and logged there.
        IgnoreResult(UpgradeFieldMap(oldTable, newTable, systemA, indexA, systemB, indexB,
                                     ByteView(data.data(), data.size()), read));
    }
}

CFieldList* CFieldMapUpgrade::HeldList(TableFile& table, const CFieldListDirectory& directory,
                                       std::map<int, CFieldList>& held, int16_t tableId, int16_t dataTypeId,
                                       int* index)
{
    const int found = directory.Find(tableId, dataTypeId);
    *index = found;
    if (found < 0) {
        return nullptr;
    }
    auto it = held.find(found);
    if (it == held.end()) {
        CFieldList list;
        // A list that cannot be read is tried again by the next map.
        if (!ReadFieldListAt(table, found, list)) {
            return nullptr;
        }
        it = held.emplace(found, std::move(list)).first;
        held_->lists.insert(&it->second);
    }
    return &it->second;
}

int CFieldMapUpgrade::Corresponding(const CFieldList& oldList, int k, const CFieldList& newList)
{
    // Only held lists stay what they are for the step (their fields' names,
    // labels and ids never change); a list read for one map is looked up afresh.
    if (held_ == nullptr) {
        return CorrespondingField(oldList, k, newList);
    }
    // A map asks for the two sides' pairs in turn, field after field: the
    // last two pairs are found without a lookup.
    const std::vector<int>* known = nullptr;
    for (const HeldLists::RecentPair& recent : held_->recent) {
        if (recent.oldList == &oldList && recent.newList == &newList) {
            known = recent.known;
        }
    }
    if (known == nullptr) {
        if (held_->lists.count(&oldList) == 0 || held_->lists.count(&newList) == 0) {
            return CorrespondingField(oldList, k, newList);
        }
        std::vector<int>& found = held_->correspondences[std::make_pair(&oldList, &newList)];
        if (found.empty()) {
            found.resize(static_cast<size_t>(oldList.Count()));
            for (int field = 0; field < oldList.Count(); ++field) {
                found[static_cast<size_t>(field)] = CorrespondingField(oldList, field, newList);
            }
        }
        held_->recent[held_->nextRecent] = {&oldList, &newList, &found};
        held_->nextRecent = (held_->nextRecent + 1) % HeldLists::kRecentPairs;
        known = &found;
    }
    return k >= 0 && static_cast<size_t>(k) < known->size() ? (*known)[static_cast<size_t>(k)]
                                                            : CorrespondingField(oldList, k, newList);
}

int CFieldMapUpgrade::WriteNewList(TableFile& newTable, int index, CFieldList& list)
{
    // The stored form of a list does not hold its mapped-field values, so a
    // list already written while the lists are held would be written with the same bytes.
    if (held_->written.count(index) != 0) {
        return DF_OK;
    }
    const int code = WriteFieldList(newTable, index, list.block().data(), static_cast<uint32_t>(list.block().size()));
    if (code == DF_OK) {
        held_->written.insert(index);
    }
    return code;
}

HRESULT CFieldMapUpgrade::UpgradeFieldMap(TableFile& oldTable, TableFile& newTable, const CSystemRecord& systemA,
                                          int dataTypeIndexA, const CSystemRecord& systemB, int dataTypeIndexB,
                                          ByteView oldMap, const MapInfo& oldInfo)
{
    if (map_ == nullptr) {
        return CU_S_OK;
    }
    ConnectorVersionInfo connectorA;
    ConnectorVersionInfo connectorB;
    if (!map_->FindByOldVersionName(systemA.Name().c_str(), systemA.TableId(), &connectorA) ||
        !map_->FindByOldVersionName(systemB.Name().c_str(), systemB.TableId(), &connectorB)) {
        return CU_S_OK;
    }
    // Both sides are read for the data type of side A (index B named the
    // same data type in the old partner's record).
    const int16_t dataTypeId = systemA.DataTypeId(dataTypeIndexA);
    if (dataTypeIndexA < 0 || dataTypeIndexB < 0) {
        return CU_S_OK;
    }

    CSystemRecord newSystemA;
    CSystemRecord newSystemB;
    int newIndexA = -1;
    int newIndexB = -1;
    // A record that cannot be read leaves its index at -1, checked below.
    IgnoreResult(
        ReadSystemRecord(newTable, static_cast<int16_t>(connectorA.systemId), dataTypeId, &newSystemA, &newIndexA));
    IgnoreResult(
        ReadSystemRecord(newTable, static_cast<int16_t>(connectorB.systemId), dataTypeId, &newSystemB, &newIndexB));
    if (newIndexA < 0 || newIndexB < 0) {
        return CU_S_OK;
    }

    // The lists are those held for the step (read and indexed once); called
    // on its own, they are held for this map.
    std::optional<ListsHeld> ownLists;
    if (held_ == nullptr) {
        ownLists.emplace(*this, oldTable, newTable);
    }
    HeldLists& held = *held_;
    CFieldList ownNewB;
    CFieldList* lists[4] = {};
    int oldListA = -1, oldListB = -1, newListA = -1, newListB = -1;
    lists[0] = HeldList(oldTable, held.oldDirectory, held.oldLists, systemA.TableId(), dataTypeId, &oldListA);
    lists[1] = lists[0] ? HeldList(oldTable, held.oldDirectory, held.oldLists, systemB.TableId(), dataTypeId, &oldListB)
                        : nullptr;
    lists[2] = lists[1]
                   ? HeldList(newTable, held.newDirectory, held.newLists, newSystemA.TableId(), dataTypeId, &newListA)
                   : nullptr;
    lists[3] = lists[2]
                   ? HeldList(newTable, held.newDirectory, held.newLists, newSystemB.TableId(), dataTypeId, &newListB)
                   : nullptr;
    bool found = lists[3] != nullptr;
    // One list on both sides is mapped as two copies of it.
    if (found && newListA == newListB) {
        lists[3] = &ownNewB;
        found = ReadFieldListAt(newTable, newListB, ownNewB);
    }
    StoredMap stored;
    if (!found || !ParseMapRecord(oldMap, stored)) {
        return CU_S_OK;
    }
    const CFieldList& oldA = *lists[0];
    const CFieldList& oldB = *lists[1];
    CFieldList& newA = *lists[2];
    CFieldList& newB = *lists[3];

    const std::vector<int16_t> oldSlots = OldMapFromAToB(stored, oldListA, oldListB, oldA.Count(), oldB.Count());
    const uint32_t flags = (stored.flags & kMapFlagKept) != 0 ? kMapFlagKept : R::kFlagHighestTracked;
    std::vector<int16_t> newSlots(static_cast<size_t>(newA.Count()), -1);
    // The mapped-field values are working values: whatever a file stored,
    // both new lists start unmapped.
    newA.SetAllUnmapped();
    newB.SetAllUnmapped();

    for (int a = 0; a < oldA.Count(); ++a) {
        const int b = oldSlots[static_cast<size_t>(a)];
        if (b < 0) {
            continue;
        }
        int na = -1;
        int nb = -1;
        // Answers 0; na and nb stay -1 where no new field corresponds.
        IgnoreResult(MapField(oldA, a, oldB, b, newA, &na, newB, &nb));
        if (na >= 0 && nb >= 0) {
            MapPair(newA, na, newB, nb, newSlots);
        }
    }
    // Answers 0.
    IgnoreResult(MapNewFields(oldA, oldB, oldSlots, newA, newB, newSlots));

    const int m = GetFreeMapNumber(newTable);
    if (m < 1) {
        TkSSLog_Error_SL(kUnit, __LINE__, "No free map number", m, newTable.lastError);
        return CU_S_OK;
    }
    MapInfo info;
    info.mapNumber = static_cast<int16_t>(m);
    info.dataTypeId = static_cast<uint8_t>(dataTypeId);
    info.tableIdA = newSystemA.TableId();
    info.dataTypeValueA = newSystemA.DataTypeValue(newIndexA);
    info.tableIdB = newSystemB.TableId();
    info.dataTypeValueB = newSystemB.DataTypeValue(newIndexB);
    info.recordNumber = static_cast<int16_t>(m);
    info.secondNumber = -1;
    info.carriedValue = oldInfo.carriedValue;

    const std::vector<uint8_t> record =
        BuildMapRecord(static_cast<int16_t>(newListA), static_cast<int16_t>(newListB), flags, newSlots);
    // Each write is made and each failure logged on its own; none is a
    // failure of the step, the other maps go on.
    int code = WriteNewList(newTable, newListA, newA);
    if (code != DF_OK) {
        TkSSLog_Error_SL(kUnit, __LINE__, "Field list not written", newListA, code);
    }
    code = WriteNewList(newTable, newListB, newB);
    if (code != DF_OK) {
        TkSSLog_Error_SL(kUnit, __LINE__, "Field list not written", newListB, code);
    }
    code = WriteMap(newTable, m, &info, record.data(), static_cast<uint32_t>(record.size()));
    if (code != DF_OK) {
        TkSSLog_Error_SL(kUnit, __LINE__, "Map not written", m, code);
    }
    return CU_S_OK;
}

HRESULT CFieldMapUpgrade::MapField(const CFieldList& oldA, int a, const CFieldList& oldB, int b,
                                   const CFieldList& newA, int* newIndexA, const CFieldList& newB, int* newIndexB)
{
    if (a < 0 || b < 0 || a >= oldA.Count() || b >= oldB.Count()) {
        return CU_S_OK;
    }
    *newIndexA = Corresponding(oldA, a, newA);
    *newIndexB = Corresponding(oldB, b, newB);
    return CU_S_OK;
}

HRESULT CFieldMapUpgrade::MapNewFields(const CFieldList& oldA, const CFieldList& oldB,
                                       const std::vector<int16_t>& oldMap, CFieldList& newA, CFieldList& newB,
                                       std::vector<int16_t>& newMap)
{
    const int count = newA.Count();
    for (int c = 0; c < count; ++c) {
        const uint32_t id = newA.FieldId(c);
        if (newA.Mapped(c) >= 0 || IsUserDefinedFieldId(id) || IsRecordKeyField(newA.FieldNameView(c))) {
            continue;
        }
        int k = -1;
        if (!FindFieldById(newB, id, &k) || newB.Mapped(k) >= 0) {
            continue;
        }
        int old = -1;
        if (!FindFieldById(oldA, id, &old)) {
            // A field the old table did not have.
            MapPair(newA, c, newB, k, newMap);
            continue;
        }
        // A field the old connector had but could not map, because the old
        // partner lacked it, and that the user left unmapped.
        const bool oldUnmapped = static_cast<size_t>(old) >= oldMap.size() || oldMap[static_cast<size_t>(old)] < 0;
        int oldPartner = -1;
        if (oldUnmapped && !FindFieldById(oldB, id, &oldPartner)) {
            MapPair(newA, c, newB, k, newMap);
        }
    }
    return CU_S_OK;
}

bool CFieldMapUpgrade::FindFieldById(const CFieldList& list, uint32_t id, int* index)
{
    const int found = list.FindById(id);
    if (index != nullptr) {
        *index = found;
    }
    return found >= 0;
}

} // namespace cu
