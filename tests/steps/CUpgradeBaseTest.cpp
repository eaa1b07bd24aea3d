// The table file lookups that every data step makes: field lists by table and
// data type, system records with the index of a data type.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/DataStepFixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

using namespace cutest;

namespace {

// Each test builds its own table file in a temporary directory, opens it read-only through Open
// and puts its question to base. Nothing is kept between tests, because GoogleTest makes a new
// fixture object for each one.
class UpgradeBase : public ::testing::Test {
protected:
    TempDirectory dir;
    cu::CUpgradeBase base;
    cu::TableFile table;

    // Returns void because GoogleTest's ASSERT macros need it; a failed assertion leaves Open
    // only, not the test that called it. The table stays open for the whole test, so the builder
    // must be complete before it is passed in.
    void Open(const TableFileBuilder& builder)
    {
        ASSERT_TRUE(builder.WriteTo(dir / L"tables.itb"));
        ASSERT_EQ(cu::DF_OK, cu::OpenTableFile(cu::WideToUtf8(dir / L"tables.itb").c_str(), table, cu::TF_MODE_READ));
    }
    // GoogleTest runs this after a fatal failure in the test body too, so an opened table is
    // closed on that path as well.
    void TearDown() override { cu::CloseTableFile(table); }
};

TEST_F(UpgradeBase, FindFieldListWithoutFieldListsLeavesTheIndex)
{
    // OldTables adds systems only. With no field list in the file the caller's 42 survives,
    // whereas a search among existing lists that finds no match sets the index to -1.
    Open(OldTables());
    cu::CFieldList list;
    int index = 42;
    EXPECT_FALSE(base.FindFieldList(table, kOldOwnSystem, 0, list, &index));
    EXPECT_EQ(42, index);
    EXPECT_TRUE(list.empty());
}

TEST(FieldList, LabelsMatchWithoutRegardToCaseForEveryCharacter)
{
    // The literals are split after \x9F because a hex escape takes in every hex digit that
    // follows, and e is one. Both fields share id 17001, so only label and group tell them apart.
    const std::vector<uint8_t> bytes = TableFileBuilder::FieldListBytes(
        DataList(0, 1, {DataField("Hobby", 17001, "Gr\xC3\xB6\xC3\x9F" "e", 2), DataField("Pet", 17001, "Pet", 3)}));
    cu::CFieldList list;
    // The bytes go straight into the list's block, so this test needs no table file; the block
    // must be sized before the copy.
    ASSERT_TRUE(list.Allocate(bytes.size()));
    std::memcpy(list.block().data(), bytes.data(), bytes.size());
    EXPECT_EQ(0, list.FindByLabel("GR\xC3\x96\xC3\x9F" "E", 2, true));  // GRÖßE
    EXPECT_EQ(-1, list.FindByLabel("GR\xC3\x96\xC3\x9F" "E", 2, false));
    // Group 3 exists, but it belongs to Pet: label and group must match in the same field.
    EXPECT_EQ(-1, list.FindByLabel("GR\xC3\x96\xC3\x9F" "E", 3, true));
    EXPECT_EQ(1, list.FindByLabel("pET", 3, true));
}

TEST_F(UpgradeBase, FindFieldListReadsTheFirstMatchingList)
{
    TableFileBuilder builder = OldTables();
    // Entries 1, 3 and 5 separate the possible answers: entry 1 has the wrong table, entry 3 is
    // the first match and entry 5 is a later match that must not win. The expected 3 is the entry
    // number, not the position among the lists added.
    builder.AddFieldList(DataList(1, kOldPartnerSystem, {DataField("Other", 7)}));
    builder.AddFieldList(DataList(3, kOldOwnSystem, {DataField("A", 1), DataField("B", 2), DataField("C", 3)}));
    builder.AddFieldList(DataList(5, kOldOwnSystem, {DataField("Later", 9)}));
    Open(builder);

    cu::CFieldList list;
    int index = 42;
    ASSERT_TRUE(base.FindFieldList(table, kOldOwnSystem, 0, list, &index));
    EXPECT_EQ(3, index);
    EXPECT_EQ(568u, list.block().size());  // 76 + 3 x 164
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ("C", list.FieldName(2));
    EXPECT_EQ(3u, list.FieldId(2));

    // The table id matches but data type 3 does not, so both are part of the search. The index
    // falls back from 3 to -1 instead of keeping the earlier hit.
    EXPECT_FALSE(base.FindFieldList(table, kOldOwnSystem, 3, list, &index));
    EXPECT_EQ(-1, index);
    EXPECT_FALSE(base.FindFieldList(table, kOldOrphanSystem, 0, list, &index));
    EXPECT_EQ(-1, index);
}

// A header that counts more lists in use than the index holds: the walk ends
// at the index's capacity instead of running on.
TEST_F(UpgradeBase, FindFieldListStopsAtTheCapacity)
{
    TableFileBuilder builder = OldTables();
    builder.AddFieldList(DataList(0, kOldOwnSystem, {DataField("A", 1)}));
    builder.SetCapacities(0, 4, 0);
    // The count bytes are little-endian 4, although only one list was added, at entry 0.
    builder.SetHeaderBytes(cu::TableHeaderLayout::kFieldListCount, {4, 0});
    Open(builder);

    cu::CFieldList list;
    int index = 42;
    // No list belongs to this table, so the search cannot stop early and has to reach its end.
    EXPECT_FALSE(base.FindFieldList(table, kOldPartnerSystem, 0, list, &index));
    EXPECT_EQ(-1, index);
    EXPECT_TRUE(base.FindFieldList(table, kOldOwnSystem, 0, list, &index));
    EXPECT_EQ(0, index);
}

TEST_F(UpgradeBase, ReadSystemRecordFindsTheDataType)
{
    // DataSystem supplies the first data type, with id 0 and value 60; contacts follows at
    // position 1 with id 3. The lookup takes the id and returns the position, which then serves
    // the record's accessors.
    TableFileSystem system = DataSystem(6, "Two Types", 60, "Calendar", kOwnClassId);
    TableFileDataType contacts;
    contacts.value = 63;
    contacts.id = 3;
    contacts.text40 = "Contacts";
    contacts.subType = 9;
    system.dataTypes.push_back(contacts);
    TableFileBuilder builder = OldTables();
    builder.AddSystem(system);
    Open(builder);

    cu::CSystemRecord record;
    int index = 42;
    ASSERT_EQ(cu::CU_S_OK, base.ReadSystemRecord(table, 6, 3, &record, &index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(6, record.TableId());
    EXPECT_EQ("Two Types", record.Name());
    EXPECT_EQ(63, record.DataTypeValue(1));
    EXPECT_EQ(9, record.SubType(1));
    EXPECT_EQ("Contacts", record.DataTypeName(1));
    EXPECT_EQ(kOwnClassId, record.FirstId());

    // A data type the table lacks: success, index -1.
    EXPECT_EQ(cu::CU_S_OK, base.ReadSystemRecord(table, 6, 4, &record, &index));
    EXPECT_EQ(-1, index);
    // The record pointer may be null when only the index is wanted.
    EXPECT_EQ(cu::CU_S_OK, base.ReadSystemRecord(table, 6, 0, nullptr, &index));
    EXPECT_EQ(0, index);
    // A table id without a record.
    EXPECT_EQ(cu::CU_E_STEP_TABLE_FILE, base.ReadSystemRecord(table, 9, 0, &record, &index));
    // The record still held system 6 from the calls above; the failed lookup empties it.
    EXPECT_EQ(-1, index);
    EXPECT_TRUE(record.empty());
}

// A record cut short while its count claims more data types than it holds:
// only the entries that lie whole in it are seen.
TEST_F(UpgradeBase, ReadSystemRecordOfAShortRecord)
{
    TableFileSystem system = DataSystem(6, "Short", 60, "Calendar", kOwnClassId);
    // Three entries with ids 0, 0 and 7. The record size ends 10 bytes into the third, so id 7 is
    // in the table definition but not whole in the record.
    system.dataTypes.resize(3, system.dataTypes[0]);
    system.dataTypes[2].id = 7;
    system.recordSize = static_cast<uint32_t>(cu::SystemRecordLayout::kDataTypes +
                                              cu::SystemRecordLayout::kDataTypeSize * 2 + 10);
    TableFileBuilder builder = OldTables();
    builder.AddSystem(system);
    Open(builder);

    cu::CSystemRecord record;
    int index = 42;
    ASSERT_EQ(cu::CU_S_OK, base.ReadSystemRecord(table, 6, 7, &record, &index));
    // Asking for the cut entry still succeeds, with index -1, just like a data type that is
    // absent.
    EXPECT_EQ(-1, index);
    EXPECT_EQ(2, record.DataTypeCount());
    // Positions outside the readable entries, here 2 and -1, give zero or empty text instead of
    // reading past the block.
    EXPECT_EQ(0, record.DataTypeValue(2));
    EXPECT_EQ("", record.DataTypeName(-1));
}

} // namespace
