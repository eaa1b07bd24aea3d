// The read-only wrapper of the table file, and the manager's read of the main
// connector through it.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/storage/CTableFileWrapper.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "tests/support/TableFileRecordImage.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

namespace S = SystemRecordLayout;

// These values must agree with the identifier texts inside the sample systems, since the lookups
// below compare them with what the built file holds.
const GUID kOutlookGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kPalmTranslatorGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
const GUID kUnknownGuid = {0x01010101, 0x0202, 0x0303, {4, 4, 4, 4, 4, 4, 4, 4}};
// Put into an output identifier before a call, so that a later comparison shows whether the call
// wrote to it.
const GUID kMarker = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

class TableFileWrapperTest : public ::testing::Test {
protected:
    std::wstring Path() const { return dir_ / L"tables.itb"; }
    // A failed assertion here leaves only this helper, not the test that called it, so the test
    // goes on and fails at its next step.
    void Write(const TableFileBuilder& builder) { ASSERT_TRUE(WriteTableFileBytes(Path(), builder.Build())); }

    // Members are destroyed in reverse order, so the wrapper goes before the directory that holds
    // its file.
    TempDirectory dir_;
    CTableFileWrapper wrapper_;
};

TEST_F(TableFileWrapperTest, FindsASystemByNameWithoutRegardToCase)
{
    Write(SampleBuilder());
    // Kept to compare with the file after Close, which shows that opening, searching and closing
    // changed no byte.
    const std::vector<uint8_t> before = ReadFileBytes(Path());
    ASSERT_EQ(CU_S_OK, wrapper_.Open(Path().c_str()));
    const std::vector<uint8_t> palm = TableFileBuilder::SystemRecordBytes(SamplePalm());

    // With neither a size nor a buffer, the call only answers whether the name exists.
    EXPECT_EQ(CU_S_OK, wrapper_.GetSystemRecordByName("PALM handheld", nullptr, nullptr));
    uint32_t size = 10;
    // The 0xCC fill makes stray writes visible: byte 0 must survive the call whose size is too
    // small, and the byte just past the record must survive the successful one.
    std::vector<uint8_t> buffer(2000, 0xCC);
    EXPECT_EQ(CU_E_BUFFER_TOO_SMALL, wrapper_.GetSystemRecordByName("palm HANDHELD", &size, buffer.data()));
    EXPECT_EQ(palm.size(), size);
    EXPECT_EQ(0xCC, buffer[0]);
    // The failed call replaced the size of 10 by the record's length, so the real capacity has to
    // be set again before the next call.
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(CU_S_OK, wrapper_.GetSystemRecordByName("Palm Handheld", &size, buffer.data()));
    EXPECT_EQ(palm.size(), size);
    EXPECT_TRUE(std::equal(palm.begin(), palm.end(), buffer.begin()));
    EXPECT_EQ(0xCC, buffer[palm.size()]);

    // The whole name must match: "Palm" is only the start of "Palm Handheld" and is not found. A
    // null name counts as not found too, while a buffer without a size is an invalid argument.
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.GetSystemRecordByName("Palm", &size, buffer.data()));
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.GetSystemRecordByName(nullptr, &size, buffer.data()));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, wrapper_.GetSystemRecordByName("Palm Handheld", nullptr, buffer.data()));
    EXPECT_EQ(CU_S_OK, wrapper_.Close());
    EXPECT_EQ(before, ReadFileBytes(Path()));
}

TEST_F(TableFileWrapperTest, FindsASystemByEitherIdentifier)
{
    Write(SampleBuilder());
    ASSERT_EQ(CU_S_OK, wrapper_.Open(Path().c_str()));
    const std::vector<uint8_t> outlook = TableFileBuilder::SystemRecordBytes(SampleOutlook());
    uint32_t size = 0;
    // Unlike the lookup by name, the lookup by identifier insists on a size even when no buffer is
    // given.
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, wrapper_.GetSystemRecordById(kOutlookGuid, nullptr, nullptr));
    // A null buffer makes this a length query: it succeeds although the size passed in is 0, and
    // gives back the record's length.
    EXPECT_EQ(CU_S_OK, wrapper_.GetSystemRecordById(kOutlookGuid, &size, nullptr));
    EXPECT_EQ(outlook.size(), size);
    // One byte short is the closest failing case. The call reports the full length again, which
    // the resize below uses, so the last call fits exactly.
    std::vector<uint8_t> buffer(size - 1);
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(CU_E_BUFFER_TOO_SMALL, wrapper_.GetSystemRecordById(kOutlookGuid, &size, buffer.data()));
    EXPECT_EQ(outlook.size(), size);
    buffer.resize(size);
    EXPECT_EQ(CU_S_OK, wrapper_.GetSystemRecordById(kOutlookGuid, &size, buffer.data()));
    EXPECT_EQ(outlook, buffer);

    // The Palm system is found by its second identifier text too.
    size = 0;
    EXPECT_EQ(CU_S_OK, wrapper_.GetSystemRecordById(kPalmTranslatorGuid, &size, nullptr));
    EXPECT_EQ(TableFileBuilder::SystemRecordBytes(SamplePalm()).size(), size);
    // An unknown identifier must leave the caller's size alone, so it starts at a value that no
    // lookup put there.
    size = 99;
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.GetSystemRecordById(kUnknownGuid, &size, nullptr));
    EXPECT_EQ(99u, size);
    EXPECT_EQ(CU_S_OK, wrapper_.Close());
}

