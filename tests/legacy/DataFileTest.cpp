// The record file engine: creating, opening and closing data files, records and
// directory entries, both header variants, and the codes of each operation.
#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/TableFileRecordImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The value steps by 7 modulo 256 (3, 10, 17, and 255 at index 36 is followed by 6), so it runs
// through 256 different values before repeating. Bytes that come back shifted by less than that,
// or left at zero, therefore show in a comparison.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

uint32_t HeaderField(const std::vector<uint8_t>& file, size_t offset) { return LoadU32(file.data() + offset); }

class DataFileTest : public ::testing::Test {
protected:
    // Both paths must name the same file: the wide one serves the test helpers and CreateFileW,
    // the UTF-8 one the engine's own functions.
    std::wstring Path() const { return dir_ / L"records.cv"; }
    std::string Utf8Path() const { return dir_.utf8() + "\\records.cv"; }

    // A file of entries entries whose entry 1 holds "first" and entry 3 "third".
    void WriteSample(uint32_t entries = 8)
    {
        // Entries 0 and 2 stay empty, which the tests of free entries rely on. With 8 entries the
        // records start at 28 and 41, behind the 28-byte header, and the data ends at 61, where
        // the directory begins.
        TableFileRecordImage image(entries);
        first_ = image.AddLinkedRecord(1, Bytes("first"));
        third_ = image.AddLinkedRecord(3, Bytes("third record"));
        ASSERT_TRUE(image.WriteTo(Path()));
    }

    // The string is built from the returned count, so a refused read gives an empty string and no
    // terminator is needed. Records longer than 64 bytes would come back cut.
    std::string ReadRecord(DataFile& file, uint32_t offset)
    {
        char buffer[64] = {};
        const uint32_t got = dread(file, offset, buffer, sizeof(buffer));
        return std::string(buffer, got);
    }

    TempDirectory dir_;
    // Record offsets, set by WriteSample. Until then they are 0, which the engine refuses as a
    // record offset.
    uint32_t first_ = 0;
    uint32_t third_ = 0;
};

TEST_F(DataFileTest, CreateWritesHeaderAndEmptyDirectory)
{
    ASSERT_EQ(DF_OK, create(Utf8Path().c_str(), 4));
    const std::vector<uint8_t> file = ReadFileBytes(Path());
    // A 28-byte header and 4 entries of 4 bytes: 28 + 16 = 44.
    ASSERT_EQ(44u, file.size());
    EXPECT_EQ(0x0F0F, LoadU16(file.data() + DataFileLayout::kMagic));
    EXPECT_EQ(3, LoadU16(file.data() + DataFileLayout::kVersion));
    EXPECT_EQ(4u, HeaderField(file, DataFileLayout::kEntryCount));
    EXPECT_EQ(28u, HeaderField(file, DataFileLayout::kDirectoryOffset));
    // The loop starts behind magic and version. It leaves out just the lowest byte of the two
    // filled fields: 4 and 28 fit in one byte, so their upper three bytes must be zero as well.
    for (size_t i = 4; i < file.size(); ++i) {
        if (i != DataFileLayout::kEntryCount && i != DataFileLayout::kDirectoryOffset) {
            EXPECT_EQ(0, file[i]) << "byte " << i;
        }
    }

    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
    EXPECT_EQ(4u, data.header.entryCount);
    // Without records the data ends where the directory starts, right behind the header.
    EXPECT_EQ(28u, data.endOfData);
    EXPECT_EQ(0, dfindfree(data));
    EXPECT_EQ(DF_OK, dclose(data));
    EXPECT_FALSE(data.IsOpen());
    EXPECT_EQ(file, ReadFileBytes(Path()));
}

