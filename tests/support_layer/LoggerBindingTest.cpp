// The binding to the product's logger library: lookup through the product
// configuration and the registry, partial libraries, and the stand-in.
#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

namespace cutest {
namespace {

// The same text, braces included, goes into the product configuration and names the key under
// CLSID in the registry. The lookup joins the two through it.
constexpr wchar_t kProductGuid[] = L"{5E1D6A2B-0C4F-4B7E-9A55-2F3C1D0E7B91}";

// Reads the bytes without translation, so line ends are compared exactly as written.
std::string TextOf(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Stands in for this library's own module: a copy of a DLL in a directory of
// the test's own, recorded as the module handle for the test's duration.
class LoggerBinding : public LogTest {
protected:
    // The base fixture runs first because the directories here lie inside its own. The lookup
    // starts from the recorded module's directory, so loading a copy from "host" lets a test
    // decide which configuration file is found.
    void SetUp() override
    {
        LogTest::SetUp();
        SwitchWriterOn();
        // The earlier handle is kept so that TearDown can put it back for the tests that follow.
        cu::GetModuleInstance(&previousModule_);
        hostDirectory_ = directory_ / L"host";
        productDirectory_ = directory_ / L"product";
        ASSERT_TRUE(CreateDirectories(hostDirectory_));
        ASSERT_TRUE(CreateDirectories(productDirectory_));
        ASSERT_TRUE(::CopyFileW(BuiltBinary(L"partiallogger.dll").c_str(),
                                (hostDirectory_ + L"\\ownmodule.dll").c_str(), FALSE));
        ownModule_ = ::LoadLibraryW((hostDirectory_ + L"\\ownmodule.dll").c_str());
        ASSERT_NE(nullptr, ownModule_);
        cu::SetModuleInstance(ownModule_);
        // The partial library writes the calls it receives to this file, which shows who handled a
        // call.
        recordPath_ = directory_ / L"calls.txt";
        ::SetEnvironmentVariableW(L"CU_PARTIAL_LOGGER_RECORD", recordPath_.c_str());
    }

    void TearDown() override
    {
        // The base goes first so that the logger library is unloaded while the module handle is
        // still valid. The recorded handle is then replaced before the module is freed, so it does
        // not name an unloaded module.
        LogTest::TearDown();  // unloads the logger library
        cu::SetModuleInstance(previousModule_);
        // SetUp may have stopped before the module was loaded, and then there is nothing to free.
        if (ownModule_ != nullptr) {
            ::FreeLibrary(ownModule_);
        }
        ::SetEnvironmentVariableW(L"CU_PARTIAL_LOGGER_RECORD", nullptr);
    }

    void WriteProductConfiguration(const std::wstring& guid)
    {
        ASSERT_TRUE(WriteFileText(hostDirectory_ + L"\\conn_install.cfg",
                                  "[Customer Identification]\r\nProductGUID=" + cu::WideToUtf8(guid) + "\r\n"));
    }

    // Whatever library is chosen gets the name TkSSlog.dll, since that is the name the lookup adds
    // to the product path.
    void InstallLogger(const wchar_t* library)
    {
        ASSERT_TRUE(::CopyFileW(BuiltBinary(library).c_str(),
                                (productDirectory_ + L"\\TkSSlog.dll").c_str(), FALSE));
    }

    HMODULE previousModule_ = nullptr;
    HMODULE ownModule_ = nullptr;
    std::wstring hostDirectory_;
    std::wstring productDirectory_;
    std::wstring recordPath_;
};

// An unbound table can be called at once for the logging entries. The entries for the options file
// have no built-in function in the table and stay null, so they have to be tested before a call
// through them.
TEST_F(LoggerBinding, TableStartsWithTheBuiltInWriter)
{
    cu::CLogerPFNContainer table;
    EXPECT_FALSE(table.IsBound());
    EXPECT_EQ(nullptr, table.Library());
    EXPECT_EQ(&cu::builtin::TkSSLog_Error, table.pfnTkSSLog_Error);
    EXPECT_EQ(&cu::builtin::TkSSLog_Error_L, table.pfnTkSSLog_Error_L);
    EXPECT_EQ(&cu::builtin::TkSSLog_Error_S, table.pfnTkSSLog_Error_S);
    EXPECT_EQ(&cu::builtin::TkSSLog_Error_SL, table.pfnTkSSLog_Error_SL);
    EXPECT_EQ(&cu::builtin::TkSSLog_ErrorLogDelete, table.pfnTkSSLog_ErrorLogDelete);
    EXPECT_EQ(&cu::builtin::TkSSLog_MusicalBackups, table.pfnTkSSLog_MusicalBackups);
    EXPECT_EQ(&cu::builtin::TkSSLog_Trace0, table.pfnTkSSLog_Trace0);
    EXPECT_EQ(&cu::builtin::TkSSLog_Trace00, table.pfnTkSSLog_Trace00);
    EXPECT_EQ(&cu::builtin::TkSSLog_Trace1, table.pfnTkSSLog_Trace1);
    EXPECT_EQ(&cu::builtin::TkSSLog_BackupLogFile, table.pfnTkSSLog_BackupLogFile);
    EXPECT_EQ(&cu::builtin::TkSSLog_SetProfileID, table.pfnTkSSLog_SetProfileID);
    EXPECT_EQ(&cu::builtin::TkSSLog_GetProfileID, table.pfnTkSSLog_GetProfileID);
    EXPECT_EQ(&cu::builtin::TkSSLog_SetLogFileName, table.pfnTkSSLog_SetLogFileName);
    EXPECT_EQ(&cu::builtin::TkSSLog_SetLogFilePath, table.pfnTkSSLog_SetLogFilePath);
    EXPECT_EQ(&cu::builtin::TkSSLog_GetLogFilePath, table.pfnTkSSLog_GetLogFilePath);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_GetConfigFile);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_SetConfigFile);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_SetConfigFileWithPath);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_GetConfigInt);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_SetConfigInt);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_GetConfigString);
    EXPECT_EQ(nullptr, table.pfnTkSSLog_SetConfigString);
    EXPECT_EQ(0, table.pfnTkSSLog_BackupLogFile());
    EXPECT_STREQ("", table.pfnTkSSLog_GetProfileID());
}