TEST_F(TableFileWrapperTest, TheMainSystemIdComesFromItsFirstOrSecondIdentifier)
{
    Write(SampleBuilder());
    ASSERT_EQ(CU_S_OK, wrapper_.Open(Path().c_str()));
    GUID id = kMarker;
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, wrapper_.GetMainSystemId(nullptr));
    EXPECT_EQ(CU_S_OK, wrapper_.GetMainSystemId(&id));
    EXPECT_TRUE(IsEqualGUID(kOutlookGuid, id));
    EXPECT_EQ(CU_S_OK, wrapper_.Close());

    TableFileSystem palm = SamplePalm();
    // With the first identifier text empty, only the second can supply the answer. Palm is the
    // second system added, yet main system 3 selects it, so the number is not the order of adding.
    palm.firstId.clear();
    Write(TableFileBuilder(4).AddSystem(SampleOutlook()).AddSystem(palm).SetMainSystem(3));
    ASSERT_EQ(CU_S_OK, wrapper_.Open(Path().c_str()));
    EXPECT_EQ(CU_S_OK, wrapper_.GetMainSystemId(&id));
    EXPECT_TRUE(IsEqualGUID(kPalmTranslatorGuid, id));
    EXPECT_EQ(CU_S_OK, wrapper_.Close());

    // No such main system record: success, and the identifier stays.
    Write(TableFileBuilder().AddSystem(SampleOutlook()).SetMainSystem(2));
    ASSERT_EQ(CU_S_OK, wrapper_.Open(Path().c_str()));
    // The identifier still holds Palm's value from the step before, so it is set back to the
    // marker to show that this call writes nothing.
    id = kMarker;
    EXPECT_EQ(CU_S_OK, wrapper_.GetMainSystemId(&id));
    EXPECT_TRUE(IsEqualGUID(kMarker, id));
    EXPECT_EQ(CU_S_OK, wrapper_.Close());
}

TEST_F(TableFileWrapperTest, AFailedOpenMakesEveryLaterCallHarmless)
{
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.Open(Path().c_str()));
    // A null path gives the same code as a missing file, not the invalid argument code.
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.Open(nullptr));
    GUID id = kMarker;
    uint32_t size = 0;
    // Success does not prove that an identifier was read: with no open table the call still
    // succeeds and leaves the output as it was. The lookups, in contrast, report the table file
    // error.
    EXPECT_EQ(CU_S_OK, wrapper_.GetMainSystemId(&id));
    EXPECT_TRUE(IsEqualGUID(kMarker, id));
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.GetSystemRecordByName("Outlook", &size, nullptr));
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.GetSystemRecordById(kOutlookGuid, &size, nullptr));
    // Close reports the error when nothing is open, and a second call gives the same answer.
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.Close());
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.Close());

    // A file that is not a table file.
    ASSERT_TRUE(WriteFileBytes(Path(), std::vector<uint8_t>(200, 0x0F)));
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.Open(Path().c_str()));
    EXPECT_EQ(CU_E_TABLE_FILE, wrapper_.Close());
    // A file refused by Open must keep its content byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(200, 0x0F), ReadFileBytes(Path()));
}

TEST_F(TableFileWrapperTest, TheManagerReadsTheMainConnectorThroughTheWrapper)
{
    UpgradeContext context;
    CUpgradeManager manager(&context);
    GUID id = kMarker;
    // The file does not exist yet, so these two codes show that the arguments are checked ahead of
    // the file. With both arguments given, the missing file is reported and the identifier stays
    // unchanged.
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.ReadMainConnectorIdFromTables(nullptr, &id));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.ReadMainConnectorIdFromTables(Path().c_str(), nullptr));
    EXPECT_EQ(CU_E_TABLE_FILE, manager.ReadMainConnectorIdFromTables(Path().c_str(), &id));
    EXPECT_TRUE(IsEqualGUID(kMarker, id));

    Write(SampleBuilder());
    // The manager opens the file by path itself, so the comparison at the end covers its whole
    // open, read and close.
    const std::vector<uint8_t> before = ReadFileBytes(Path());
    EXPECT_EQ(CU_S_OK, manager.ReadMainConnectorIdFromTables(Path().c_str(), &id));
    EXPECT_TRUE(IsEqualGUID(kOutlookGuid, id));
    EXPECT_EQ(before, ReadFileBytes(Path()));
}

} // namespace
