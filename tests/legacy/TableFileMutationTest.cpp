// Damaged table files: every byte of a valid file changed in turn, the file cut
// at every length, the header record and each table cut short. Every open and
// read path must return (with a code, never by crashing or reading outside a
// buffer) and leave the file as it was.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/storage/CTableFileWrapper.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TableFileRecordImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Records larger than this are not asked for whole (a damaged length field can
// claim anything; the engine refuses lengths past the data anyway).
constexpr uint32_t kReadLimit = 1u << 20;

std::vector<uint8_t> Buffer(uint32_t size) { return std::vector<uint8_t>(std::min(size, kReadLimit) + 1); }

// Every read the library makes of a table file, as far as each step gets.
void ReadEverything(const std::string& path)
{
    TableFile table;
    if (OpenTableFile(path.c_str(), table, TF_MODE_READ) == DF_OK) {
        // What matters is that every read survives the damaged file, not what it answers.
        uint8_t small[16];
        for (int n = -1; n <= GetSystemRecordCapacity(table) + 1 && n <= 300; ++n) {
            const uint32_t length = GetRecordLength(table, n);
            std::vector<uint8_t> record = Buffer(length);
            IgnoreResult(ReadTableRecord(table, n, record.data(), static_cast<uint32_t>(record.size())));
            IgnoreResult(ReadTableRecord(table, n, small, sizeof(small)));
        }
        int16_t number = 0;
        IgnoreResult(FindSystemRecord(table, kPalmTranslatorId, &number));
        IgnoreResult(FindSystemRecord(table, "{none}", &number));
        for (int k = -1; k <= GetMapCapacity(table) + 1; ++k) {
            IsMapUsed(table, k);
            IsMapFree(table, k);
            const uint32_t size = std::min(GetMapDataSize(table, k), kReadLimit);
            std::vector<uint8_t> data = Buffer(size);
            MapInfo info;
            IgnoreResult(ReadMap(table, k, &info, data.data(), size));
            IgnoreResult(ReadMap(table, k, &info, nullptr, 0));
        }
        for (int i = -1; i <= GetFieldListCapacity(table); ++i) {
            GetFieldListTableId(table, i);
            GetFieldListDataTypeId(table, i);
            const uint32_t size = std::min(GetFieldListSize(table, i), kReadLimit);
            std::vector<uint8_t> list = Buffer(size);
            IgnoreResult(ReadFieldList(table, i, list.data(), size));
            IgnoreResult(ReadFieldList(table, i, small, sizeof(small)));
        }
        CloseTableFile(table);
    }
    // Opened for writing and closed without a change: nothing is written.
    if (OpenTableFile(path.c_str(), table, TF_MODE_READWRITE) == DF_OK) {
        CloseTableFile(table);
    }

    DataFile data;
    if (dopen(path.c_str(), data, DF_MODE_READ) == DF_OK) {
        for (uint32_t entry = 0; entry < data.header.entryCount && entry < 1000; ++entry) {
            const uint32_t offset = dgetentry(data, static_cast<int32_t>(entry));
            std::vector<uint8_t> record = Buffer(getlen(data, offset));
            dread(data, offset, record.data(), static_cast<uint32_t>(record.size()));
        }
        dfindfree(data);
        dclose(data);
    }

    CTableFileWrapper wrapper;
    if (Succeeded(wrapper.Open(Utf8ToWide(path).c_str()))) {
        uint32_t size = 0;
        // What matters is that the reads survive the damaged file, not what they answer.
        cu::IgnoreResult(wrapper.GetSystemRecordByName("palm handheld", &size, nullptr));
        std::vector<uint8_t> record = Buffer(size);
        size = static_cast<uint32_t>(record.size());
        cu::IgnoreResult(wrapper.GetSystemRecordByName("palm handheld", &size, record.data()));
        GUID id{};
        cu::IgnoreResult(wrapper.GetMainSystemId(&id));
        size = 0;
        cu::IgnoreResult(wrapper.GetSystemRecordById(id, &size, nullptr));
        record = Buffer(size);
        size = static_cast<uint32_t>(record.size());
        cu::IgnoreResult(wrapper.GetSystemRecordById(id, &size, record.data()));
    }
    cu::IgnoreResult(wrapper.Close());
}

// A small version-4 file that still reaches every kind of record: systems with
// and without data types, two field lists, a map, a map that borrows its data,
// table D.
std::vector<uint8_t> SmallSample(TableFileImageLayout* layout)
{
    TableFileSystem outlook = SampleOutlook();
    outlook.name = "Outl\xF6\xF6k";
    outlook.dataTypes.resize(1);
    TableFileSystem palm = SamplePalm();
    palm.dataTypes.clear();
    palm.recordSize = 620;
    TableFileBuilder builder(4);
    builder.AddSystem(outlook).AddSystem(palm).SetMainSystem(3).SetCapacities(4, 3, 3);
    builder.AddFieldList(SampleList(0, 1, {"Subject", "Start"}));
    builder.AddFieldList(SampleList(2, 3, {"Desc\xE9"}));
    TableFileMap map;
    map.number = 1;
    map.sourceList = 0;
    map.destinationList = 2;
    map.slots = {0, -1};
    builder.AddMap(map);
    TableFileMap borrowed;
    borrowed.number = 3;
    borrowed.recordNumber = 1;
    borrowed.dummy = true;
    builder.AddMap(borrowed);
    builder.SetTableD({1, 2});
    return builder.Build(layout);
}

