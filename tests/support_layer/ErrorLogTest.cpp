// The built-in log writer: line formats, verbosity, header and notes, options
// file, rotation and paths.
#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ProductPath.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace cutest {
namespace {

// The header as it reads after masking, with the time replaced by <time>. It is an array and not a
// pointer so that sizeof gives its length, which the rotation test uses to strip it.
constexpr char kHeader[] = "<time> -- Corvane Log File --\r\n\r\n";

// The default "<missing>" differs from the values these tests expect, so a key that was not
// written back shows up in the comparison.
std::string ReadOption(const std::string& optionsFile, const char* section, const char* key)
{
    return cu::ReadIniStringUtf8(section, key, "<missing>", optionsFile.c_str());
}

using ErrorLog = LogTest;

TEST_F(ErrorLog, EveryLineFormatByteForByte)
{
    SwitchWriterOn();
    // The error calls return their last argument, so that callers can log and return a code in one
    // statement; the trace calls return 0.
    EXPECT_EQ(11, cu::TkSSLog_Error_S("dopen", 7, "open failed.", 11));
    EXPECT_EQ(45, cu::TkSSLog_Error("create", 12, 3, 45));
    EXPECT_EQ(-2, cu::TkSSLog_Error_L("getlen", 5, 255, -2));
    EXPECT_EQ(7000, cu::TkSSLog_Error_SL("SystemID", 99, "no record", 183, 7000));
    EXPECT_EQ(0, cu::TkSSLog_Trace0("hello trace"));
    EXPECT_EQ(0, cu::TkSSLog_Trace1("dclose", 3, "closing"));
    EXPECT_EQ(0, cu::TkSSLog_Trace00("raw text"));

    // The writer puts its own dot between text and code, so "open failed." with 11 becomes "open
    // failed..11". The _L form writes its two numbers in hex and in decimal: 255 as 0xff.255 and
    // -2 as 0xfffffffe.-2. Trace00 writes the text without a time.
    EXPECT_EQ(std::string(kHeader) +
                  "<time>: Error open failed..11 at dopen line 7\r\n"
                  "<time>: Error 3.45 at create line 12\r\n"
                  "<time>: Error 0xff.255.0xfffffffe.-2 at getlen line 5\r\n"
                  "<time>: Error no record.183.7000 at SystemID line 99\r\n"
                  "<stamp>: hello trace\r\n"
                  "<stamp>: closing at dclose line 3\r\n"
                  "raw text\r\n",
              MaskedLog());
}

TEST_F(ErrorLog, TimeTextIsTheCalendarTimeOfTheLine)
{
    SwitchWriterOn();
    cu::TkSSLog_Error_S("dopen", 1, "x", 1);
    // The unmasked text, since the shape of the time itself is what is tested here.
    const std::string log = LogText();
    // Header time, then the line's time: both 24 characters, no newline inside.
    const std::regex shape("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}"
                           " -- Corvane Log File --\r\n\r\n"
                           "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}"
                           ": Error x\\.1 at dopen line 1\r\n$");
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

// A stored verbosity and whether lines are written with it.
struct VerbosityCase {
    const char* value;  // nullptr: key missing
    bool written;
};

TEST_F(ErrorLog, WritesOnlyFromVerbosity740)
{
    // 739 and 740 are the two sides of the threshold; a missing key counts as too low.
    const VerbosityCase cases[] = {{nullptr, false}, {"0", false}, {"739", false}, {"740", true}, {"741", true}};
    for (const VerbosityCase& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "missing");
        // The verbosity is kept after its first reading, so without the reset every case would run
        // with the value of the first. The reset also drops the log path, which is why it is set
        // again on the next line.
        cu::testhooks::ResetLogWriterState();
        cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
        ::DeleteFileW(logPath_.c_str());
        ::DeleteFileW(optionsPath_.c_str());
        if (c.value != nullptr) {
            SetOption("cvwin", "TranslatorLogVerbosity", c.value);
        }
        // The return values are the same whether the line is written or not, so callers do not
        // depend on the log's settings.
        EXPECT_EQ(15129, cu::TkSSLog_Error_S("ccvxmutex", 10, "text", 15129));
        EXPECT_EQ(2, cu::TkSSLog_Error_SL("remdir", 11, "text", 1, 2));
        EXPECT_EQ(0, cu::TkSSLog_Trace0("trace"));
        EXPECT_EQ(c.written, FileExists(logPath_));
        if (c.written) {
            EXPECT_EQ(std::string(kHeader) + "<time>: Error text.15129 at ccvxmutex line 10\r\n"
                                             "<time>: Error text.1.2 at remdir line 11\r\n"
                                             "<stamp>: trace\r\n",
                      MaskedLog());
        }
    }
}

TEST_F(ErrorLog, VerbosityIsReadOncePerProcess)
{
    // The first call reads 739 and keeps it; the later 740 is in the file but has no effect until
    // the state is reset.
    SetOption("cvwin", "TranslatorLogVerbosity", 739);
    cu::TkSSLog_Error_S("dopen", 1, "first", 1);
    SetOption("cvwin", "TranslatorLogVerbosity", 740);
    cu::TkSSLog_Error_S("dopen", 2, "second", 2);
    EXPECT_FALSE(FileExists(logPath_));
}

TEST_F(ErrorLog, MissingVerbosityIsWrittenBackAsZero)
{
    // Even a call that writes no line looks up the verbosity, and so leaves the missing key in the
    // options file.
    cu::TkSSLog_Error("dopen", 1, 2, 3);
    EXPECT_EQ("0", ReadOption(optionsPathUtf8_, "cvwin", "TranslatorLogVerbosity"));
    EXPECT_FALSE(FileExists(logPath_));
}

TEST_F(ErrorLog, HeaderOnlyOnANewLog)
{
    SwitchWriterOn();
    cu::TkSSLog_Error_S("dopen", 1, "one", 1);
    cu::TkSSLog_Error_S("dopen", 2, "two", 2);
    EXPECT_EQ(std::string(kHeader) + "<time>: Error one.1 at dopen line 1\r\n<time>: Error two.2 at dopen line 2\r\n",
              MaskedLog());

    // A log that exists already gets no header.
    const std::wstring other = directory_ / L"existing.log";
    // The file exists before the writer first opens it, which is the condition for leaving out the
    // header.
    ASSERT_TRUE(WriteFileText(other, "old line\r\n"));
    cu::TkSSLog_SetLogFilePath(cu::WideToUtf8(other).c_str());
    cu::TkSSLog_Trace0("appended");
    const std::vector<uint8_t> bytes = ReadFileBytes(other);
    EXPECT_EQ("old line\r\n<stamp>: appended\r\n", MaskLogTimes(std::string(bytes.begin(), bytes.end())));
}

TEST_F(ErrorLog, LongTextsAreCut)
{
    SwitchWriterOn();
    // Longer than every limit tested here: an error's text is cut to 150 characters, the source
    // name to 256, the text of Trace0 to 490 and that of Trace1 to 190.
    const std::string text(200, 't');
    const std::string source(300, 's');
    const std::string traceText(600, 'r');
    cu::TkSSLog_Error_S(source.c_str(), 1, text.c_str(), 5);
    cu::TkSSLog_Error_SL("u", 2, text.c_str(), 6, 7);
    cu::TkSSLog_Trace0(traceText.c_str());
    cu::TkSSLog_Trace1(source.c_str(), 3, traceText.c_str());
    EXPECT_EQ(std::string(kHeader) + "<time>: Error " + std::string(150, 't') + ".5 at " + std::string(256, 's') +
                  " line 1\r\n" + "<time>: Error " + std::string(150, 't') + ".6.7 at u line 2\r\n" + "<stamp>: " +
                  std::string(490, 'r') + "\r\n" + "<stamp>: " + std::string(190, 'r') + " at " +
                  std::string(256, 's') + " line 3\r\n",
              MaskedLog());
}

// A text with line breaks (a profile or user name of an old file) stays on
// its own line: its control characters are escaped, so that it cannot end the
// line and forge one of the upgrade's course.
TEST_F(ErrorLog, ControlCharactersOfATextAreEscapedAndCannotForgeALine)
{
    SwitchWriterOn(true);
    // Tries to begin a second line that looks like the successful end of an upgrade, and also
    // holds a tab and the control character 0x01.
    const char forged[] = "New\r\n10:00:00.000: UpgradeConfiguration end: result 0x00000000 success\tx\x01";
    cu::TkSSLog_Error_S("ConfigurationLocation", 4, forged, 7);
    cu::TkSSLog_Error_SL("u", 5, forged, 1, 2);
    cu::TkSSLog_Trace1("u", 6, forged);
    cu::LogTracef("start: %s", forged);
    // Line breaks and tabs become two visible characters, other control characters \x and two
    // digits. The escaped text has 79 characters, below the limit of 150, so the substr calls
    // below leave it whole.
    const std::string escaped = "New\\r\\n10:00:00.000: UpgradeConfiguration end: result 0x00000000 success\\tx\\x01";
    EXPECT_EQ(std::string(kHeader) + "<time>: Error " + escaped.substr(0, 150) +
                  ".7 at ConfigurationLocation line 4\r\n" + "<time>: Error " + escaped.substr(0, 150) +
                  ".1.2 at u line 5\r\n" + "<stamp>: " + escaped + " at u line 6\r\n" + "<stamp>: start: " + escaped +
                  "\r\n",
              MaskedLog());
}

// The tools read configurations through the library's code linked into
// them: switched off, it writes nothing and reads no options.
TEST_F(ErrorLog, SwitchedOffForTheProcessNothingIsWrittenOrRead)
{
    SwitchWriterOn(true);
    cu::SwitchLogOffForProcess();
    // The return values stay the same while the log is off, so code that returns them behaves
    // alike in both states.
    EXPECT_EQ(11, cu::TkSSLog_Error_S("dopen", 7, "open failed.", 11));
    EXPECT_EQ(12, cu::TkSSLog_Error("create", 1, 2, 12));
    EXPECT_EQ(0, cu::TkSSLog_Trace0("trace"));
    cu::LogTracef("formatted %d", 1);
    EXPECT_FALSE(cu::IsTraceEnabled());
    // Must come before the test ends: the switch holds for the process and would silence the tests
    // that follow.
    cu::SwitchLogOnForProcess();
    EXPECT_FALSE(FileExists(logPath_));
    cu::TkSSLog_Error_S("dopen", 8, "again", 1);
    // The header stands before this line, so it is the first one written to a new log and none of
    // the calls above left a trace.
    EXPECT_EQ(std::string(kHeader) + "<time>: Error again.1 at dopen line 8\r\n", MaskedLog());
}

// A product that is not registered is named in the log with the key that was
// looked for, so that the cause of 0x80043B1D or 0x80043C12 is there.
TEST_F(ErrorLog, AnUnregisteredProductIsLoggedWithItsKey)
{
    SwitchWriterOn();
    // A product id made up for this test, with no entry in the registry.
    const GUID product = {0x0BADC0DE, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xBE, 0xEF}};
    wchar_t path[260] = {};
    EXPECT_EQ(cu::CU_E_PRODUCT_NOT_REGISTERED, cu::GetProductPath(&product, path, 260));
    // The number is the result code as a signed decimal: 0x80043C12 is -2147206126. The expected
    // text stops before the line number, which changes whenever the library's source does.
    const std::string line =
        "<time>: Error product not registered: HKCR\\CLSID\\"
        "{0BADC0DE-1111-4000-8000-00000000BEEF} has no ProductPath..-2147206126 at ProductPath line ";
    // Position 0 makes this a comparison of the beginning, so the line number may follow.
    EXPECT_EQ(0u, MaskedLog().find(std::string(kHeader) + line)) << MaskedLog();
}