TEST_F(LoggerBinding, WithoutAModuleHandleTheBuiltInWriterLogs)
{
    // All the rest of the setup is complete, so the missing handle alone must be what keeps the
    // built-in writer in place.
    cu::SetModuleInstance(nullptr);
    WriteProductConfiguration(kProductGuid);
    ProductRegistration registration(kProductGuid, productDirectory_);
    ASSERT_TRUE(registration.ok());
    InstallLogger(L"partiallogger.dll");

    // The table is looked at after a log call because the lookup takes place when something is
    // logged.
    EXPECT_EQ(3, cu::TkSSLog_Error_S("dopen", 1, "built in", 3));
    EXPECT_FALSE(cu::GetLoggerContainer().IsBound());
    EXPECT_FALSE(FileExists(recordPath_));
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n<time>: Error built in.3 at dopen line 1\r\n", MaskedLog());
}

TEST_F(LoggerBinding, EveryCallLooksAgainUntilTheLibraryIsFound)
{
    // No "conn_install.cfg" beside the module yet.
    EXPECT_EQ(3, cu::TkSSLog_Error_S("dopen", 1, "built in", 3));
    // The failed lookup is not remembered as final, so the same process can bind later, once the
    // product is installed.
    EXPECT_FALSE(cu::GetLoggerContainer().IsBound());
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n<time>: Error built in.3 at dopen line 1\r\n", MaskedLog());

    WriteProductConfiguration(kProductGuid);
    ProductRegistration registration(kProductGuid, productDirectory_);
    ASSERT_TRUE(registration.ok());
    InstallLogger(L"partiallogger.dll");
    EXPECT_EQ(4, cu::TkSSLog_Error_S("dopen", 2, "to the library", 4));
    EXPECT_TRUE(cu::GetLoggerContainer().IsBound());
    // The line went to the library. The built-in log was complete before this call and gets no
    // copy.
    EXPECT_EQ("TkSSLog_Error_S|dopen|2|to the library|4\r\n", TextOf(recordPath_));
}

