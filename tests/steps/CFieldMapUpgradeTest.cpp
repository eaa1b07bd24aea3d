// The field map step over old and new table files: maps translated to the new
// field lists, inverted when stored in the partner's direction, user-defined
// fields matched by label and group, new fields mapped by default; maps that
// cannot be carried are skipped; the old configuration stays as it was.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/steps/CFieldMapUpgrade.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/DataStepFixture.h"
#include "tests/support/StageFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace cutest;

namespace {

namespace R = cu::MapRecordLayout;

constexpr uint32_t kFree = 17001;

// One map of a table file as stored.
struct StoredMap {
    cu::MapInfo info;
    int16_t source = 0;
    int16_t destination = 0;
    std::string name;
    uint32_t flags = 0;
    std::vector<int16_t> slots;
};

std::vector<StoredMap> ReadMaps(const std::wstring& path)
{
    std::vector<StoredMap> maps;
    cu::TableFile table;
    if (cu::OpenTableFile(cu::WideToUtf8(path).c_str(), table, cu::TF_MODE_READ) != cu::DF_OK) {
        ADD_FAILURE() << "table file does not open";
        return maps;
    }
    for (int k = 1; k <= cu::GetMapCapacity(table); ++k) {
        if (!cu::IsMapUsed(table, k)) {
            continue;
        }
        StoredMap map;
        const uint32_t size = cu::GetMapDataSize(table, k);
        std::vector<uint8_t> data(size);
        EXPECT_EQ(cu::DF_OK, cu::ReadMap(table, k, &map.info, data.data(), size));
        cu::ByteView view(data.data(), data.size());
        view.I16(R::kSourceList, map.source);
        view.I16(R::kDestinationList, map.destination);
        view.Text(R::kName, R::kNameSize, map.name);
        view.U32(R::kFlags, map.flags);
        for (size_t s = R::kSlots; s + 2 <= data.size(); s += 2) {
            int16_t slot = 0;
            view.I16(s, slot);
            map.slots.push_back(slot);
        }
        maps.push_back(map);
    }
    cu::CloseTableFile(table);
    return maps;
}

// The stored bytes of field list i.
std::vector<uint8_t> ReadListBytes(const std::wstring& path, int i)
{
    cu::TableFile table;
    std::vector<uint8_t> bytes;
    if (cu::OpenTableFile(cu::WideToUtf8(path).c_str(), table, cu::TF_MODE_READ) == cu::DF_OK) {
        bytes.resize(cu::GetFieldListSize(table, i));
        // A list that cannot be read leaves zeros, which the comparing test shows.
        cu::IgnoreResult(cu::ReadFieldList(table, i, bytes.data(), static_cast<uint32_t>(bytes.size())));
        cu::CloseTableFile(table);
    }
    return bytes;
}

TableFileMap Map(int16_t number, int16_t tableA, int16_t tableB, int16_t source, int16_t destination,
                 std::vector<int16_t> slots, uint32_t flags = 0x10)
{
    TableFileMap map;
    map.number = number;
    map.dataTypeId = 0;
    map.tableIdA = tableA;
    map.dataTypeValueA = tableA * 10;
    map.tableIdB = tableB;
    map.dataTypeValueB = tableB * 10;
    map.sourceList = source;
    map.destinationList = destination;
    map.slots = std::move(slots);
    map.flags = flags;
    map.name = "Mine";
    return map;
}

// Old tables with one field on each side and one map between them, and new
// tables with the same fields.
TableFileBuilder OneMapTables()
{
    TableFileBuilder tables = OldTables();
    tables.AddFieldList(DataList(0, kOldOwnSystem, {DataField("f", 100)}));
    tables.AddFieldList(DataList(1, kOldPartnerSystem, {DataField("g", 100)}));
    tables.AddMap(Map(1, kOldOwnSystem, kOldPartnerSystem, 0, 1, {0}));
    return tables;
}

TableFileBuilder OneFieldTables()
{
    TableFileBuilder tables = NewTables();
    tables.AddFieldList(DataList(0, kNewOwnSystem, {DataField("f", 100)}));
    tables.AddFieldList(DataList(1, kNewPartnerSystem, {DataField("g", 100)}));
    return tables;
}

class FieldMapUpgrade : public ::testing::Test {
protected:
    DataStepLocations where;
    ProgressRecorder progress;

    void SetUp() override
    {
        ASSERT_TRUE(where.WriteOldProfiles({DataProfile(0, kOldPartnerName, kOldPartnerSystem)}));
        ASSERT_TRUE(where.WriteNewProfiles({DataProfile(0, kNewPartnerName, kNewPartnerSystem)}));
    }