TEST_F(ErrorLog, NullTextsWriteAsEmpty)
{
    SwitchWriterOn();
    EXPECT_EQ(4, cu::TkSSLog_Error_S(nullptr, 1, nullptr, 4));
    // Both null pointers become empty texts, which leaves the dot before the code and two spaces
    // before "line".
    EXPECT_EQ(std::string(kHeader) + "<time>: Error .4 at  line 1\r\n", MaskedLog());
}

// Another program holds the log exclusively and closes it after a second.
TEST_F(ErrorLog, RetriesWhileAnotherHandleHoldsTheLog)
{
    SwitchWriterOn();
    // Creates the log and reads the options before the file is locked, so the second call meets
    // the lock at the log alone.
    cu::TkSSLog_Error_S("dopen", 1, "first", 1);
    // Share mode 0 makes every other attempt to open the file fail until this handle is closed.
    HANDLE exclusive = ::CreateFileW(logPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
    // The handle is captured by value and closed by the thread, while the main thread is held up
    // inside the second log call.
    std::thread closer([exclusive]() {
        ::Sleep(1000);
        ::CloseHandle(exclusive);
    });
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(2, cu::TkSSLog_Error_S("dopen", 2, "second", 2));
    const DWORD elapsed = ::GetTickCount() - start;
    closer.join();
    // Shows that the call waited for the file. The bound lies well below the 1000 ms of the lock,
    // to allow for the coarse tick count and for the thread's head start.
    EXPECT_GE(elapsed, 700u);

    const std::string log = MaskedLog();
    // The writer notes its retries in the log just before the line that had to wait.
    const std::regex shape("<time> -- Corvane Log File --\r\n\r\n<time>: Error first\\.1 at dopen line 1\r\n"
                           "\r\n\r\n\\*\\* ([0-9]+) CV_OPEN Retries Were Required \\*\\*\r\n\r\n"
                           "<time>: Error second\\.2 at dopen line 2\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log, match, shape)) << log;
    const int retries = std::stoi(match[1].str());
    // The lock lasts about a second, so 10 to 60 retries mean pauses of roughly 17 to 100 ms:
    // neither a busy loop nor one long wait. The range is wide because the number depends on the
    // machine's load.
    EXPECT_GE(retries, 10);
    EXPECT_LE(retries, 60);
}

TEST_F(ErrorLog, LostLinesAreReportedAtTheNextOpen)
{
    SwitchWriterOn();
    cu::TkSSLog_Error_S("dopen", 1, "before", 1);  // reads the options
    // The directory does not exist, so the log cannot be created there.
    const std::string unreachable = directory_.utf8() + "\\missing\\TkTrace.log";
    cu::TkSSLog_SetLogFilePath(unreachable.c_str());
    // A lost trace returns -1, but a lost error still returns its own code: callers pass that code
    // on, and trouble with the log must not change it.
    EXPECT_EQ(-1, cu::TkSSLog_Trace0("lost trace"));
    EXPECT_EQ(9, cu::TkSSLog_Error_S("dopen", 2, "lost error", 9));

    const std::wstring second = directory_ / L"second.log";
    cu::TkSSLog_SetLogFilePath(cu::WideToUtf8(second).c_str());
    cu::TkSSLog_Error_S("dopen", 3, "after", 3);
    cu::TkSSLog_Error_S("dopen", 4, "again", 4);
    const std::vector<uint8_t> bytes = ReadFileBytes(second);
    // Both lost lines are counted, the trace as well as the error. The note comes once, after the
    // header of the first log that can be opened, and the second line follows without it.
    EXPECT_EQ(std::string(kHeader) +
                  "\r\n\r\n** The previous 2 logging attempts were thwarted by 'OpenErrorLog' failures **\r\n\r\n"
                  "<time>: Error after.3 at dopen line 3\r\n<time>: Error again.4 at dopen line 4\r\n",
              MaskLogTimes(std::string(bytes.begin(), bytes.end())));
}

TEST_F(ErrorLog, DefaultSizeOptionsKeepHistory)
{
    SwitchWriterOn();
    for (int i = 0; i < 3; ++i) {
        cu::TkSSLog_Error("dopen", i, 0, i);
    }
    EXPECT_EQ(std::string(kHeader) + "<time>: Error 0.0 at dopen line 0\r\n<time>: Error 0.1 at dopen line 1\r\n"
                                     "<time>: Error 0.2 at dopen line 2\r\n",
              MaskedLog());
    // Sizes that are missing from the options are written back with their defaults. Three short
    // lines stay far below 1048576 bytes, so no backup appears.
    EXPECT_EQ("1048576", ReadOption(optionsPathUtf8_, "cvwin", "MaxLogSize"));
    EXPECT_EQ("5", ReadOption(optionsPathUtf8_, "cvwin", "LogBackupCount"));
    EXPECT_FALSE(FileExists(directory_ / L"TkTrace.bk0"));
}

TEST_F(ErrorLog, RotationKeepsTheConfiguredBackups)
{
    SwitchWriterOn();
    // A header has 51 bytes and a line with a one-digit number 65. One line makes 116, below 150;
    // two make 181, above it, so the next open rotates.
    SetOption("cvwin", "MaxLogSize", 150);
    SetOption("cvwin", "LogBackupCount", 2);
    // Header (about 50 bytes) and lines of about 50 bytes: a rotation every
    // few lines.
    for (int i = 0; i < 12; ++i) {
        cu::TkSSLog_Error_S("dopen", i, "rotating line", i);
    }
    const std::wstring backup0 = directory_ / L"TkTrace.bk0";
    const std::wstring backup1 = directory_ / L"TkTrace.bk1";
    ASSERT_TRUE(FileExists(backup0));
    ASSERT_TRUE(FileExists(backup1));
    // The count is 2, numbered from 0, so bk0 and bk1 are all that may exist; what was in bk1 is
    // dropped at the next rotation.
    EXPECT_FALSE(FileExists(directory_ / L"TkTrace.bk2"));

    // Every file starts with its own header; the newest backup continues
    // where the oldest ends, and the log where the newest backup ends.
    std::string all;
    // From oldest to newest: a rotation moves the log to bk0 and bk0 to bk1, so this order gives
    // the lines as they were written.
    for (const std::wstring& file : {backup1, backup0, logPath_}) {
        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        const std::string text = MaskLogTimes(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(0u, text.find(kHeader)) << text;
        // A file is rotated once it has passed the maximum, so a backup cannot be nearly empty;
        // the 60 bytes are slack. The current log has to meet the same bound.
        EXPECT_GE(bytes.size(), 150u - 60u);
        // sizeof counts the terminator, hence the - 1. The header is cut from the masked text,
        // where it has the length of kHeader.
        all += text.substr(sizeof(kHeader) - 1);
    }
    EXPECT_NE(std::string::npos, all.find("<time>: Error rotating line.11 at dopen line 11\r\n"));
    const size_t at10 = all.find("line.10 at dopen line 10\r\n");
    const size_t at11 = all.find("line.11 at dopen line 11\r\n");
    EXPECT_LT(at10, at11);
}

// A backup count and whether the previous log has to survive as bk0.
struct ZeroCase {
    long backups;
    bool backupExpected;
};

// With a maximum of 0 every open rotates: a count of 0 leaves only the newest
// line, a count of 1 also keeps the previous log.
TEST_F(ErrorLog, MaximumZeroRotatesAtEveryOpen)
{
    const ZeroCase cases[] = {{0, false}, {1, true}};
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.backups);
        // Both cases share one directory, so the writer's state, the log and the backup of the
        // first case are cleared before the second.
        cu::testhooks::ResetLogWriterState();
        cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
        ::DeleteFileW(logPath_.c_str());
        ::DeleteFileW((directory_ / L"TkTrace.bk0").c_str());
        SwitchWriterOn();
        // 0L and not 0: SetOption is also called with text, and a plain 0 could be taken for a
        // null pointer, while 0L fits the form for numbers exactly.
        SetOption("cvwin", "MaxLogSize", 0L);
        SetOption("cvwin", "LogBackupCount", c.backups);
        cu::TkSSLog_Error_S("dopen", 1, "first", 1);
        cu::TkSSLog_Error_S("dopen", 2, "second", 2);
        EXPECT_EQ(std::string(kHeader) + "<time>: Error second.2 at dopen line 2\r\n", MaskedLog());
        EXPECT_EQ(c.backupExpected, FileExists(directory_ / L"TkTrace.bk0"));
        if (c.backupExpected) {
            const std::vector<uint8_t> bytes = ReadFileBytes(directory_ / L"TkTrace.bk0");
            EXPECT_EQ(std::string(kHeader) + "<time>: Error first.1 at dopen line 1\r\n",
                      MaskLogTimes(std::string(bytes.begin(), bytes.end())));
        }
    }
}

TEST_F(ErrorLog, NoRotationWhileAnotherProcessHoldsTheRotationMutex)
{
    SwitchWriterOn();
    // The header and the first line together exceed 60 bytes, so the next open would rotate if the
    // mutex were free.
    SetOption("cvwin", "MaxLogSize", 60);
    SetOption("cvwin", "LogBackupCount", 3);
    cu::TkSSLog_Error_S("dopen", 1, "above the maximum already", 1);
    {
        // The holder is a process of its own because a mutex can be taken again by the thread that
        // owns it: held by this thread it would block nothing.
        MutexHolderProcess holder;
        ASSERT_TRUE(holder.Start(cu::kLogRotationMutexName, 1500));
        const DWORD start = ::GetTickCount();
        cu::TkSSLog_Error_S("dopen", 2, "appended", 2);
        EXPECT_LT(::GetTickCount() - start, 1000u);  // the mutex is not waited for
        EXPECT_FALSE(FileExists(directory_ / L"TkTrace.bk0"));
        // Without the mutex the line is appended although the log is above its maximum: the size
        // limit gives way, not the line.
        EXPECT_EQ(std::string(kHeader) + "<time>: Error above the maximum already.1 at dopen line 1\r\n"
                                         "<time>: Error appended.2 at dopen line 2\r\n",
                  MaskedLog());
        // Waits until the holder has ended, so that the mutex is free for the third line, which
        // then rotates.
        EXPECT_EQ(0u, holder.Wait());
    }
    cu::TkSSLog_Error_S("dopen", 3, "rotated", 3);
    EXPECT_TRUE(FileExists(directory_ / L"TkTrace.bk0"));
    EXPECT_EQ(std::string(kHeader) + "<time>: Error rotated.3 at dopen line 3\r\n", MaskedLog());
}

TEST_F(ErrorLog, ErrorLogDeleteWithoutALogCreatesNothing)
{
    EXPECT_EQ(0, cu::TkSSLog_ErrorLogDelete());
    // The empty snapshot covers the options file as well: without a log, not even the default
    // count is written back.
    EXPECT_EQ((TreeSnapshot{}), SnapshotTree(directory_.path()));
}

TEST_F(ErrorLog, ErrorLogDeleteRotatesWithTheDeleteCount)
{
    SwitchWriterOn();
    // Deleting has a backup count of its own, separate from LogBackupCount, which the rotation by
    // size uses.
    SetOption("cvwin", "LogDeleteBackupCount", 1);
    cu::TkSSLog_Error_S("dopen", 1, "one", 1);
    ASSERT_TRUE(WriteFileText(directory_ / L"TkTrace.bk0", "older backup"));
    EXPECT_EQ(0, cu::TkSSLog_ErrorLogDelete());
    EXPECT_FALSE(FileExists(logPath_));
    // With a count of 1 the log takes the place of the older bk0, whose content is gone; it does
    // not move on to bk1.
    const std::vector<uint8_t> bytes = ReadFileBytes(directory_ / L"TkTrace.bk0");
    EXPECT_EQ(std::string(kHeader) + "<time>: Error one.1 at dopen line 1\r\n",
              MaskLogTimes(std::string(bytes.begin(), bytes.end())));
    EXPECT_FALSE(FileExists(directory_ / L"TkTrace.bk1"));

    // Default count (5): the key is written back.
    cu::testhooks::ResetLogWriterState();
    cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
    ::WritePrivateProfileStringW(L"cvwin", L"LogDeleteBackupCount", nullptr, optionsPath_.c_str());
    cu::TkSSLog_Error_S("dopen", 2, "two", 2);
    EXPECT_EQ(0, cu::TkSSLog_ErrorLogDelete());
    EXPECT_EQ("5", ReadOption(optionsPathUtf8_, "cvwin", "LogDeleteBackupCount"));
    // With the default of 5 the bk0 from the first half is kept and moves to bk1, and the log
    // becomes the new bk0.
    EXPECT_TRUE(FileExists(directory_ / L"TkTrace.bk1"));
}

TEST_F(ErrorLog, LogFilePaths)
{
    cu::testhooks::ResetLogWriterState();
    // Without a path of its own the log lies beside the running executable.
    EXPECT_EQ(cu::WideToUtf8(ExecutableDirectory()) + "\\TkTrace.log", cu::TkSSLog_GetLogFilePath());

    cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
    EXPECT_EQ(logPathUtf8_, cu::TkSSLog_GetLogFilePath());
    // Replaces the last part of the current path and keeps the directory, so it depends on the
    // path set before it.
    cu::TkSSLog_SetLogFileName("other.log");
    EXPECT_EQ(directory_.utf8() + "\\other.log", cu::TkSSLog_GetLogFilePath());

    const std::string tooLong(2000, 'p');
    cu::TkSSLog_SetLogFilePath(tooLong.c_str());
    // A path that is too long is cut to 1559 characters and not refused.
    EXPECT_EQ(std::string(1559, 'p'), cu::TkSSLog_GetLogFilePath());
}

TEST_F(ErrorLog, OptionsFileIsBesideTheLogAndComputedOnce)
{
    const char* first = cu::TkSSLog_GetConfigFile();
    EXPECT_EQ(optionsPathUtf8_, first);
    // The options file was located by the first call, so moving the log afterwards does not move
    // it. Tests that set another log path rely on this to keep their options.
    cu::TkSSLog_SetLogFilePath("C:\\elsewhere\\TkTrace.log");
    EXPECT_EQ(optionsPathUtf8_, cu::TkSSLog_GetConfigFile());
    // Both sides are const char*, so this compares addresses: the call hands out the same buffer
    // each time, and the pointer stays usable.
    EXPECT_EQ(first, cu::TkSSLog_GetConfigFile());
}

// A stored text, the number read from it and what the options file holds afterwards.
struct ConfigIntCase {
    const char* stored;  // nullptr: key missing
    long expected;
    const char* afterwards;
};

TEST_F(ErrorLog, ConfigIntReadsLeadingDigitsAndWritesMissingDefaults)
{
    // Digits are read up to the first other character, so 12abc gives 12. Text without leading
    // digits gives 0 and not the default, and stays as it is; for a missing key the default 5 is
    // returned and written back.
    const ConfigIntCase cases[] = {
        {"42", 42, "42"}, {"12abc", 12, "12abc"}, {"abc", 0, "abc"}, {"-7", -7, "-7"},
        {"", 5, "5"},     {nullptr, 5, "5"},
    };
    for (const ConfigIntCase& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "missing");
        ::WritePrivateProfileStringW(L"Test", L"Value", nullptr, optionsPath_.c_str());
        if (c.stored != nullptr) {
            SetOption("Test", "Value", c.stored);
        }
        EXPECT_EQ(c.expected, cu::TkSSLog_GetConfigInt("Test", "Value", 5));
        EXPECT_EQ(c.afterwards, ReadOption(optionsPathUtf8_, "Test", "Value"));
    }
    // Non-zero means success here, unlike the log calls that return 0.
    EXPECT_NE(0, cu::TkSSLog_SetConfigString("Test", "Text", "written"));
    EXPECT_EQ("written", ReadOption(optionsPathUtf8_, "Test", "Text"));
    cu::TkSSLog_SetConfigInt("Test", "Number", -12);
    EXPECT_EQ("-12", ReadOption(optionsPathUtf8_, "Test", "Number"));
}

