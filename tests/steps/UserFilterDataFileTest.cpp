// The filter file over the record file engine: records by number, written new
// or replaced, found free, deleted, kept across a close; damaged and missing
// files refused.
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace cutest;

namespace {

// gtest builds this anew for each test, so the file does not exist at the start. dir has to stay
// above path, because members are initialized in order of declaration and path is made from it.
class UserFilterDataFile : public ::testing::Test {
protected:
    TempDirectory dir;
    cu::CUserFilterDataFileAccess access;
    std::string path = cu::WideToUtf8(dir / L"FILTERS.CV");

    // Gives an empty pointer if the file does not open, so callers check it before use.
    std::unique_ptr<cu::IUserFilterRecordFile> Open(bool forWriting)
    {
        std::unique_ptr<cu::IUserFilterRecordFile> file;
        EXPECT_EQ(0, access.Open(path, forWriting, file));
        return file;
    }
    std::string Read(cu::IUserFilterRecordFile& file, long n)
    {
        std::string record;
        EXPECT_EQ(0, file.ReadRecord(n, record)) << n;
        return record;
    }
};

TEST_F(UserFilterDataFile, RecordsAreWrittenReplacedAndKept)
{
    EXPECT_FALSE(access.Exists(path));
    // 8 is the number of records the file has room for, numbered 0 to 7. All of them start out
    // free.
    ASSERT_EQ(0, access.Create(path, 8));
    EXPECT_TRUE(access.Exists(path));
    {
        std::unique_ptr<cu::IUserFilterRecordFile> file = Open(true);
        ASSERT_TRUE(file);
        EXPECT_EQ(8, file->RecordCount());
        EXPECT_EQ(0, file->FindFreeRecord());
        // The explicit length keeps the NUL as part of the record; records are bytes with a
        // length, not C strings.
        ASSERT_EQ(0, file->WriteRecord(0, std::string("first\0", 6)));
        ASSERT_EQ(0, file->WriteRecord(3, "three"));
        // Records 0 and 3 are taken, so the lowest free number is 1, not the one after the last
        // record written.
        EXPECT_EQ(1, file->FindFreeRecord());
        ASSERT_EQ(0, file->WriteRecord(3, "3"));                           // shorter: in place
        ASSERT_EQ(0, file->WriteRecord(0, std::string(5000, 'x') + '\0'));  // longer: moved
        EXPECT_EQ(std::string(5000, 'x') + '\0', Read(*file, 0));
        // Closed before it is opened again, so the checks below see what reached the file.
        EXPECT_EQ(0, file->Close());
    }
    std::unique_ptr<cu::IUserFilterRecordFile> file = Open(false);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsRecordPresent(0));
    EXPECT_FALSE(file->IsRecordPresent(1));
    EXPECT_TRUE(file->IsRecordPresent(3));
    // Numbers outside 0 to 7 are answered as not present, so callers can ask without checking the
    // range first.
    EXPECT_FALSE(file->IsRecordPresent(-1));
    EXPECT_FALSE(file->IsRecordPresent(8));
    EXPECT_FALSE(file->IsRecordPresent(100000));
    EXPECT_EQ(std::string(5000, 'x') + '\0', Read(*file, 0));
    EXPECT_EQ("3", Read(*file, 3));
    std::string record;
    // A free record and a number past the end both fail to read.
    EXPECT_NE(0, file->ReadRecord(1, record));
    EXPECT_NE(0, file->ReadRecord(99, record));
    // A file opened for reading is not written.
    EXPECT_NE(0, file->WriteRecord(1, "no"));
}

TEST_F(UserFilterDataFile, RecordsAreDeletedKeyFirst)
{
    ASSERT_EQ(0, access.Create(path, 4));
    std::unique_ptr<cu::IUserFilterRecordFile> file = Open(true);
    ASSERT_TRUE(file);
    ASSERT_EQ(0, file->WriteRecord(2, "two"));
    bool keyDeleted = false;
    EXPECT_EQ(0, file->DeleteRecord(2, &keyDeleted));
    EXPECT_TRUE(keyDeleted);
    EXPECT_FALSE(file->IsRecordPresent(2));
    // The record is gone, so the second delete fails. It also has to set keyDeleted back to false,
    // which the first call left true.
    EXPECT_NE(0, file->DeleteRecord(2, &keyDeleted));
    EXPECT_FALSE(keyDeleted);
    // With 4 records the last number is 3. Writing past it fails and does not enlarge the file.
    EXPECT_NE(0, file->WriteRecord(4, "past the end"));
    EXPECT_NE(0, file->WriteRecord(-1, "before the start"));
}

TEST_F(UserFilterDataFile, MissingAndDamagedFilesAreRefused)
{
    std::unique_ptr<cu::IUserFilterRecordFile> file;
    EXPECT_NE(0, access.Open(path, false, file));
    EXPECT_FALSE(file);
    // 64 equal bytes have none of the structure of a filter file. Open has to refuse them for
    // writing too and leave file empty.
    ASSERT_TRUE(WriteFileText(dir / L"FILTERS.CV", std::string(64, '\x55')));
    EXPECT_NE(0, access.Open(path, true, file));
    EXPECT_FALSE(file);
    EXPECT_NE(0, access.Create(path, 0));
}

} // namespace