    void Write(const TableFileBuilder& oldTables, const TableFileBuilder& newTables)
    {
        ASSERT_TRUE(oldTables.WriteTo(where.oldTables()));
        ASSERT_TRUE(newTables.WriteTo(where.newTables()));
    }

    HRESULT Run()
    {
        const TreeSnapshot before = where.OldSnapshot();
        cu::CFieldMapUpgrade step(where.oldDir(), where.kOldProfile, where.newDir(), where.kNewProfile, &where.map);
        step.SetProgressCallback(cu::GetUpgradeContext().progressCallback);
        const HRESULT hr = step.Upgrade();
        EXPECT_EQ(before, where.OldSnapshot()) << "the old configuration changed";
        return hr;
    }
};

TEST_F(FieldMapUpgrade, TranslatesAMapToTheNewFieldLists)
{
    TableFileBuilder oldTables = OldTables();
    oldTables.AddFieldList(DataList(0, kOldOwnSystem,
                                    {DataField("Subject", 100), DataField("Start", 101), DataField("Location", 102),
                                     DataField("Hobby", kFree, "Hobby", 2), DataField("Extra", 103)}));
    oldTables.AddFieldList(DataList(1, kOldPartnerSystem,
                                    {DataField("Description", 100), DataField("Begin", 101),
                                     DataField("Custom", kFree, "Hobby", 2), DataField("Extra2", 103)}));
    TableFileMap map = Map(1, kOldOwnSystem, kOldPartnerSystem, 0, 1, {0, 1, -1, 2, -1}, 0x21);
    map.carriedValue = 0xBEEF;
    oldTables.AddMap(map);

    TableFileBuilder newTables = NewTables();
    const TableFileFieldList newA =
        DataList(2, kNewOwnSystem,
                 {DataField("Start", 101), DataField("Subject", 100), DataField("Other", kFree, "Other", 2),
                  DataField("Free", kFree, "HOBBY", 2), DataField("Location", 102), DataField("Fresh", 17250),
                  DataField("_UniqueID", 17300), DataField("Extra", 103)});
    const TableFileFieldList newB =
        DataList(4, kNewPartnerSystem,
                 {DataField("Begin", 101), DataField("Description", 100), DataField("Custom", kFree, "hobby", 2),
                  DataField("Fresh", 17250), DataField("_uniqueid", 17300), DataField("Location", 102),
                  DataField("Extra", 103)});
    newTables.AddFieldList(newA).AddFieldList(newB);
    Write(oldTables, newTables);

    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(1u, progress.Count(cu::kProgressFieldMaps));

    const std::vector<StoredMap> maps = ReadMaps(where.newTables());
    ASSERT_EQ(1u, maps.size());
    const StoredMap& stored = maps[0];
    // Start, Subject by id; Other unmapped; the free field by label and group
    // (case ignored); Location by default (old B lacked it); Fresh by default
    // (new); _UniqueID never; Extra not (old B had it).
    EXPECT_EQ((std::vector<int16_t>{0, 1, -1, 2, 5, 3, -1, -1}), stored.slots);
    EXPECT_EQ(2, stored.source);
    EXPECT_EQ(4, stored.destination);
    EXPECT_EQ("Default", stored.name);
    EXPECT_EQ(0x20u, stored.flags);
    EXPECT_EQ(stored.info.mapNumber, stored.info.recordNumber);
    EXPECT_EQ(-1, stored.info.secondNumber);
    EXPECT_EQ(kNewOwnSystem, stored.info.tableIdA);
    EXPECT_EQ(30, stored.info.dataTypeValueA);
    EXPECT_EQ(kNewPartnerSystem, stored.info.tableIdB);
    EXPECT_EQ(50, stored.info.dataTypeValueB);
    EXPECT_EQ(0, stored.info.dataTypeId);
    EXPECT_EQ(0xBEEF, stored.info.carriedValue);

    // The field lists are stored back with every mapped-field value at -1.
    EXPECT_EQ(TableFileBuilder::FieldListBytes(newA), ReadListBytes(where.newTables(), 2));
    EXPECT_EQ(TableFileBuilder::FieldListBytes(newB), ReadListBytes(where.newTables(), 4));
}

// Stored from the partner's list to the connector's list: old field 3 of B
// mapped to field 5 of A is slot 5 -> 3 once inverted.
TEST_F(FieldMapUpgrade, InvertsAMapStoredInThePartnersDirection)
{
    std::vector<TableFileField> fieldsA, fieldsB;
    for (uint32_t k = 0; k < 6; ++k) fieldsA.push_back(DataField("a" + std::to_string(k), 200 + k));
    for (uint32_t k = 0; k < 4; ++k) fieldsB.push_back(DataField("b" + std::to_string(k), 300 + k));
    TableFileBuilder oldTables = OldTables();
    oldTables.AddFieldList(DataList(0, kOldOwnSystem, fieldsA)).AddFieldList(DataList(1, kOldPartnerSystem, fieldsB));
    oldTables.AddMap(Map(1, kOldPartnerSystem, kOldOwnSystem, 1, 0, {-1, -1, -1, 5}));
    TableFileBuilder newTables = NewTables();
    newTables.AddFieldList(DataList(0, kNewOwnSystem, fieldsA)).AddFieldList(DataList(1, kNewPartnerSystem, fieldsB));
    Write(oldTables, newTables);

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<StoredMap> maps = ReadMaps(where.newTables());
    ASSERT_EQ(1u, maps.size());
    EXPECT_EQ((std::vector<int16_t>{-1, -1, -1, -1, -1, 3}), maps[0].slots);
    EXPECT_EQ(0, maps[0].source);
    EXPECT_EQ(1, maps[0].destination);
    EXPECT_EQ(0x10u, maps[0].flags);
}

// Two old pairs that reach the same new source field: the later one wins.
// Slots that name no field of the partner, and a record with fewer slots
// than fields, are taken as unmapped.
TEST_F(FieldMapUpgrade, LaterPairWinsAndBadSlotsAreIgnored)
{
    TableFileBuilder oldTables = OldTables();
    oldTables.AddFieldList(DataList(
        0, kOldOwnSystem, {DataField("f0", 100), DataField("f1", 100), DataField("f2", 102), DataField("f3", 103)}));
    oldTables.AddFieldList(DataList(1, kOldPartnerSystem, {DataField("g0", 200), DataField("g1", 201)}));
    oldTables.AddMap(Map(1, kOldOwnSystem, kOldPartnerSystem, 0, 1, {0, 1, 99}, 0x01));
    TableFileBuilder newTables = NewTables();
    newTables.AddFieldList(DataList(0, kNewOwnSystem, {DataField("f", 100), DataField("f2", 102), DataField("f3", 103)}));
    newTables.AddFieldList(DataList(1, kNewPartnerSystem, {DataField("g0", 200), DataField("g1", 201)}));
    Write(oldTables, newTables);

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<StoredMap> maps = ReadMaps(where.newTables());
    ASSERT_EQ(1u, maps.size());
    EXPECT_EQ((std::vector<int16_t>{1, -1, -1}), maps[0].slots);
    EXPECT_EQ(0x10u, maps[0].flags);
}

// Only maps between the connector's table and a partner, of the profile's
// data type, whose connectors and field lists the new table file has, are
// carried.
TEST_F(FieldMapUpgrade, SkipsMapsThatCannotBeCarried)
{
    TableFileBuilder oldTables = OldTables();
    oldTables.AddFieldList(DataList(0, kOldOwnSystem, {DataField("f", 100)}));
    oldTables.AddFieldList(DataList(1, kOldPartnerSystem, {DataField("g", 100)}));
    oldTables.AddFieldList(DataList(2, kOldOrphanSystem, {DataField("h", 100)}));
    oldTables.AddMap(Map(1, kOldOwnSystem, kOldOrphanSystem, 0, 2, {0}));      // no new version of the partner
    TableFileMap otherType = Map(2, kOldOwnSystem, kOldPartnerSystem, 0, 1, {0});
    otherType.dataTypeId = 3;
    oldTables.AddMap(otherType);                                               // another data type
    oldTables.AddMap(Map(3, kOldPartnerSystem, kOldOrphanSystem, 1, 2, {0}));  // not the connector's table
    oldTables.AddMap(Map(4, kOldPartnerSystem, kOldOwnSystem, 1, 0, {0}));     // carried
    const TableFileBuilder newTables = OneFieldTables();
    Write(oldTables, newTables);

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<StoredMap> maps = ReadMaps(where.newTables());
    ASSERT_EQ(1u, maps.size());
    EXPECT_EQ((std::vector<int16_t>{0}), maps[0].slots);
}

TEST_F(FieldMapUpgrade, SkipsAMapWhoseNewFieldListIsMissing)
{
    const TableFileBuilder oldTables = OneMapTables();
    TableFileBuilder newTables = NewTables();
    newTables.AddFieldList(DataList(0, kNewOwnSystem, {DataField("f", 100)}));
    Write(oldTables, newTables);
    const std::vector<uint8_t> newBefore = ReadFileBytes(where.newTables());

    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(newBefore, ReadFileBytes(where.newTables()));
}

TEST_F(FieldMapUpgrade, WithoutOldMapsNothingIsWritten)
{
    TableFileBuilder oldTables = OldTables();
    oldTables.AddFieldList(DataList(0, kOldOwnSystem, {DataField("f", 100)}));
    TableFileBuilder newTables = NewTables();
    newTables.AddFieldList(DataList(0, kNewOwnSystem, {DataField("f", 100)}));
    Write(oldTables, newTables);
    const std::vector<uint8_t> newBefore = ReadFileBytes(where.newTables());

    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(newBefore, ReadFileBytes(where.newTables()));
    EXPECT_EQ(0u, progress.Count(cu::kProgressFieldMaps));
}

// Two new profiles of one data type pair with the same old profile: its maps
// are carried once.
TEST_F(FieldMapUpgrade, CarriesEachOldMapOnce)
{
    ASSERT_TRUE(where.WriteNewProfiles({DataProfile(0, kNewPartnerName, kNewPartnerSystem),
                                        DataProfile(0, kNewPartnerName, kNewPartnerSystem)}));
    const TableFileBuilder oldTables = OneMapTables();
    const TableFileBuilder newTables = OneFieldTables();
    Write(oldTables, newTables);

    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(1u, ReadMaps(where.newTables()).size());
    EXPECT_EQ(2u, progress.Count(cu::kProgressFieldMaps));
}

// Called on its own, outside Upgrade, one map goes through the same lookup of
// the field lists as in the step, held for that call only: a second call
// reads the lists afresh and writes a second map.
TEST_F(FieldMapUpgrade, UpgradeFieldMapOnItsOwn)
{
    Write(OneMapTables(), OneFieldTables());
    cu::TableFile oldTable;
    cu::TableFile newTable;
    ASSERT_EQ(cu::DF_OK, cu::OpenTableFile(cu::WideToUtf8(where.oldTables()).c_str(), oldTable, cu::TF_MODE_READ));
    ASSERT_EQ(cu::DF_OK,
              cu::OpenTableFile(cu::WideToUtf8(where.newTables()).c_str(), newTable, cu::TF_MODE_READWRITE));
    cu::CFieldMapUpgrade step(where.oldDir(), where.kOldProfile, where.newDir(), where.kNewProfile, &where.map);
    cu::CSystemRecord systemA, systemB;
    int indexA = -1, indexB = -1;
    ASSERT_EQ(cu::CU_S_OK, step.ReadSystemRecord(oldTable, kOldOwnSystem, 0, &systemA, &indexA));
    ASSERT_EQ(cu::CU_S_OK, step.ReadSystemRecord(oldTable, kOldPartnerSystem, 0, &systemB, &indexB));
    const uint32_t size = cu::GetMapDataSize(oldTable, 1);
    std::vector<uint8_t> record(size);
    cu::MapInfo info;
    ASSERT_EQ(cu::DF_OK, cu::ReadMap(oldTable, 1, &info, record.data(), size));

    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(cu::CU_S_OK, step.UpgradeFieldMap(oldTable, newTable, systemA, indexA, systemB, indexB,
                                                    cu::ByteView(record.data(), record.size()), info));
    }
    cu::CloseTableFile(oldTable);
    ASSERT_EQ(cu::DF_OK, cu::CloseTableFile(newTable));