TEST_F(ErrorLog, TraceSwitch)
{
    // Sets up the writer without the trace options, so the first question below finds both keys
    // missing.
    SwitchWriterOn();
    // Missing options: tracing off, and both keys are written back.
    EXPECT_FALSE(cu::IsTraceEnabled());
    EXPECT_EQ("0", ReadOption(optionsPathUtf8_, "General", "TraceDetail"));
    EXPECT_EQ("0", ReadOption(optionsPathUtf8_, "General", "TraceLog"));

    // TraceLog alone switches tracing on but produces no formatted traces.
    cu::testhooks::ResetLogWriterState();
    cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
    SetOption("General", "TraceLog", 1);
    // Enabled does not mean that every trace is written: with TraceLog alone the LogTracef call
    // below leaves no log file.
    EXPECT_TRUE(cu::IsTraceEnabled());
    cu::LogTracef("not written %d", 1);
    EXPECT_FALSE(FileExists(logPath_));

    // The switch was kept from the step above, so the reset is needed for the new options to be
    // read.
    cu::testhooks::ResetLogWriterState();
    cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
    SetOption("General", "TraceLog", 0L);
    SetOption("General", "TraceDetail", 1);
    cu::LogTracef("mutex %s, handle= %lx", "NAME", 0x1cUL);
    // The switch is kept for a minute: switching it off now changes nothing yet.
    SetOption("General", "TraceDetail", 0L);
    // Still on although both options are 0 by now, which shows that the kept value is used. A test
    // that changes the trace options halfway has to reset the state first.
    EXPECT_TRUE(cu::IsTraceEnabled());
    cu::LogTracef("still %d", 2);
    EXPECT_EQ(std::string(kHeader) + "<stamp>: mutex NAME, handle= 1c\r\n<stamp>: still 2\r\n", MaskedLog());
}

