// The error lines that the user filter code writes (source unit "UserFilt")
// for unreadable records and failing file operations, read back from the
// built-in log writer's file.
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/UserFilterMemoryFile.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

const char kPath[] = "C:\\cfg\\FILTERS.CV";

// Each test logs into its own temporary directory, so the lines read back come from that test
// alone. The log path is set through a free function and outlives the fixture, which is why both
// SetUp and TearDown reset the writer.
class UserFilterLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        cu::testhooks::ResetLogWriterState();
        logPath_ = directory_ / L"TkTrace.log";
        cu::TkSSLog_SetLogFilePath(cu::WideToUtf8(logPath_).c_str());
        ASSERT_TRUE(cu::WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740",
                                           cu::WideToUtf8(directory_ / L"cvoptcfg.cfg").c_str()));
    }
    void TearDown() override { cu::testhooks::ResetLogWriterState(); }

    // The error texts of the log's lines of source unit UserFilt, in order.
    std::vector<std::string> FilterErrors() const
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(logPath_);
        const std::string log(bytes.begin(), bytes.end());
        std::vector<std::string> errors;
        size_t start = 0;
        // A last line without "\r\n" is taken up to the end of the log; start then lies past the
        // size and ends the loop.
        while (start < log.size()) {
            size_t end = log.find("\r\n", start);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(start, end - start);
            start = end + 2;
            const size_t text = line.find(": Error ");
            const size_t at = line.rfind(" at UserFilt line ");
            if (text != std::string::npos && at != std::string::npos && at > text) {
                errors.push_back(line.substr(text + 8, at - text - 8));
            }
        }
        return errors;
    }

    TempDirectory directory_;
    std::wstring logPath_;
    MemoryFilterFiles files;
};

TEST_F(UserFilterLog, UnreadableRecordsNameTheFailingStep)
{
    struct Case {
        const char* name;
        std::string record;
        std::vector<std::string> lines;
    };
    // A failed conversion logs the inner step first, then the record as a whole. The untagged
    // record starts with its name, so the bracketed numbers are the bytes of "Filt" (0x746c6946)
    // and "er" (0x7265) read as little-endian tag and version. The last record is cut to 30
    // characters, which keeps tag and version but not the whole name field; no conversion step
    // runs, so one line remains.
    const std::vector<Case> cases = {
        {"0x401", TaggedRecord(0x401, "F", "01", "01", "0001", '0', '0', "00x9x"),
         {"Error in ConvertExpr401To402.15009", "Error in ConvertRecord [f00baa99] [401].15009"}},
        {"0x402", TaggedRecord(0x402, "F", "01", "01", "0001", '0', '0', "00x1"),
         {"Error in ConvertExpr402To403.15009", "Error in ConvertRecord [f00baa99] [402].15009"}},
        {"untagged", UntaggedRecord("Filter", "001", "001", '0', "9"),
         {"Error in ConvertExpr401To402.15009", "Error in ConvertRecord [746c6946] [7265].15009"}},
        {"current form without a header", TaggedRecord(0x404, "F", "01", "01", "0001", '0', '0', "").substr(0, 30),
         {"Error in ConvertRecord [f00baa99] [404].15009"}},
    };
    // The log is deleted for each case because FilterErrors reads the whole file and would
    // otherwise return the lines of earlier cases too.
    for (const Case& c : cases) {
        ::DeleteFileW(logPath_.c_str());
        files.files.clear();
        files.files[kPath].Put(0, c.record);
        cu::CCVUserFilterObj filter(&files, nullptr);
        EXPECT_FALSE(filter.LoadFilter(0, kPath)) << c.name;
        EXPECT_EQ(c.lines, FilterErrors()) << c.name;
    }

    // No memory for the record: the code 0x3AA0.
    ::DeleteFileW(logPath_.c_str());
    // Record 0 of the last case must still be in place, as the memory file reports an absent
    // record before it looks at this switch. 0x3AA0 is the 15008 of the expected line.
    files.failReadNoMemory = true;
    cu::CCVUserFilterObj filter(&files, nullptr);
    EXPECT_FALSE(filter.LoadFilter(0, kPath));
    EXPECT_EQ((std::vector<std::string>{"0.15008"}), FilterErrors());
}

TEST_F(UserFilterLog, FileFailures)
{
    cu::CCVUserFilterObj filter(&files, nullptr);
    ASSERT_TRUE(filter.SetPath(kPath));
    // The path has no file yet, so the write has to create one first. The numbers that end the two
    // expected lines are the memory file's codes: 8 from Create, 9 from Open.
    files.failCreate = true;
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    files.failCreate = false;
    files.failOpenForWriting = true;  // created, but then it does not open
    EXPECT_FALSE(filter.WriteFilter(1, 1, 1, cu::ByteView(), "x", 0));
    EXPECT_EQ((std::vector<std::string>{std::string("Error creating file ") + kPath + ".8",
                                        std::string("Error opening file ") + kPath + ".9"}),
              FilterErrors());

    ::DeleteFileW(logPath_.c_str());
    files.failOpenForWriting = false;
    files.files[kPath] = MemoryFilterFile(2);
    files.files[kPath].Put(0, TaggedRecord(0x404, "F", "01", "01", "0001", '0', '0', "0000"));
    files.files[kPath].Put(1, TaggedRecord(0x404, "G", "01", "01", "0001", '0', '0', "0000"));
    ASSERT_TRUE(filter.LoadFilter(0, kPath));
    files.failDeleteKey = true;
    EXPECT_FALSE(filter.DeleteFilter());
    files.failDeleteKey = false;
    ASSERT_TRUE(filter.LoadFilter(1, kPath));
    // The key is already gone when this switch strikes, hence code 11 and not 10.
    files.failDeleteRecord = true;
    EXPECT_FALSE(filter.DeleteFilter());
    EXPECT_EQ((std::vector<std::string>{"Error deleting key..10", "Error deleting record..11"}), FilterErrors());
}

} // namespace