// Binding works entry by entry: an exported function replaces the built-in one, and each of the
// others keeps what it had. Calls from one program can therefore end up in two different places.
TEST_F(LoggerBinding, PartialLibraryTakesOnlyWhatItExports)
{
    WriteProductConfiguration(kProductGuid);
    ProductRegistration registration(kProductGuid, productDirectory_);
    ASSERT_TRUE(registration.ok());
    InstallLogger(L"partiallogger.dll");

    EXPECT_EQ(11, cu::TkSSLog_Error_S("dopen", 7, "open failed", 11));
    EXPECT_EQ(0, cu::TkSSLog_Trace1("dclose", 8, "closing"));
    EXPECT_EQ(5, cu::TkSSLog_Error_SL("remdir", 9, "not removed", 145, 5));

    const cu::CLogerPFNContainer& table = cu::GetLoggerContainer();
    ASSERT_TRUE(table.IsBound());
    EXPECT_NE(nullptr, table.Library());
    // GetProcAddress returns a general function pointer, so both sides are cast to one common type
    // before they are compared.
    EXPECT_EQ(reinterpret_cast<void (*)()>(::GetProcAddress(table.Library(), "TkSSLog_Error_S")),
              reinterpret_cast<void (*)()>(table.pfnTkSSLog_Error_S));
    EXPECT_EQ(&cu::builtin::TkSSLog_Trace1, table.pfnTkSSLog_Trace1);
    EXPECT_EQ(&cu::builtin::TkSSLog_Error_SL, table.pfnTkSSLog_Error_SL);
    // An entry that had no built-in function and is not exported stays null even in a bound table.
    EXPECT_EQ(nullptr, table.pfnTkSSLog_GetConfigInt);

    EXPECT_EQ("TkSSLog_Error_S|dopen|7|open failed|11\r\n", TextOf(recordPath_));
    // These two lines come from the functions the library lacks. The open failure is absent
    // because the library took it.
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n<stamp>: closing at dclose line 8\r\n"
              "<time>: Error not removed.145.5 at remdir line 9\r\n",
              MaskedLog());

    // Unbinding unloads the library: its file can go.
    cu::GetLoggerContainer().Unbind();
    EXPECT_FALSE(cu::GetLoggerContainer().IsBound());
    EXPECT_EQ(nullptr, cu::GetLoggerContainer().Library());
    // Windows does not delete a DLL that is still loaded, so this success proves that the library
    // was let go.
    EXPECT_TRUE(::DeleteFileW((productDirectory_ + L"\\TkSSlog.dll").c_str()));
}

TEST_F(LoggerBinding, TooLongProductPathLeavesTheBuiltInWriter)
{
    WriteProductConfiguration(kProductGuid);
    // Three characters for the drive and 247 more make 250. With the 12 characters of
    // "\TkSSlog.dll" and a terminator that is 263, over the limit of 260.
    const std::wstring longPath = L"C:\\" + std::wstring(247, L'p');
    ASSERT_EQ(250u, longPath.size());
    ProductRegistration registration(kProductGuid, longPath);
    ASSERT_TRUE(registration.ok());

    EXPECT_EQ(6, cu::TkSSLog_Error_S("dopen", 1, "long path", 6));
    EXPECT_FALSE(cu::GetLoggerContainer().IsBound());
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n<time>: Error long path.6 at dopen line 1\r\n", MaskedLog());
}

// One lookup with its inputs and outcome. The length counts the whole product path, drive
// included.
struct LookupCase {
    const wchar_t* guidText;  // written to conn_install.cfg; nullptr: no file
    bool registered;
    size_t productPathLength;  // 0: no "ProductPath" value
    bool found;
};

TEST_F(LoggerBinding, FindLoggerLibrary)
{
    // The first two rows find the library, and each of the others spoils one condition: the
    // length, the missing value, the missing registration, the missing file or the form of the
    // GUID. A GUID followed by a subkey or without braces gives no library, although the proper
    // key is registered.
    const LookupCase cases[] = {
        {kProductGuid, true, 40, true},
        {kProductGuid, true, 247, true},   // 247 + "\TkSSlog.dll" + terminator = 260
        {kProductGuid, true, 248, false},
        {kProductGuid, true, 250, false},
        {kProductGuid, true, 0, false},
        {kProductGuid, false, 40, false},
        {nullptr, true, 40, false},
        {L"", true, 40, false},
        {L"{5E1D6A2B-0C4F-4B7E-9A55-2F3C1D0E7B91}\\Sub", true, 40, false},
        {L"5E1D6A2B-0C4F-4B7E-9A55-2F3C1D0E7B91", true, 40, false},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.guidText != nullptr ? cu::WideToUtf8(c.guidText) : "no file") << " "
                                        << c.registered << " " << c.productPathLength);
        ::DeleteFileW((hostDirectory_ + L"\\conn_install.cfg").c_str());
        if (c.guidText != nullptr) {
            WriteProductConfiguration(c.guidText);
        }
        // The drive's three characters are taken off when the length is above 3, so 40 gives 37
        // letters and 247 gives 244. For 0 nothing is subtracted and no letters are added; the
        // value is deleted further down.
        const std::wstring productPath = L"C:\\" + std::wstring(c.productPathLength - 3 * (c.productPathLength > 3), L'q');
        std::unique_ptr<ProductRegistration> registration;
        if (c.registered) {
            // The pointer lets a case go without a registration. It lives until the end of the
            // pass, so the key is there during the lookup.
            registration.reset(new ProductRegistration(kProductGuid, productPath));
            ASSERT_TRUE(registration->ok());
            // The registration comes with a product path, so the case without one has to remove
            // the value from the finished key.
            if (c.productPathLength == 0) {
                HKEY key = nullptr;
                ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CLASSES_ROOT,
                                                         (std::wstring(L"CLSID\\") + kProductGuid).c_str(), 0,
                                                         KEY_SET_VALUE, &key));
                ::RegDeleteValueW(key, L"ProductPath");
                ::RegCloseKey(key);
            }
        }
        // The earlier content shows that a failed lookup empties the result and does not leave an
        // old path in it.
        std::wstring libraryPath = L"previous";
        // Only the path is built here. No DLL exists in these directories, so finding does not
        // depend on the file being there.
        EXPECT_EQ(c.found, cu::CLogerPFNContainer::FindLoggerLibrary(ownModule_, libraryPath));
        EXPECT_EQ(c.found ? productPath + L"\\TkSSlog.dll" : std::wstring(), libraryPath);
    }
}