    const std::vector<StoredMap> maps = ReadMaps(where.newTables());
    ASSERT_EQ(2u, maps.size());
    for (const StoredMap& map : maps) {
        EXPECT_EQ((std::vector<int16_t>{0}), map.slots);
        EXPECT_EQ(0, map.source);
        EXPECT_EQ(1, map.destination);
    }
}

TEST_F(FieldMapUpgrade, TableFilesThatDoNotOpen)
{
    const TableFileBuilder oldTables = OneMapTables();
    ASSERT_TRUE(oldTables.WriteTo(where.oldTables()));

    // No new table file: 0x80043BF4.
    EXPECT_EQ(cu::CU_E_STEP_TABLE_FILE, Run());

    // A damaged old table file: nothing done, success.
    const TableFileBuilder newTables = OneFieldTables();
    ASSERT_TRUE(newTables.WriteTo(where.newTables()));
    std::vector<uint8_t> damaged = ReadFileBytes(where.oldTables());
    damaged.resize(damaged.size() / 2);
    ASSERT_TRUE(WriteFileBytes(where.oldTables(), damaged));
    const std::vector<uint8_t> newBefore = ReadFileBytes(where.newTables());
    EXPECT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(newBefore, ReadFileBytes(where.newTables()));

    // No old table file at all.
    ASSERT_TRUE(::DeleteFileW(where.oldTables().c_str()));
    EXPECT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(newBefore, ReadFileBytes(where.newTables()));
}

