// The error lines that the record file engine and the table file write for
// failures they detect (source units create, dopen, getlen, SystemID and
// tablefile), read back from the built-in log writer's file.
#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TableFileRecordImage.h"
#include "tests/support/TableFileSamples.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Provokes failures in the record file engine and the table file and compares the error lines that
// they log. The fixture directs the log writer to a file in its own directory; a test then damages
// file images, checks the returned codes and takes the error lines in one go at its end. The
// expected lists therefore follow the order of the calls, and a step that succeeds must not add an
// error line.
class RecordFileLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        testhooks::ResetLogWriterState();
        TkSSLog_SetLogFilePath(WideToUtf8(logPath_).c_str());
        ASSERT_TRUE(WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740",
                                       WideToUtf8(logs_ / L"cvoptcfg.cfg").c_str()));
    }
    // Resetting here as well as in SetUp keeps the log path of one test from reaching the next.
    void TearDown() override { testhooks::ResetLogWriterState(); }

    // "<text> at <unit> line <n>" of every error line written since the last call.
    std::vector<std::string> TakeErrors()
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(logPath_);
        const std::string log(bytes.begin(), bytes.end());
        std::vector<std::string> errors;
        for (size_t start = seen_; start < log.size();) {
            size_t end = log.find("\r\n", start);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(start, end - start);
            // Skips the two bytes of the line end. After a last line without one, start lies
            // beyond the end of the log, which ends the loop just the same.
            start = end + 2;
            const size_t text = line.find(": Error ");
            if (text != std::string::npos) errors.push_back(line.substr(text + 8));
        }
        // The next call starts behind everything read so far, so no line is returned twice.
        seen_ = log.size();
        return errors;
    }

    std::wstring Path() const { return files_ / L"tables.itb"; }
    std::string Utf8Path() const { return files_.utf8() + "\\tables.itb"; }

    TempDirectory logs_;
    TempDirectory files_;
    // Must stay declared after logs_, because members are initialised in declaration order and
    // this path is built from that directory.
    std::wstring logPath_ = logs_ / L"TkTrace.log";
    size_t seen_ = 0;
};

TEST_F(RecordFileLog, OpenAndCreateFailuresNameTheFileAndTheCode)
{
    const std::string path = Utf8Path();
    const std::string missing = files_.utf8() + "\\missing\\x.cv";
    DataFile data;
    EXPECT_EQ(DF_CREATE_FAILED, create(missing.c_str(), 4));
    EXPECT_EQ(DF_NO_MEMORY, create(path.c_str(), 0));
    EXPECT_EQ(DF_INVALID_MODE, dopen(path.c_str(), data, 5));

    ASSERT_TRUE(WriteFileBytes(Path(), std::vector<uint8_t>(20, 0x0F)));
    // A file this short fails while it is being read, so the result is DF_IO_ERROR and not the
    // DF_NOT_DATA_FILE of a full image with a wrong magic value.
    EXPECT_EQ(DF_IO_ERROR, dopen(path.c_str(), data, DF_MODE_READ));
    std::vector<uint8_t> file = TableFileRecordImage(2).Bytes();
    // Each damaged file starts from a fresh copy of the good image. Otherwise the wrong magic
    // value would still be there and would hide the later checks.
    std::vector<uint8_t> bad = file;
    StoreU16(bad.data() + DataFileLayout::kMagic, 0x1234);
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_EQ(DF_NOT_DATA_FILE, dopen(path.c_str(), data, DF_MODE_READ));
    bad = file;
    StoreU16(bad.data() + DataFileLayout::kVersion, 9);
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_EQ(DF_NOT_DATA_FILE, dopen(path.c_str(), data, DF_MODE_READ));
    bad = file;
    StoreU32(bad.data() + DataFileLayout::kEntryCount, 0);
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_EQ(DF_NO_MEMORY, dopen(path.c_str(), data, DF_MODE_READ));
    bad = file;
    // The image was built for 2 entries, so a count of 3 asks for more directory than the file
    // holds and the read fails.
    StoreU32(bad.data() + DataFileLayout::kEntryCount, 3);
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_EQ(DF_IO_ERROR, dopen(path.c_str(), data, DF_MODE_READ));

    // The number after the dot is the returned code: DF_NO_MEMORY appears as .12 both from create
    // and from dopen, and only the unit and line tell them apart.
    const std::vector<std::string> expected = {
        missing + ".8 at create line 43", path + ".12 at create line 49", path + ".17 at dopen line 41",
        path + ".6 at dopen line 66",     path + ".4 at dopen line 74",   path + ".4 at dopen line 83",
        path + ".12 at dopen line 104",   path + ".6 at dopen line 124",
    };
    EXPECT_EQ(expected, TakeErrors());
}