TEST_F(LoggerBinding, StandInLibraryTakesEveryOperation)
{
    WriteProductConfiguration(kProductGuid);
    ProductRegistration registration(kProductGuid, productDirectory_);
    ASSERT_TRUE(registration.ok());
    InstallLogger(L"TkSSlog.dll");

    const std::wstring standInLog = directory_ / L"common.log";
    // This first call binds the library and is already passed on to it, so the path reaches the
    // library's own log and not the built-in writer.
    cu::TkSSLog_SetLogFilePath(cu::WideToUtf8(standInLog).c_str());
    ASSERT_TRUE(cu::GetLoggerContainer().IsBound());
    EXPECT_EQ(cu::WideToUtf8(standInLog), cu::TkSSLog_GetLogFilePath());
    // The name of the options file comes from the library and follows the directory of the log
    // path just set.
    EXPECT_EQ(directory_.utf8() + "\\TkSSlog.ini", cu::TkSSLog_GetConfigFile());

    // Options go through the library too.
    cu::TkSSLog_SetConfigInt("General", "TraceDetail", 1);
    // The value just stored must come back and not the default 0. It also switches on the
    // formatted traces that the long trace below depends on.
    EXPECT_EQ(1, cu::TkSSLog_GetConfigInt("General", "TraceDetail", 0));
    // An absent key gives the caller's default.
    EXPECT_EQ(12, cu::TkSSLog_GetConfigInt("General", "Absent", 12));

    EXPECT_EQ(11, cu::TkSSLog_Error_S("dopen", 7, "open failed", 11));
    EXPECT_EQ(2, cu::TkSSLog_Error_SL("remdir", 8, "not removed", 145, 2));
    EXPECT_EQ(13, cu::TkSSLog_Error("create", 9, 1, 13));
    cu::TkSSLog_Trace1("dclose", 10, "closing");
    // A formatted trace is cut at 1024 characters (1023 and the terminator).
    cu::LogTracef("%s", std::string(2000, 'f').c_str());

    std::string log = TextOf(standInLog);
    // Drop the stamps ("2024-05-01 12:00:00.123 ").
    std::string lines;
    // Each pass takes one line: it skips the 24 characters of the stamp, keeps the line end and
    // goes on behind it.
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        // A last line without its line end stops the test here, before npos is used in the
        // arithmetic below.
        ASSERT_NE(std::string::npos, end);
        lines += log.substr(at + 24, end + 2 - at - 24);
        at = end + 2;
    }
    // The library has its own layout, with the code after "code=" and the line number in brackets.
    // The long trace has lost 977 of its 2000 characters.
    EXPECT_EQ("error open failed code=11 at dopen(7)\r\n"
              "error not removed code=145/2 at remdir(8)\r\n"
              "error area=1 code=13 at create(9)\r\n"
              "trace closing at dclose(10)\r\n"
              "trace " + std::string(1023, 'f') + "\r\n",
              lines);
    // The built-in writer wrote nothing.
    EXPECT_FALSE(FileExists(logPath_));

    // The library moves the log to a name with ".1" added, where the built-in writer uses the
    // endings bk0 and bk1.
    EXPECT_EQ(0, cu::TkSSLog_MusicalBackups(cu::WideToUtf8(standInLog).c_str(), 1));
    EXPECT_TRUE(FileExists(standInLog + L".1"));
    EXPECT_FALSE(FileExists(standInLog));
}

} // namespace
} // namespace cutest