// The field correspondences, on lists held in memory.
class FieldMapRules : public ::testing::Test {
protected:
    cu::CFieldMapUpgrade step{L"C:\\none", L"Old", L"C:\\none", L"New", nullptr};

    static void Fill(cu::CFieldList& list, const std::vector<TableFileField>& fields)
    {
        const std::vector<uint8_t> bytes = TableFileBuilder::FieldListBytes(DataList(0, 1, fields));
        ASSERT_TRUE(list.Allocate(bytes.size()));
        std::memcpy(list.block().data(), bytes.data(), bytes.size());
    }
};

TEST_F(FieldMapRules, UserDefinedFieldsMatchByLabelAndGroupThenById)
{
    cu::CFieldList oldA, oldB, newA, newB;
    Fill(oldA, {DataField("Hobby", kFree, "Hobby", 2), DataField("Pet", kFree, "Pet", 1)});
    Fill(oldB, {DataField("Remark", 17000, "Remark", 4)});
    Fill(newA, {DataField("x", 100), DataField("Misc", kFree, "Misc", 1), DataField("Pastime", kFree, "hobby", 2)});
    Fill(newB, {DataField("Note", 17000, "Note", 4), DataField("Remark", 17000, "REMARK", 4)});

    int na = -7, nb = -7;
    // MapField always answers 0; the new fields are what the test checks.
    cu::IgnoreResult(step.MapField(oldA, 0, oldB, 0, newA, &na, newB, &nb));
    EXPECT_EQ(2, na);  // same label (case ignored) and group, past an earlier 17001 field
    EXPECT_EQ(1, nb);
    // No new field with that label and group: the first field with the id.
    cu::IgnoreResult(step.MapField(oldA, 1, oldB, 0, newA, &na, newB, &nb));
    EXPECT_EQ(1, na);
    // Indexes outside the lists: nothing is done.
    na = nb = -7;
    cu::IgnoreResult(step.MapField(oldA, 2, oldB, 0, newA, &na, newB, &nb));
    cu::IgnoreResult(step.MapField(oldA, -1, oldB, 0, newA, &na, newB, &nb));
    EXPECT_EQ(-7, na);
    EXPECT_EQ(-7, nb);
}