TEST_F(RecordFileLog, RecordLengthFailuresNameTheirSituation)
{
    TableFileRecordImage image(2);
    const uint32_t record = image.AddLinkedRecord(1, std::vector<uint8_t>(10, 'r'));
    std::vector<uint8_t> file = image.Bytes();
    // The record position is where its length is stored; the true value is 10, for the ten data
    // bytes.
    StoreU32(file.data() + record, 11);  // one byte into the directory
    ASSERT_TRUE(WriteFileBytes(Path(), file));
    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
    EXPECT_EQ(0u, getlen(data, 0));
    // Only three bytes are left from this position, too few for a record header; the 3 returns in
    // the logged "8.3".
    EXPECT_EQ(0u, getlen(data, static_cast<uint32_t>(file.size()) - 3));
    // Opening the file did not notice the overlong record; getlen does, and logs the position and
    // the length 11.
    EXPECT_EQ(0u, getlen(data, record));
    EXPECT_EQ(DF_OK, dclose(data));
    const std::vector<std::string> expected = {
        "0.0 at getlen line 20",
        "8.3 at getlen line 39",
        std::to_string(record) + ".11 at getlen line 44",
    };
    EXPECT_EQ(expected, TakeErrors());
}

TEST_F(RecordFileLog, TableFileFailuresAndAnUnreadableSystemRecord)
{
    TableFileImageLayout layout;
    std::vector<uint8_t> file = SampleBuilder().Build(&layout);
    // The Palm system's index entry points past the data.
    StoreU32(file.data() + layout.systemIndex + DataFileLayout::kRecordHeaderSize + 2 * 4, 0x00FFFFF0);
    ASSERT_TRUE(WriteFileBytes(Path(), file));
    TableFile table;
    ASSERT_EQ(DF_OK, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    int16_t number = 0;
    // The damaged entry does not stop the table file from opening. It surfaces only when the
    // search has to read that system's record.
    EXPECT_EQ(DF_IO_ERROR, FindSystemRecord(table, kPalmId, &number));
    EXPECT_EQ(DF_OK, CloseTableFile(table));

    std::vector<uint8_t> bad = file;
    // Flips one bit in the first data byte of the header record. The record file itself stays
    // intact, so the error comes from tablefile and not from dopen, although the code is the same.
    bad[layout.headerRecord + DataFileLayout::kRecordHeaderSize] ^= 1;
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_EQ(DF_NOT_DATA_FILE, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));
    bad = file;
    // Shortens the map index through its stored length, leaving its data in place.
    StoreU32(bad.data() + layout.mapIndex, 100);
    ASSERT_TRUE(WriteFileBytes(Path(), bad));
    EXPECT_EQ(TF_TABLE_TOO_SHORT, OpenTableFile(Utf8Path().c_str(), table, TF_MODE_READ));

    const std::string path = Utf8Path();
    // The first line has two dots because the message ends in a full stop and ".0" follows it.
    const std::vector<std::string> expected = {
        "Cannot read the system record..0 at SystemID line 296",
        path + ".4 at tablefile line 55",
        path + ".50 at tablefile line 82",
    };
    EXPECT_EQ(expected, TakeErrors());
}

} // namespace