TEST_F(DataFileTest, CreateRefusesEntryCountsOutsideItsRangeAndLeavesFilesAlone)
{
    // 32767 is the largest accepted count, as the last create of this test shows. A count of 0
    // answers with a different code than one that is too large.
    EXPECT_EQ(DF_TOO_MANY_ENTRIES, create(Utf8Path().c_str(), 32768));
    EXPECT_FALSE(FileExists(Path()));
    EXPECT_EQ(DF_NO_MEMORY, create(Utf8Path().c_str(), 0));
    EXPECT_FALSE(FileExists(Path()));

    // A refused create does not truncate a file that is already there.
    WriteSample();
    const std::vector<uint8_t> before = ReadFileBytes(Path());
    EXPECT_EQ(DF_NO_MEMORY, create(Utf8Path().c_str(), 0));
    EXPECT_EQ(DF_TOO_MANY_ENTRIES, create(Utf8Path().c_str(), 40000));
    EXPECT_EQ(before, ReadFileBytes(Path()));

    EXPECT_EQ(DF_CREATE_FAILED, create((dir_.utf8() + "\\missing\\records.cv").c_str(), 4));
    // This create does replace the sample file: the size is exactly that of a new empty file, 28 +
    // 131068 = 131096 bytes, with nothing kept of the old records.
    EXPECT_EQ(DF_OK, create(Utf8Path().c_str(), 32767));
    EXPECT_EQ(28u + 32767u * 4u, ReadFileBytes(Path()).size());
}

TEST_F(DataFileTest, OpenRefusesWhatIsNotADataFile)
{
    struct Case {
        const char* what;
        size_t offset;   // header field to change (or the file size for "cut")
        uint32_t value;
        bool u16;
        int expected;
    };
    // The sample has 8 entries at the very end of the file, so a count of 9 reaches 4 bytes past
    // it. 0x40000000 entries of 4 bytes make 2^32, which would wrap to 0 in 32 bits and look like
    // a directory that fits; it must still be refused.
    const Case cases[] = {
        {"magic", DataFileLayout::kMagic, 0x0F0E, true, DF_NOT_DATA_FILE},
        {"version 2", DataFileLayout::kVersion, 2, true, DF_NOT_DATA_FILE},
        {"version 6", DataFileLayout::kVersion, 6, true, DF_NOT_DATA_FILE},
        {"no entries", DataFileLayout::kEntryCount, 0, false, DF_NO_MEMORY},
        {"directory past the end", DataFileLayout::kEntryCount, 9, false, DF_IO_ERROR},
        {"huge directory", DataFileLayout::kEntryCount, 0x40000000, false, DF_IO_ERROR},
        {"directory offset past the end", DataFileLayout::kDirectoryOffset, 0x7FFFFFF0, false, DF_IO_ERROR},
        {"directory inside the header", DataFileLayout::kDirectoryOffset, 8, false, DF_NOT_DATA_FILE},
    };
    WriteSample();
    const std::vector<uint8_t> good = ReadFileBytes(Path());
    for (const Case& c : cases) {
        // Each case damages its own copy of the good file, so exactly one field is wrong at a time
        // and the expected code belongs to that field.
        std::vector<uint8_t> bad = good;
        if (c.u16) {
            StoreU16(bad.data() + c.offset, static_cast<uint16_t>(c.value));
        } else {
            StoreU32(bad.data() + c.offset, c.value);
        }
        ASSERT_TRUE(WriteFileBytes(Path(), bad));
        DataFile data;
        EXPECT_EQ(c.expected, dopen(Utf8Path().c_str(), data, DF_MODE_READ)) << c.what;
        // A failed open must leave the object as if it had not been used: no open file and no
        // directory kept, even where the header was already read.
        EXPECT_FALSE(data.IsOpen()) << c.what;
        EXPECT_FALSE(data.directory) << c.what;
        EXPECT_EQ(bad, ReadFileBytes(Path())) << c.what;
    }

    // create writes version 3, but 4 and 5 are opened too. Together with the refused 2 and 6 this
    // fixes both ends of the range.
    for (uint16_t version = 3; version <= 5; ++version) {
        std::vector<uint8_t> other = good;
        StoreU16(other.data() + DataFileLayout::kVersion, version);
        ASSERT_TRUE(WriteFileBytes(Path(), other));
        DataFile data;
        EXPECT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ)) << version;
    }

    // One byte less than the 28-byte header.
    ASSERT_TRUE(WriteFileBytes(Path(), std::vector<uint8_t>(good.begin(), good.begin() + 27)));
    DataFile data;
    EXPECT_EQ(DF_IO_ERROR, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
    EXPECT_EQ(DF_OPEN_FAILED, dopen((dir_.utf8() + "\\absent.cv").c_str(), data, DF_MODE_READ));
    EXPECT_EQ(DF_INVALID_MODE, dopen(Utf8Path().c_str(), data, 2));
    EXPECT_FALSE(data.IsOpen());
    // After the failed opens the object holds no file, and closing it answers a code of its own
    // instead of DF_OK.
    EXPECT_EQ(DF_CLOSE_FAILED, dclose(data));
}

