/*
 * Writes records through CUpgradeRecordWriter into a temporary directory, reads them back with
 * ReadUpgradeRecord and compares both the decoded entries and the raw text. A record is a header
 * line followed by one tab-separated line per entry, which is why tabs and newlines inside a field
 * have to be escaped. A line counts once its newline is written, so a file left by an interrupted
 * run still reads up to its last whole line. The last test covers the warning list, whose state
 * outlives a single call and is therefore cleared first.
 */
#include "configurationupgrade/support/UpgradeRecord.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UpgradeWarnings.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cutest {
namespace {

using cu::UpgradeRecordKind;

std::string FileText(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(UpgradeRecord, EveryKindReadsBackAsWrittenWithItsFieldsEscaped)
{
    TempDirectory directory;
    const std::wstring file = directory / L"record";
    // The path holds letters beyond ASCII and a percent sign, the character that opens an escape.
    // Stored as it stands, "%\N" could be taken for an escape, so the text on disk must say
    // "100%25".
    const std::wstring odd = L"Z:\\Konfigurationen\\Pr\u00fcfung 100%\\New.CFG";
    {
        // The block ends the writer's life before the file is read, where the next test calls
        // Close.
        cu::CUpgradeRecordWriter writer;
        ASSERT_EQ(cu::CU_S_OK, writer.Create(file));
        ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordStarted("2027-01-03T10:00:00", 4242)));
        ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordPath(UpgradeRecordKind::New, odd)));
        ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordPath(UpgradeRecordKind::Created, L"C:\\a")));
        ASSERT_EQ(cu::CU_S_OK,
                  writer.Append(cu::RecordPath(UpgradeRecordKind::Replaced, L"C:\\b\\Settings.cfg", L"C:\\b\\S.copy")));
        ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordPath(UpgradeRecordKind::SetAside, L"C:\\c", L"C:\\c.aside")));
        ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordWarning("two\nlines\tand a tab")));
        ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordComplete("2027-01-03T10:00:05")));
    }
    const std::string text = FileText(file);
    EXPECT_NE(std::string::npos, text.find("warning\ttwo%0Alines%09and a tab\n"));
    EXPECT_NE(std::string::npos, text.find("100%25"));

    cu::UpgradeRecord record;
    ASSERT_EQ(cu::CU_S_OK, cu::ReadUpgradeRecord(file, record));
    // The completion line counts as an entry too. The indexes below follow the order of the Append
    // calls: 0 started, 1 new, 2 created, 3 replaced, 4 set aside, 5 warning.
    ASSERT_EQ(7u, record.entries.size());
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(4242u, record.entries[0].processId);
    EXPECT_EQ("2027-01-03T10:00:00", record.entries[0].text);
    EXPECT_EQ(odd, record.entries[1].path);
    EXPECT_EQ(UpgradeRecordKind::Replaced, record.entries[3].kind);
    EXPECT_EQ(L"C:\\b\\S.copy", record.entries[3].other);
    EXPECT_EQ(L"C:\\c.aside", record.entries[4].other);
    EXPECT_EQ(std::vector<std::string>{"two\nlines\tand a tab"}, record.Warnings());
}

TEST(UpgradeRecord, ALineCutShortIsNotReadAndAppendingCutsItOff)
{
    TempDirectory directory;
    const std::wstring file = directory / L"journal";
    // The last line has no newline, so two of the three entries are whole.
    ASSERT_TRUE(
        WriteFileText(file, std::string(cu::kUpgradeRecordHeader) + "\ncreated\tC:\\x\nlater\tkind\ncreated\tC:\\y"));
    cu::UpgradeRecord record;
    ASSERT_EQ(cu::CU_S_OK, cu::ReadUpgradeRecord(file, record));
    ASSERT_EQ(2u, record.entries.size());
    // A kind of a later version is kept by its word.
    EXPECT_EQ(UpgradeRecordKind::Unknown, record.entries[1].kind);
    EXPECT_EQ("later", record.entries[1].text);
    EXPECT_FALSE(record.complete);

    cu::CUpgradeRecordWriter writer;
    // Opening must cut back to the last newline; otherwise the completion would be glued to "C:\y"
    // and be read as part of that path.
    ASSERT_EQ(cu::CU_S_OK, writer.OpenForAppend(file));
    ASSERT_EQ(cu::CU_S_OK, writer.Append(cu::RecordComplete("t")));
    writer.Close();
    ASSERT_EQ(cu::CU_S_OK, cu::ReadUpgradeRecord(file, record));
    ASSERT_EQ(3u, record.entries.size());
    EXPECT_TRUE(record.complete);
    // The cut line, whose path may be cut too, is gone.
    EXPECT_EQ(std::string(cu::kUpgradeRecordHeader) + "\ncreated\tC:\\x\nlater\tkind\ncomplete\tt\n", FileText(file));
}

TEST(UpgradeRecord, RefusesWhatIsNotARecordAndNeverReplacesAFile)
{
    TempDirectory directory;
    cu::UpgradeRecord record;
    EXPECT_EQ(cu::ResultFromWin32(ERROR_FILE_NOT_FOUND), cu::ReadUpgradeRecord(directory / L"none", record));
    const std::wstring other = directory / L"other";
    ASSERT_TRUE(WriteFileText(other, "tables\nof something else\n"));
    EXPECT_EQ(cu::ResultFromWin32(ERROR_INVALID_DATA), cu::ReadUpgradeRecord(other, record));
    // An empty file lacks the header, so it is refused as well, not read as a record without
    // entries.
    ASSERT_TRUE(WriteFileText(directory / L"empty", ""));
    EXPECT_EQ(cu::ResultFromWin32(ERROR_INVALID_DATA), cu::ReadUpgradeRecord(directory / L"empty", record));

    cu::CUpgradeRecordWriter writer;
    EXPECT_EQ(cu::ResultFromWin32(ERROR_FILE_EXISTS), writer.Create(other));
    EXPECT_EQ("tables\nof something else\n", FileText(other));
    EXPECT_EQ(cu::ResultFromWin32(ERROR_INVALID_DATA), writer.OpenForAppend(other));
}

TEST(UpgradeRecord, PathsOfTheJournalAndTheRecord)
{
    // The directory is given once with and once without its closing backslash; both must give a
    // single separator.
    EXPECT_EQ(L"C:\\Configurations\\New.upgrade-in-progress", cu::UpgradeJournalPath(L"C:\\Configurations\\", L"New"));
    EXPECT_EQ(L"C:\\Configurations\\New.CFG\\UpgradeRecord.txt", cu::UpgradeRecordPath(L"C:\\Configurations", L"New"));
}

TEST(UpgradeWarnings, EachTextIsNotedOnceInTheOrderFirstNoted)
{
    cu::ClearUpgradeWarnings();
    cu::NoteUpgradeWarning("b");
    cu::NoteUpgradeWarning("a");
    cu::NoteUpgradeWarning("b");
    // Of b, a, b the second b is dropped. Taking the list also empties it.
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), cu::TakeUpgradeWarnings());
    EXPECT_TRUE(cu::TakeUpgradeWarnings().empty());
}

} // namespace
} // namespace cutest
