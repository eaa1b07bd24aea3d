// Filter files held open for a step: the same operations, each opening and
// closing the file, give the same record numbers and the same file bytes
// whether the file is opened for every operation or kept open and closed once.
#include "configurationupgrade/steps/CHeldUserFilterFileAccess.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace cutest;

namespace {

// One operation of a step: open (for writing or not), work, close. Answers
// what it found (a record number, a record, a result code) as text.
struct Operation {
    bool forWriting;
    std::function<std::string(cu::IUserFilterRecordFile&)> work;
};

std::string WriteFree(cu::IUserFilterRecordFile& file, const std::string& record)
{
    const long n = file.FindFreeRecord();
    return std::to_string(n) + ":" + std::to_string(file.WriteRecord(n, record));
}

const std::vector<Operation>& Script()
{
    static const std::vector<Operation> script = {
        {true, [](cu::IUserFilterRecordFile& f) { return WriteFree(f, std::string("first\0", 6)); }},
        {true, [](cu::IUserFilterRecordFile& f) { return WriteFree(f, std::string(300, 's') + '\0'); }},
        {false, [](cu::IUserFilterRecordFile& f) {
             std::string record;
             return std::to_string(f.ReadRecord(1, record)) + ":" + record.substr(0, 3);
         }},
        {true, [](cu::IUserFilterRecordFile& f) { return std::to_string(f.WriteRecord(0, "1")); }},  // in place
        {true, [](cu::IUserFilterRecordFile& f) {  // longer: moved to the end
             return std::to_string(f.WriteRecord(1, std::string(2000, 'l') + '\0'));
         }},
        {true, [](cu::IUserFilterRecordFile& f) {
             bool keyDeleted = false;
             return std::to_string(f.DeleteRecord(0, &keyDeleted)) + (keyDeleted ? "k" : "-");
         }},
        {true, [](cu::IUserFilterRecordFile& f) { return WriteFree(f, std::string("reused\0", 7)); }},
        {false, [](cu::IUserFilterRecordFile& f) { return std::to_string(f.IsRecordPresent(1)); }},
    };
    return script;
}

// Runs the script on a new file at path through access; the answers in order.
std::vector<std::string> RunScript(cu::IUserFilterFileAccess& access, const std::string& path)
{
    std::vector<std::string> answers;
    EXPECT_EQ(0, access.Create(path, 8));
    for (const Operation& operation : Script()) {
        std::unique_ptr<cu::IUserFilterRecordFile> file;
        EXPECT_EQ(0, access.Open(path, operation.forWriting, file));
        if (!file) {
            answers.push_back("not opened");
            continue;
        }
        answers.push_back(operation.work(*file));
        answers.push_back(std::to_string(file->Close()));
    }
    return answers;
}

TEST(HeldUserFilterFileAccess, KeepsTheRecordNumbersAndBytesOfOneOpenPerOperation)
{
    TempDirectory dir;
    cu::CUserFilterDataFileAccess disk;
    const std::string each = cu::WideToUtf8(dir / L"each.cv");
    const std::string held = cu::WideToUtf8(dir / L"held.cv");

    const std::vector<std::string> expected = RunScript(disk, each);
    cu::CHeldUserFilterFileAccess holding(disk);
    EXPECT_EQ(expected, RunScript(holding, held));
    EXPECT_TRUE(holding.Exists(held));
    EXPECT_EQ(0, holding.CloseAll());
    EXPECT_EQ(ReadFileBytes(dir / L"each.cv"), ReadFileBytes(dir / L"held.cv"));
}

TEST(HeldUserFilterFileAccess, AFileHeldForReadingIsOpenedAgainForWriting)
{
    TempDirectory dir;
    cu::CUserFilterDataFileAccess disk;
    const std::string path = cu::WideToUtf8(dir / L"FILTERS.CV");
    ASSERT_EQ(0, disk.Create(path, 4));
    cu::CHeldUserFilterFileAccess holding(disk);
    std::unique_ptr<cu::IUserFilterRecordFile> file;
    ASSERT_EQ(0, holding.Open(path, false, file));
    EXPECT_NE(0, file->WriteRecord(0, "no"));
    file.reset();
    ASSERT_EQ(0, holding.Open(path, true, file));
    EXPECT_EQ(0, file->WriteRecord(0, "yes"));
    file.reset();
    EXPECT_EQ(0, holding.CloseAll());
    ASSERT_EQ(0, disk.Open(path, false, file));
    std::string record;
    EXPECT_EQ(0, file->ReadRecord(0, record));
    EXPECT_EQ("yes", record.substr(0, 3));
}

} // namespace