TEST_F(DataFileTest, OpenRespectsOtherProgramsSharing)
{
    WriteSample();
    {
        // Another program reads without sharing writing: no read/write open.
        UniqueFile reader(::CreateFileW(Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader.valid());
        DataFile data;
        // The reader shares reading but not writing, so Windows refuses a second handle that asks
        // for write access. The same DataFile can be used for the next attempt after the refusal.
        EXPECT_EQ(DF_SHARING_VIOLATION, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
        EXPECT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
        EXPECT_EQ("first", ReadRecord(data, first_));
    }
    {
        // Another program writes and shares reading: a read open still succeeds.
        UniqueFile writer(::CreateFileW(Path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        // This handle can be had only because the reader of the block above is closed by now: it
        // did not share writing.
        ASSERT_TRUE(writer.valid());
        DataFile data;
        // For this to succeed the engine's read open must itself share writing, since Windows
        // checks the sharing of both handles against each other.
        EXPECT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
        EXPECT_EQ("third record", ReadRecord(data, third_));
        DataFile second;
        EXPECT_EQ(DF_SHARING_VIOLATION, dopen(Utf8Path().c_str(), second, DF_MODE_READWRITE));
    }
}

TEST_F(DataFileTest, RecordsAreReadWithinTheirDataOnly)
{
    WriteSample();
    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
    EXPECT_EQ(5u, getlen(data, first_));
    EXPECT_EQ(12u, getlen(data, third_));
    EXPECT_EQ("first", ReadRecord(data, first_));
    char small[4] = {};
    uint32_t length = 0;
    // A buffer that is too small gets the first bytes, and the return value counts what was
    // copied. The full length arrives through the last parameter, so a caller can tell that the
    // record was cut.
    EXPECT_EQ(4u, dread(data, third_, small, sizeof(small), &length));
    EXPECT_EQ(12u, length);
    EXPECT_EQ("thir", std::string(small, 4));

    // Offsets that are 0, inside the header, inside the directory or past the
    // end give 0 without reading.
    for (uint32_t offset : {0u, 4u, 27u, data.endOfData, data.endOfData + 1, 0x7FFFFFFFu}) {
        EXPECT_EQ(0u, getlen(data, offset)) << offset;
        EXPECT_EQ(0u, dread(data, offset, small, sizeof(small))) << offset;
    }
    EXPECT_EQ(0u, dread(data, first_, nullptr, 4));
    // Read-only: nothing is written.
    EXPECT_EQ(0u, dappend(data, "x", 1));
    EXPECT_EQ(0u, drewrite(data, first_, "x", 1));
    // Entry 2 is free and the record is valid, so nothing but the read mode can be the reason for
    // the refusal. Functions that return an offset answer 0 in this case, the others a code.
    EXPECT_EQ(DF_NOT_WRITABLE, dlink(data, 2, first_));
    EXPECT_EQ(DF_NOT_WRITABLE, dunlink(data, 1));
    EXPECT_EQ(DF_NOT_WRITABLE, drelease(data, first_));
    EXPECT_EQ(DF_NOT_WRITABLE, dgrow(data, 1));
    EXPECT_EQ(DF_NOT_WRITABLE, dsetentry(data, 2, first_));
    EXPECT_EQ(DF_OK, dclose(data));
}

TEST_F(DataFileTest, ARecordWhoseLengthReachesPastTheDataIsRefused)
{
    TableFileRecordImage image(4);
    // The record lies at 28 with 8 bytes of header and 8 of data, so it ends at 44, where the
    // directory starts. A length of 9 would end it at 45.
    const uint32_t offset = image.AddLinkedRecord(1, Bytes("abcdefgh"));
    std::vector<uint8_t> file = image.Bytes();
    StoreU32(file.data() + offset + DataFileLayout::kRecordLength, 9);  // one byte into the directory
    ASSERT_TRUE(WriteFileBytes(Path(), file));
    DataFile data;
    // Opening does not look at the records, so the damage is found by the operations that use this
    // one.
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    char buffer[16];
    EXPECT_EQ(0u, getlen(data, offset));
    EXPECT_EQ(0u, dread(data, offset, buffer, sizeof(buffer)));
    EXPECT_EQ(0u, drewrite(data, offset, "x", 1));
    // Unlinking through the entry meets the same check as the calls that are given the offset. No
    // reference count may be changed in a record whose bounds are wrong.
    EXPECT_EQ(DF_NOT_DATA_FILE, dunlink(data, 1));
    EXPECT_EQ(DF_NOT_DATA_FILE, dlink(data, 2, offset));
    EXPECT_EQ(DF_NOT_DATA_FILE, drelease(data, offset));
    EXPECT_EQ(DF_OK, dclose(data));
    // Refused operations do not count as changes: closing a file opened for writing leaves each
    // byte as it was.
    EXPECT_EQ(file, ReadFileBytes(Path()));
}

TEST_F(DataFileTest, AppendRewriteAndCloseKeepRecordsWhereTheyAre)
{
    WriteSample();
    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    const uint32_t end = data.endOfData;
    const uint32_t appended = dappend(data, "appended!", 9);
    EXPECT_EQ(end, appended);
    // 8 bytes of record header and 9 of data.
    EXPECT_EQ(end + 17, data.endOfData);
    EXPECT_EQ(3u, data.header.recordCount);
    EXPECT_EQ(12u, data.header.largestLength);
    ASSERT_EQ(DF_OK, dlink(data, 2, appended));

    // Shorter data stays in place; the bytes it gave up count as wasted.
    EXPECT_EQ(third_, drewrite(data, third_, "3rd", 3));
    // 12 - 3 = 9 bytes given up.
    EXPECT_EQ(9u, data.header.wastedBytes);
    // Longer data moves to the end; the whole old record counts as wasted and
    // the number of records stays.
    const uint32_t moved = drewrite(data, first_, "first, but longer", 17);
    EXPECT_EQ(end + 17, moved);
    // Just the 5 data bytes of the old record are added, not its 8-byte header: 9 + 5 = 14.
    EXPECT_EQ(9u + 5u, data.header.wastedBytes);
    EXPECT_EQ(3u, data.header.recordCount);
    EXPECT_EQ(17u, data.header.largestLength);
    // The moved record carries the old reference count: the entry is pointed at
    // it as it is, without another link.
    ASSERT_EQ(DF_OK, dsetentry(data, 1, moved));
    EXPECT_EQ(DF_OK, dclose(data));

    const std::vector<uint8_t> file = ReadFileBytes(Path());
    // Closing puts the directory behind the last record. With the sample's data ending at 61 this
    // is 61 + 17 + 25 = 103, the 25 being the moved record's 8 + 17 bytes.
    EXPECT_EQ(end + 17 + 25, HeaderField(file, DataFileLayout::kDirectoryOffset));
    // Three entries are linked: two from the sample and one by dlink. Moving the record and
    // pointing entry 1 at it with dsetentry did not count again.
    EXPECT_EQ(3u, HeaderField(file, DataFileLayout::kLinkCount));
    EXPECT_EQ(1u, LoadU32(file.data() + moved + DataFileLayout::kRecordReferences));
    EXPECT_EQ(1u, LoadU32(file.data() + third_ + DataFileLayout::kRecordReferences));
    EXPECT_EQ(3u, LoadU32(file.data() + third_ + DataFileLayout::kRecordLength));

    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
    EXPECT_EQ("first, but longer", ReadRecord(data, dgetentry(data, 1)));
    EXPECT_EQ("appended!", ReadRecord(data, dgetentry(data, 2)));
    EXPECT_EQ("3rd", ReadRecord(data, dgetentry(data, 3)));
    EXPECT_EQ(0u, dgetentry(data, 4));
    // The code comes back in the place of an offset, so a caller must tell it from a real one. The
    // valid indexes are 0 to 7, and an empty entry gives 0.
    EXPECT_EQ(static_cast<uint32_t>(DF_OUT_OF_RANGE), dgetentry(data, 8));
    EXPECT_EQ(static_cast<uint32_t>(DF_OUT_OF_RANGE), dgetentry(data, -1));
    EXPECT_EQ(DF_OK, dclose(data));
}

// Records read while they are appended, rewritten in place and moved, over
// more bytes than an open file keeps of what it read: every read answers what
// the file holds, and so does a reader opened beside the writer.
TEST_F(DataFileTest, ReadsAnswerWhatTheFileHoldsWhileItChanges)
{
    WriteSample(4);
    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    const auto expectRecord = [&data](uint32_t offset, const std::vector<uint8_t>& bytes) {
        // The buffer is one byte larger than the record, so a read that runs on past the record's
        // end would return a larger count.
        std::vector<uint8_t> read(bytes.size() + 1, 0xEE);
        uint32_t length = 0;
        ASSERT_EQ(bytes.size(), getlen(data, offset)) << "record at " << offset;
        ASSERT_EQ(bytes.size(), dread(data, offset, read.data(), static_cast<uint32_t>(read.size()), &length));
        read.resize(bytes.size());
        ASSERT_EQ(bytes, read) << "record at " << offset;
    };
    // The seed is fixed and unsigned arithmetic wraps, so each run uses the same sizes and picks
    // the same records, and a failure can be repeated.
    uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::vector<uint8_t> bytes = Pattern(1 + (seed >> 8) % 9000);
        // The pattern starts alike for each record; the iteration number in the first byte tells
        // neighbouring records apart.
        bytes[0] = static_cast<uint8_t>(i);
        const uint32_t offset = dappend(data, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(0u, offset);
        records.emplace_back(offset, bytes);
        expectRecord(offset, bytes);
        // Taken after emplace_back, which may move the vector's elements and would leave an older
        // reference dangling. The record just appended can be the one picked.
        auto& earlier = records[(seed >> 4) % records.size()];
        if (i % 3 == 0) {
            // Shorter: in place, over bytes read before.
            earlier.second.resize(earlier.second.size() / 2 + 1);
            // Half the size plus one is at most the old size (9000 gives 4501, 1 stays 1), so the
            // rewrite must return the same offset. The flipped last byte makes the data differ
            // even when the length does not.
            earlier.second.back() ^= 0x5A;
            ASSERT_EQ(earlier.first, drewrite(data, earlier.first, earlier.second.data(),
                                              static_cast<uint32_t>(earlier.second.size())));
        } else if (i % 3 == 1) {
            // Longer: moved to the end.
            earlier.second.resize(earlier.second.size() + 100, static_cast<uint8_t>(i));
            // The new offset has to be kept, since the record is no longer updated at its old
            // place and later rounds may pick it again.
            earlier.first =
                drewrite(data, earlier.first, earlier.second.data(), static_cast<uint32_t>(earlier.second.size()));
            ASSERT_NE(0u, earlier.first);
        } else {
            ASSERT_EQ(DF_OK, dsetentry(data, 1, earlier.first));
        }
        expectRecord(earlier.first, earlier.second);
    }
    // The rounds check just the records they touch. This pass finds a write that damaged one of
    // the others.
    for (const auto& record : records) {
        expectRecord(record.first, record.second);
    }

    // A reader beside the writer shares its writing: it reads the file anew
    // (a record that was there before the writer opened it).
    DataFile reader;
    // The writer is still open and has not written its header back. The reader is given the offset
    // directly, as entry 1 may point at another record by now.
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), reader, DF_MODE_READ));
    EXPECT_EQ("first", ReadRecord(reader, first_));
    // Same length, so the record stays at its offset. The reader has read these very bytes before
    // and must not answer from what it kept.
    ASSERT_EQ(first_, drewrite(data, first_, "FIRST", 5));
    EXPECT_EQ("FIRST", ReadRecord(reader, first_));
    EXPECT_EQ(DF_OK, dclose(reader));
    EXPECT_EQ(DF_OK, dclose(data));
}

TEST_F(DataFileTest, DirectoryEntryOperationsAnswerTheirCodes)
{
    WriteSample(4);
    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    EXPECT_EQ(DF_ENTRY_IN_USE, dlink(data, 1, third_));
    EXPECT_EQ(DF_BAD_OFFSET, dlink(data, 2, 0));
    EXPECT_EQ(DF_OUT_OF_RANGE, dlink(data, 4, third_));
    EXPECT_EQ(DF_OUT_OF_RANGE, dlink(data, -1, third_));
    EXPECT_EQ(DF_ENTRY_EMPTY, dunlink(data, 2));
    EXPECT_EQ(DF_OUT_OF_RANGE, dunlink(data, 4));
    EXPECT_EQ(DF_BAD_OFFSET, drelease(data, 0));
    // An entry cannot be emptied by setting it to 0; dunlink does that.
    EXPECT_EQ(DF_BAD_OFFSET, dsetentry(data, 2, 0));
    EXPECT_EQ(DF_OUT_OF_RANGE, dsetentry(data, 9, third_));

    // A record linked twice is released only after both links are gone.
    EXPECT_EQ(DF_OK, dlink(data, 2, third_));
    // One link to the first record and two to the third, counted per entry and not per record.
    EXPECT_EQ(3u, data.header.linkCount);
    EXPECT_EQ(DF_RECORD_REFERENCED, drelease(data, third_));
    EXPECT_EQ(DF_OK, dunlink(data, 3));
    EXPECT_EQ(DF_RECORD_REFERENCED, drelease(data, third_));
    EXPECT_EQ(DF_OK, dunlink(data, 2));
    EXPECT_EQ(1u, data.header.linkCount);
    EXPECT_EQ(DF_OK, drelease(data, third_));
    EXPECT_EQ(1u, data.header.recordCount);
    // A released record adds its 12 data bytes to the waste. Its entries were already emptied by
    // the two dunlink calls, so none points at it any more.
    EXPECT_EQ(12u, data.header.wastedBytes);

    EXPECT_EQ(0, dfindfree(data));
    EXPECT_EQ(DF_OK, dsetentry(data, 0, first_));
    // The lowest free index is returned: 0 and 1 are taken, 2 and 3 were emptied above. A full
    // directory gives -1, which a caller must check before using the result as an index.
    EXPECT_EQ(2, dfindfree(data));
    EXPECT_EQ(DF_OK, dsetentry(data, 2, first_));
    EXPECT_EQ(DF_OK, dsetentry(data, 3, first_));
    EXPECT_EQ(-1, dfindfree(data));
    EXPECT_EQ(first_, dgetentry(data, 3));
    EXPECT_EQ(DF_OK, dclose(data));
}

TEST_F(DataFileTest, GrowingTheDirectoryKeepsTheSecondArrayInStep)
{
    TableFileRecordImage image(3, DataFileLayout::kMagicDouble);
    const uint32_t record = image.AddLinkedRecord(1, Bytes("data"));
    // Values that are no record offsets, so entries of the second array cannot be mistaken for
    // ones of the first.
    for (uint32_t e = 0; e < 3; ++e) image.SetSecondEntry(e, 0xA0 + e);
    ASSERT_TRUE(image.WriteTo(Path()));

    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    EXPECT_TRUE(data.HasDoubleDirectory());
    // Two arrays of 3 entries with 4 bytes each.
    EXPECT_EQ(24u, data.DirectorySize());
    // 3 + 32765 = 32768 is one more than the limit that create also keeps. The refusal leaves the
    // directory usable for the next call.
    EXPECT_EQ(DF_TOO_MANY_ENTRIES, dgrow(data, 32765));
    EXPECT_EQ(DF_OK, dgrow(data, 2));
    EXPECT_EQ(5u, data.header.entryCount);
    EXPECT_EQ(record, dgetentry(data, 1));
    EXPECT_EQ(0u, dgetentry(data, 4));
    EXPECT_EQ(DF_OK, dlink(data, 4, record));
    EXPECT_EQ(DF_OK, dclose(data));

    const std::vector<uint8_t> file = ReadFileBytes(Path());
    const uint32_t directory = HeaderField(file, DataFileLayout::kDirectoryOffset);
    ASSERT_EQ(directory + 40u, file.size());
    // The second array follows the whole first one, so growing from 3 to 5 entries moves its start
    // from byte 12 to byte 20, and both arrays get zeros at their own end. Linking entry 4 fills
    // the first array and leaves the second at 0.
    const uint32_t expected[10] = {0, record, 0, 0, record, 0xA0, 0xA1, 0xA2, 0, 0};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(expected[i], LoadU32(file.data() + directory + 4 * i)) << i;
    }
}

