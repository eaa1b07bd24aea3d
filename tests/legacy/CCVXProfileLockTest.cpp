// The lock of a profile storage file's directory: re-entrant for its thread,
// waited for by other threads and processes up to 5000 ms.
#include "tests/legacy/ProfileFileTestFixture.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/DirectoryLock.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

using namespace cu;
using namespace cutest;

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a wait cannot distort the
// result.
long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Holds the directory lock of a path on a thread of its own for holdMs.
class LockHolder {
public:
    // Returns once the thread has tried to take the lock, whether or not it succeeded; result()
    // tells which. The lock is local to the thread's function, so the thread that took it also
    // gives it back.
    LockHolder(const std::string& path, DWORD holdMs)
        : thread_([this, path, holdMs] {
              DirectoryLock lock;
              result_ = lock.Acquire(path, 1000);
              held_ = true;
              ::Sleep(holdMs);
          })
    {
        while (!held_) ::Sleep(1);
    }
    // Waits for the rest of the hold time. The join also keeps the members alive for as long as
    // the thread uses them.
    ~LockHolder() { thread_.join(); }
    long result() const { return result_; }

private:
    std::atomic<long> result_{-99};
    std::atomic<bool> held_{false};
    // Must stay the last member: members are initialised in declaration order, and the thread
    // writes to the two atomics as soon as it starts.
    std::thread thread_;
};

} // namespace

TEST(ProfileDirectoryLock, TheDirectoryIsThePathWithoutItsName)
{
    // Each pair is a path and its expected directory. Both slashes and the drive colon end the
    // directory part, a dot inside a folder name does not, and a bare file name gives an empty
    // text.
    const char* cases[][2] = {
        {"C:\\Data\\Old.CFG\\cvsync.psf", "C:\\Data\\Old.CFG"},
        {"C:\\cvsync.psf", "C:"},
        {"C:cvsync.psf", "C:"},
        {"D:/a/b/cvsync.psf", "D:/a/b"},
        {"\\\\server\\share\\x.psf", "\\\\server\\share"},
        {"cvsync.psf", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c[1], DirectoryLock::DirectoryOf(c[0])) << c[0];
}

TEST_F(ProfileFileTest, TheLockIsReEntrantForItsThread)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    DirectoryLock outer;
    // Held across the three calls below, which take the same lock themselves. Without re-entrancy
    // each would wait 5000 ms and fail, hence the limit of 2000.
    ASSERT_EQ(0, outer.Acquire(Utf8Path(), 100));
    const Clock::time_point start = Clock::now();
    CCVXProfile profile = Profile();
    EXPECT_TRUE(profile.ReadWriteHeader(false));
    EXPECT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ(0, profile.SaveProfile(110));
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST_F(ProfileFileTest, AnotherThreadWaitsForTheLockOfTheSameDirectory)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    {
        // The load is done beforehand so that only the save has to wait. The clock starts after
        // the lock is taken, so the bound is 1000 ms and not the full 1500.
        LockHolder holder(Utf8Path(), 1500);
        const Clock::time_point start = Clock::now();
        profile.profile.textA = "after the wait";
        EXPECT_EQ(0, profile.SaveProfile(110));
        EXPECT_GE(MillisecondsSince(start), 1000);
        EXPECT_EQ(0, holder.result());
    }
    CCVXProfile reader = Profile();
    ASSERT_EQ(0, reader.LoadProfile(110));
    EXPECT_EQ("after the wait", reader.profile.textA);
}

TEST_F(ProfileFileTest, TheLockFollowsThePathInAnyLetterCaseAndOnlyItsDirectory)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    std::string upper = Utf8Path();
    // The cast to unsigned char is required, since toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(::toupper(static_cast<unsigned char>(ch)));
    LockHolder holder(upper, 1500);
    DirectoryLock sameDirectory;
    EXPECT_EQ(CU_LEGACY_MUTEX_TIMEOUT, sameDirectory.Acquire(Utf8Path(), 100));
    EXPECT_FALSE(sameDirectory.held());
    TempDirectory elsewhere;
    DirectoryLock otherDirectory;
    EXPECT_EQ(0, otherDirectory.Acquire(WideToUtf8(elsewhere / L"cvsync.psf"), 100));
}

TEST_F(ProfileFileTest, AnOperationGivesUpAfterFiveSeconds)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    // Held for longer than the 5000 ms limit. The lower bound allows for timer inaccuracy, and the
    // upper one lies below 7000, so the call gave up and did not simply outlast the holder.
    LockHolder holder(Utf8Path(), 7000);
    CCVXProfile profile = Profile();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(CU_LEGACY_MUTEX_TIMEOUT, profile.LoadProfile(110));
    const long long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 4800);
    EXPECT_LT(waited, 6900);
}

TEST_F(ProfileFileTest, TwoProcessesSaveOneAfterTheOther)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    // The process id keeps test runs going on at the same time from signalling each other's event.
    const std::wstring eventName = L"cutest-profilelocker-" + std::to_wstring(::GetCurrentProcessId());
    // Created before the other process starts, so that the name exists when it is needed. A
    // manual-reset event stays signalled even if it is set before the wait below begins.
    UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(ready.valid());

    std::wstring command = L"\"" + BuiltBinary(L"profilelocker.exe") + L"\" \"" + path +
                           L"\" 110 \"from the other process\" 1500 " + eventName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant one.
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process))
        << "profilelocker.exe missing?";
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ready.get(), 20000));

    // The other process holds the lock now: this save waits for it.
    const Clock::time_point start = Clock::now();
    CCVXProfile profile = Profile();
    // The load already waits for the lock, so this object reads the file after the other process
    // has saved. The later save of 111 then leaves the new text of 110 in place.
    ASSERT_EQ(0, profile.LoadProfile(111));
    profile.profile.textA = "from this process";
    EXPECT_EQ(0, profile.SaveProfile(111));
    EXPECT_GE(MillisecondsSince(start), 1000);

    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(processHandle.get(), 20000));
    // Preset to something other than 0, so that a failed query cannot pass for a successful exit.
    DWORD exitCode = 99;
    ::GetExitCodeProcess(processHandle.get(), &exitCode);
    EXPECT_EQ(0u, exitCode);

    CCVXProfile reader = Profile();
    ASSERT_EQ(0, reader.LoadProfile(110));
    EXPECT_EQ("from the other process", reader.profile.textA);
    ASSERT_EQ(0, reader.LoadProfile(111));
    EXPECT_EQ("from this process", reader.profile.textA);
}
