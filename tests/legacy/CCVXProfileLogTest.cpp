// The error lines of the profile storage file (source unit "ccvxprofile"),
// read back from the built-in log writer's file.
#include "tests/legacy/ProfileFileTestFixture.h"

#include "configurationupgrade/legacy/DirectoryLock.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"

#include <functional>
#include <thread>

using namespace cu;
using namespace cutest;

namespace {

// Points the log writer at a file in a directory of the test's own. The writer's state belongs to
// the process, so it is reset before and after each test to keep the tests apart.
class ProfileFileLog : public ProfileFileTest {
protected:
    void SetUp() override
    {
        // Has to come first, since a reset after the next lines would discard the path they set.
        testhooks::ResetLogWriterState();
        logPath_ = logDirectory_ / L"TkTrace.log";
        TkSSLog_SetLogFilePath(WideToUtf8(logPath_).c_str());
        ASSERT_TRUE(WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740",
                                       WideToUtf8(logDirectory_ / L"cvoptcfg.cfg").c_str()));
    }
    // Runs before the members are destroyed, so the writer has let go of its state by the time
    // logDirectory_ is removed.
    void TearDown() override { testhooks::ResetLogWriterState(); }

    std::string Log() const
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(logPath_);
        return std::string(bytes.begin(), bytes.end());
    }

    TempDirectory logDirectory_;
    std::wstring logPath_;
};

} // namespace

TEST_F(ProfileFileLog, FailuresWriteTheirLines)
{
    struct Case {
        const char* what;
        std::function<void(ProfileFileBuilder&)> damage;
        long result;
        // Each text only has to occur somewhere in the log; their order is not checked.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"conversion failing on a map", [](ProfileFileBuilder& b) {
             // The standard file is current and would be loaded without conversion. The older
             // version number is what brings the damaged part into play.
             b.SetVersion(0x10000008);
             b.configuration(0).profiles[1].writeFileMap = true;
             b.configuration(0).profiles[1].omitMapData = true;
         }, kProfileStorageFailure, {"Failed while reading file map data.", "PSF File conversion failed."}},
        {"conversion failing on a header", [](ProfileFileBuilder& b) {
             b.SetVersion(0x10000008);
             b.AddConfiguration("Palm", 5).rawHeader = {1, 2, 3};
         }, kProfileStorageFailure, {"Failed to read header stream.", "PSF File conversion failed."}},
    };
    for (const Case& c : cases) {
        ProfileFileBuilder builder = Standard();
        c.damage(builder);
        ASSERT_TRUE(builder.WriteTo(path)) << c.what;
        ::DeleteFileW(logPath_.c_str());
        CCVXProfile profile = Profile();
        profile.header.configurationNumber = 3;
        EXPECT_EQ(c.result, profile.LoadProfile(110)) << c.what;
        // The log file was deleted just before the load, so lines found here cannot come from the
        // previous case.
        const std::string log = Log();
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::string::npos, log.find(line)) << c.what << ": " << line << "\n" << log;
        }
        EXPECT_NE(std::string::npos, log.find("ccvxprofile")) << c.what << "\n" << log;
    }
}

TEST_F(ProfileFileLog, ALockNotObtainedNamesThePath)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    DirectoryLock held;
    ASSERT_EQ(0, held.Acquire(Utf8Path(), 100));
    long result = 0;
    // A second thread is needed because the lock is re-entrant: on this thread, Acquire would
    // succeed at once.
    std::thread other([this, &result] {
        DirectoryLock lock;
        result = lock.Acquire(Utf8Path(), 50);
    });
    // Joining before result is read makes a plain variable sufficient, and the log line has been
    // written by then.
    other.join();
    EXPECT_EQ(15041, result);
    EXPECT_NE(std::string::npos, Log().find(Utf8Path())) << Log();
}