TEST_F(DataFileTest, LargeDirectoriesAndRecordsGoInPieces)
{
    ASSERT_EQ(DF_OK, create(Utf8Path().c_str(), 20000));  // an 80000-byte directory
    const std::vector<uint8_t> big = Pattern(100000);
    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    const uint32_t offset = dappend(data, big.data(), static_cast<uint32_t>(big.size()));
    ASSERT_NE(0u, offset);
    // The last entry before growing. It must still hold the offset when 10000 entries have been
    // added behind it and the file has been closed and opened again.
    ASSERT_EQ(DF_OK, dlink(data, 19999, offset));
    ASSERT_EQ(DF_OK, dgrow(data, 10000));
    ASSERT_EQ(DF_OK, dlink(data, 29999, offset));
    EXPECT_EQ(DF_OK, dclose(data));

    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READ));
    EXPECT_EQ(30000u, data.header.entryCount);
    EXPECT_EQ(offset, dgetentry(data, 19999));
    EXPECT_EQ(offset, dgetentry(data, 29999));
    std::vector<uint8_t> back(big.size());
    EXPECT_EQ(big.size(), dread(data, offset, back.data(), static_cast<uint32_t>(back.size())));
    EXPECT_EQ(big, back);
    EXPECT_EQ(0, dfindfree(data));
    EXPECT_EQ(DF_OK, dclose(data));
}