class TableFileMutationTest : public ::testing::Test {
protected:
    // Writes bytes, runs every read over them and checks that they stayed.
    void Survive(const std::vector<uint8_t>& bytes, const std::string& what)
    {
        ASSERT_TRUE(WriteTableFileBytes(path_, bytes)) << what;
        ReadEverything(utf8Path_);
        ASSERT_EQ(bytes, ReadFileBytes(path_)) << what;
    }

    TempDirectory dir_;
    std::wstring path_ = dir_ / L"tables.itb";
    std::string utf8Path_ = dir_.utf8() + "\\tables.itb";
};

TEST_F(TableFileMutationTest, TheSampleItselfReadsWhole)
{
    ThreadLocale locale(kEnglishUs);
    TableFileImageLayout layout;
    ASSERT_TRUE(WriteTableFileBytes(path_, SmallSample(&layout)));
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(utf8Path_.c_str(), table, TF_MODE_READ));
    EXPECT_EQ(620u, GetRecordLength(table, 3));
    EXPECT_EQ(76u, GetMapDataSize(table, 3));
    EXPECT_EQ(404u, GetFieldListSize(table, 0));
    EXPECT_EQ(DF_OK, CloseTableFile(table));
    CTableFileWrapper wrapper;
    ASSERT_EQ(CU_S_OK, wrapper.Open(path_.c_str()));
    uint32_t size = 0;
    EXPECT_EQ(CU_E_BUFFER_TOO_SMALL, wrapper.GetSystemRecordByName("outl\xC3\xB6\xC3\xB6k", &size, nullptr));
    EXPECT_EQ(1536u, size);
    EXPECT_EQ(CU_S_OK, wrapper.Close());
}

TEST_F(TableFileMutationTest, EveryByteChangedInTurn)
{
    ThreadLocale locale(kEnglishUs);
    const std::vector<uint8_t> good = SmallSample(nullptr);
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t flip : {static_cast<uint8_t>(0xFF), static_cast<uint8_t>(0x01)}) {
            std::vector<uint8_t> bad = good;
            bad[i] ^= flip;
            Survive(bad, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(TableFileMutationTest, TheFileCutAtEveryLength)
{
    ThreadLocale locale(kEnglishUs);
    const std::vector<uint8_t> good = SmallSample(nullptr);
    for (size_t length = 0; length < good.size(); ++length) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        Survive(cut, "cut at " + std::to_string(length));
        if (HasFatalFailure()) return;
        // The directory is at the end: no cut file opens.
        TableFile table;
        EXPECT_NE(DF_OK, OpenTableFile(utf8Path_.c_str(), table, TF_MODE_READ)) << length;
    }
}

TEST_F(TableFileMutationTest, TheHeaderRecordAndEachTableCutShort)
{
    ThreadLocale locale(kEnglishUs);
    TableFileImageLayout layout;
    const std::vector<uint8_t> good = SmallSample(&layout);
    struct Part {
        const char* what;
        uint32_t offset;
        int shortCode;   // a record shorter than its table
    };
    const Part parts[] = {
        {"header record", layout.headerRecord, DF_NOT_DATA_FILE},
        {"system index", layout.systemIndex, TF_TABLE_TOO_SHORT},
        {"field list index", layout.fieldListIndex, TF_TABLE_TOO_SHORT},
        {"map index", layout.mapIndex, TF_TABLE_TOO_SHORT},
        {"table D", layout.tableD, TF_TABLE_TOO_SHORT},
    };
    for (const Part& part : parts) {
        const uint32_t length = LoadU32(good.data() + part.offset);
        for (uint32_t shorter = 0; shorter < length; ++shorter) {
            std::vector<uint8_t> bad = good;
            StoreU32(bad.data() + part.offset, shorter);
            Survive(bad, std::string(part.what) + " of " + std::to_string(shorter));
            if (HasFatalFailure()) return;
            TableFile table;
            const int expected = (shorter == 0 && part.shortCode == TF_TABLE_TOO_SHORT) ? DF_IO_ERROR : part.shortCode;
            EXPECT_EQ(expected, OpenTableFile(utf8Path_.c_str(), table, TF_MODE_READ)) << part.what << shorter;
        }
        // One byte longer than the data before the next record still opens for
        // the tables (the extra byte is the next record's header); the header
        // record must be exactly 128 bytes.
        std::vector<uint8_t> longer = good;
        StoreU32(longer.data() + part.offset, length + 1);
        Survive(longer, std::string(part.what) + " one longer");
        TableFile table;
        EXPECT_EQ(part.shortCode == DF_NOT_DATA_FILE ? DF_NOT_DATA_FILE : DF_OK,
                  OpenTableFile(utf8Path_.c_str(), table, TF_MODE_READ))
            << part.what;
    }
}

} // namespace