// The levels of the trace options: TraceLog gives the upgrade's course,
// TraceDetail 1 the formatted traces as well, TraceDetail 2 also the named
// mutex's traces.
TEST_F(ErrorLog, TraceDetailLevels)
{
    SwitchWriterOn();
    // A pair of trace options and the lines that three calls of rising detail leave in the log.
    struct Case {
        long traceLog;
        long traceDetail;
        const char* expected;
    };
    // The second case has TraceLog at 0 and still shows the course: a TraceDetail of 1 or more is
    // enough for it.
    const Case cases[] = {
        {1, 0, "<stamp>: course\r\n"},
        {0, 1, "<stamp>: course\r\n<stamp>: formatted\r\n"},
        {0, 2, "<stamp>: course\r\n<stamp>: formatted\r\n<stamp>: mutex\r\n"},
    };
    for (const Case& c : cases) {
        cu::testhooks::ResetLogWriterState();
        // Every case begins without a log, so the header is expected each time and no lines of the
        // case before remain.
        RemoveTree(logPath_);
        cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
        SetOption("General", "TraceLog", c.traceLog);
        SetOption("General", "TraceDetail", c.traceDetail);
        cu::LogCourseTracef("%s", "course");
        cu::LogTracef("%s", "formatted");
        // Carries the level it needs, so it appears in the last case alone, where TraceDetail is
        // 2.
        cu::LogTracefAt(cu::kTraceDetailMutex, "%s", "mutex");
        EXPECT_EQ(std::string(kHeader) + c.expected, MaskedLog()) << c.traceLog << "/" << c.traceDetail;
    }
}

} // namespace
} // namespace cutest