TEST_F(DataFileTest, CloseWritesBackOnlyAfterAChange)
{
    WriteSample();
    // A different wasted count than the engine would compute proves that the
    // header was not rewritten.
    std::vector<uint8_t> file = ReadFileBytes(Path());
    // Nothing is wasted in the sample, so 77 cannot come from the records.
    StoreU32(file.data() + DataFileLayout::kWastedBytes, 77);
    ASSERT_TRUE(WriteFileBytes(Path(), file));

    // Opening for writing is not a change by itself: in both modes reading, measuring and
    // searching must leave the file byte for byte the same.
    for (int mode : {DF_MODE_READ, DF_MODE_READWRITE}) {
        DataFile data;
        ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, mode));
        EXPECT_EQ("first", ReadRecord(data, first_));
        EXPECT_EQ(5u, getlen(data, first_));
        EXPECT_EQ(0, dfindfree(data));
        EXPECT_EQ(DF_OK, dclose(data));
        EXPECT_EQ(file, ReadFileBytes(Path())) << mode;
    }

    DataFile data;
    ASSERT_EQ(DF_OK, dopen(Utf8Path().c_str(), data, DF_MODE_READWRITE));
    ASSERT_EQ(DF_OK, dsetentry(data, 5, first_));
    EXPECT_EQ(DF_OK, dclose(data));
    const std::vector<uint8_t> changed = ReadFileBytes(Path());
    // The header is written this time, but with the count read at opening, which is carried along
    // and not worked out anew from the records.
    EXPECT_EQ(77u, HeaderField(changed, DataFileLayout::kWastedBytes));
    // Entry 5 lies 5 * 4 = 20 bytes into the directory.
    EXPECT_EQ(first_, LoadU32(changed.data() + HeaderField(changed, DataFileLayout::kDirectoryOffset) + 20));
}

} // namespace