TEST_F(FieldMapRules, NewFieldsAreMappedByDefault)
{
    cu::CFieldList oldA, oldB, newA, newB;
    Fill(oldA, {DataField("Kept", 101), DataField("Lost", 102), DataField("Both", 103)});
    Fill(oldB, {DataField("Both", 103)});
    Fill(newA, {DataField("Fresh", 17250), DataField("_RecordID", 1), DataField("_DELTA", 2),
                DataField("Free", kFree), DataField("Kept", 101), DataField("Lost", 102), DataField("Both", 103),
                DataField("Taken", 104)});
    Fill(newB, {DataField("Fresh", 17250), DataField("_RecordID", 1), DataField("_Delta", 2),
                DataField("Free", kFree), DataField("Kept", 101), DataField("Lost", 102), DataField("Both", 103),
                DataField("Taken", 104)});
    newB.SetMapped(7, 0);  // already the target of another field
    const std::vector<int16_t> oldMap = {0, -1, -1};  // Kept was mapped in the old map
    std::vector<int16_t> newMap(8, -1);
    newA.SetAllUnmapped();

    cu::IgnoreResult(step.MapNewFields(oldA, oldB, oldMap, newA, newB, newMap));
    // Fresh (new) and Lost (unmapped, old partner lacked it) are mapped.
    EXPECT_EQ((std::vector<int16_t>{0, -1, -1, -1, -1, 5, -1, -1}), newMap);
    EXPECT_EQ(0, newA.Mapped(0));
    EXPECT_EQ(5, newB.Mapped(5));
    EXPECT_EQ(-1, newA.Mapped(4));
}

} // namespace
