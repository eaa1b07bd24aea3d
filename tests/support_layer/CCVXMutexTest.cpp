// The named file mutex across threads and processes, with its traces.
#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/support/CCVXMutex.h"
#include "configurationupgrade/support/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <thread>

namespace cutest {
namespace {

// What Lock answers when another owner keeps the mutex for the whole wait, or at once for a wait
// of 0.
constexpr long kTimeout = 15041;
constexpr long kFailure = 15129;

// Writes a handle as the traces do: lowercase hex without 0x. The cast to 32 bits loses nothing
// that matters, since Windows handles have only 32 significant bits.
std::string Hex(HANDLE handle)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

// Runs body on a thread of its own and waits for it.
template <typename Body>
void OnOtherThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

using NamedMutex = LogTest;

// The hash multiplies the running value by 31, adds the next byte and is printed as lowercase hex
// without leading zeros: AB gives 2081, which is 821. The byte E9 counts as -23, which is ffffffe9
// in 32 bits.
TEST(CCVXMutexHash, HashTextOfKnownTexts)
{
    EXPECT_EQ("0", cu::CCVXMutex::HashText(""));
    EXPECT_EQ("41", cu::CCVXMutex::HashText("A"));
    EXPECT_EQ("821", cu::CCVXMutex::HashText("AB"));        // 65 * 31 + 66
    EXPECT_EQ("ffffffe9", cu::CCVXMutex::HashText("\xE9"));  // bytes count as signed
    // Wraps modulo 2^32.
    EXPECT_EQ("131a5030", cu::CCVXMutex::HashText("C:\\DATA\\CVSYNC.PSF"));
}

// The path is put into upper case before it is hashed, and the hash into upper case for the mutex
// name, so 131a5030 becomes 131A5030 behind the prefix.
TEST_F(NamedMutex, SamePathInAnyCaseGivesTheSameMutex)
{
    cu::CCVXMutex lower;
    cu::CCVXMutex upper;
    ASSERT_EQ(0, lower.CreateForPath("c:\\data\\cvsync.psf"));
    ASSERT_EQ(0, upper.CreateForPath("C:\\DATA\\CVSYNC.PSF"));
    EXPECT_EQ("$_CVMTX_$131A5030", lower.name());
    EXPECT_EQ(lower.name(), upper.name());
    ASSERT_EQ(0, lower.Lock(0));
    // The attempt has to come from another thread: Windows mutexes belong to threads, and this one
    // would simply obtain it a second time through upper.
    OnOtherThread([&upper]() { EXPECT_EQ(kTimeout, upper.Lock(0)); });
    EXPECT_EQ(0, lower.Unlock());
    EXPECT_EQ(0, lower.Close());
    EXPECT_EQ(0, upper.Close());
}

TEST_F(NamedMutex, EveryStepIsTraced)
{
    // With true the log also receives the trace lines; without it, as in the tests further down,
    // only errors are expected there.
    SwitchWriterOn(true);
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.CreateForPath("c:\\ab"));
    // Taken now, because Close sets the handle back to null and the expected text needs it.
    const std::string handle = Hex(mutex.handle());
    const HANDLE first = mutex.handle();
    ASSERT_EQ(0, mutex.Create("3CBE5C6"));  // the same object: kept
    EXPECT_EQ(first, mutex.handle());
    ASSERT_EQ(0, mutex.Lock(0));
    ASSERT_EQ(0, mutex.Unlock());
    ASSERT_EQ(0, mutex.Close());
    EXPECT_EQ(nullptr, mutex.handle());
    EXPECT_EQ("", mutex.name());
    EXPECT_EQ(0, mutex.Close());  // nothing held

    const std::string name = "$_CVMTX_$" + std::string("3CBE5C6");
    // Ties the literal to the hash: the bytes 67, 58, 92, 65 and 66 lead to 63694278, which is
    // 3cbe5c6.
    ASSERT_EQ("3cbe5c6", cu::CCVXMutex::HashText("C:\\AB"));
    // The lines follow the order of the calls. The object is quoted as the caller spelled it,
    // hence 3cbe5c6 and then 3CBE5C6, while the mutex name is in upper case both times. The last
    // line comes from the second Close, which succeeds with an empty name and handle 0.
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n"
              "<stamp>: CCVXMutex: Hash name 3cbe5c6 created for file C:\\AB\r\n"
              "<stamp>: CCVXMutex: Mutex " + name + " created for object 3cbe5c6, handle= " + handle + "\r\n"
              "<stamp>: CCVXMutex: Mutex " + name + " already created, assigned for object 3CBE5C6, handle= " +
                  handle + "\r\n"
              "<stamp>: CCVXMutex: Trying to lock mutex " + name + ", handle= " + handle + "\r\n"
              "<stamp>: CCVXMutex: Mutex " + name + " obtained (signaled)\r\n"
              "<stamp>: CCVXMutex: Releasing mutex " + name + ", handle= " + handle + "\r\n"
              "<stamp>: CCVXMutex: Mutex release OK\r\n"
              "<stamp>: CCVXMutex: Closing mutex " + name + ", handle= " + handle + "\r\n"
              "<stamp>: CCVXMutex: Closing mutex , handle= 0\r\n",
              MaskedLog());
}

// Create on an object that already holds a mutex gives up the old one, even when it is locked.
// Only another thread can prove this, since the locking thread would be let in again as the owner.
TEST_F(NamedMutex, CreateWithAnotherNameReplacesTheHandle)
{
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.Create("first"));
    ASSERT_EQ(0, mutex.Lock(0));
    ASSERT_EQ(0, mutex.Create("second"));
    EXPECT_EQ("$_CVMTX_$SECOND", mutex.name());
    // The first mutex is no longer held through this object: another thread obtains it.
    OnOtherThread([]() {
        cu::CCVXMutex first;
        ASSERT_EQ(0, first.Create("first"));
        EXPECT_EQ(0, first.Lock(1000));
        EXPECT_EQ(0, first.Unlock());
        first.Close();
    });
    mutex.Close();
}

TEST_F(NamedMutex, WithoutCreateLockAndUnlockFailAndLog)
{
    SwitchWriterOn();
    cu::CCVXMutex mutex;
    EXPECT_EQ(kFailure, mutex.Unlock());
    EXPECT_EQ(kFailure, mutex.Lock(0));
    // The text before the dot is the mutex name, empty here because there is none. The source line
    // numbers are left open so that edits to the mutex code do not break the test.
    const std::regex shape("<time> -- Corvane Log File --\r\n\r\n"
                           "<time>: Error \\.15129 at ccvxmutex line [0-9]+\r\n"
                           "<time>: Error \\.15129 at ccvxmutex line [0-9]+\r\n");
    const std::string log = MaskedLog();
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

TEST_F(NamedMutex, UnlockByAThreadThatDoesNotOwnIt)
{
    SwitchWriterOn(true);
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.Create("notowner"));
    // Create does not take ownership, so the release is refused by the system. The error line
    // joins the name, the system's error 288 (ERROR_NOT_OWNER) and the result 15129.
    EXPECT_EQ(kFailure, mutex.Unlock());
    const std::string log = MaskedLog();
    EXPECT_NE(std::string::npos, log.find("<stamp>: CCVXMutex: Mutex release failed\r\n"
                                          "<time>: Error $_CVMTX_$NOTOWNER.288.15129 at ccvxmutex line "))
        << log;
    mutex.Close();
}

// Bounds are tested on both sides: the prefix has 9 characters, so 1551 more reach 1560 and are
// refused, while 1550 give 1559 and get as far as the system. For a path the bound applies to the
// path itself, 1560 against 1559.
TEST_F(NamedMutex, NamesAndPathsThatDoNotFit)
{
    SwitchWriterOn();
    cu::CCVXMutex mutex;
    // Beyond the name bound (9 + 1551 = 1560): refused before the system is asked.
    EXPECT_EQ(kFailure, mutex.Create(std::string(1551, 'n').c_str()));
    EXPECT_EQ(nullptr, mutex.handle());
    EXPECT_EQ("", mutex.name());
    EXPECT_EQ(kFailure, mutex.CreateForPath(std::string(1560, 'p').c_str()));
    EXPECT_EQ(kFailure, mutex.Create(nullptr));
    // Within the bound, but longer than the system takes: the name is kept
    // without a handle.
    EXPECT_EQ(kFailure, mutex.Create(std::string(1550, 'n').c_str()));
    EXPECT_EQ(nullptr, mutex.handle());
    EXPECT_EQ(1559u, mutex.name().size());
    // A long path gives a short hash name.
    EXPECT_EQ(0, mutex.CreateForPath(std::string(1559, 'p').c_str()));
    EXPECT_NE(nullptr, mutex.handle());
    mutex.Close();

    const std::string log = MaskedLog();
    // Error texts are cut to 150 characters, which leaves 141 N behind the 9 of the prefix. Only
    // the fourth line has a system error number, as only that name reached the system. The
    // successful call at the end adds no line.
    const std::regex shape("<time> -- Corvane Log File --\r\n\r\n"
                           "<time>: Error n{150}\\.15129 at ccvxmutex line [0-9]+\r\n"
                           "<time>: Error p{150}\\.15129 at ccvxmutex line [0-9]+\r\n"
                           "<time>: Error \\.15129 at ccvxmutex line [0-9]+\r\n"
                           "<time>: Error \\$_CVMTX_\\$N{141}\\.[1-9][0-9]*\\.15129 at ccvxmutex line [0-9]+\r\n");
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

TEST_F(NamedMutex, AcrossThreads)
{
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.CreateForPath("c:\\shared\\file"));
    // Two manual-reset events order the threads: locked says that the owner has the mutex, release
    // lets it go on. Without them the timeouts below could be tried before the mutex is held.
    HANDLE locked = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&]() {
        cu::CCVXMutex other;
        ASSERT_EQ(0, other.CreateForPath("C:\\SHARED\\FILE"));
        ASSERT_EQ(0, other.Lock(1000));
        ::SetEvent(locked);
        ::WaitForSingleObject(release, 10000);
        ::Sleep(200);
        EXPECT_EQ(0, other.Unlock());
        other.Close();
    });
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(locked, 10000));
    EXPECT_EQ(kTimeout, mutex.Lock(0));
    EXPECT_EQ(kTimeout, mutex.Lock(50));
    ::SetEvent(release);
    // The owner sleeps 200 ms after the signal before it unlocks, so this call normally begins
    // while the mutex is still held and has to wait.
    EXPECT_EQ(0, mutex.Lock(5000));  // obtained once the owner lets go
    EXPECT_EQ(0, mutex.Unlock());
    owner.join();
    mutex.Close();
    ::CloseHandle(locked);
    ::CloseHandle(release);
}

// Each Lock by the owner raises a count that needs its own Unlock: after two locks and one unlock
// the count is 1 and other threads time out; the second unlock brings it to 0.
TEST_F(NamedMutex, OwnershipIsReentrant)
{
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.Create("reentrant"));
    ASSERT_EQ(0, mutex.Lock(0));
    ASSERT_EQ(0, mutex.Lock(0));
    ASSERT_EQ(0, mutex.Unlock());
    OnOtherThread([]() {
        cu::CCVXMutex other;
        ASSERT_EQ(0, other.Create("REENTRANT"));
        EXPECT_EQ(kTimeout, other.Lock(0));  // still held once
        other.Close();
    });
    ASSERT_EQ(0, mutex.Unlock());
    OnOtherThread([]() {
        cu::CCVXMutex other;
        ASSERT_EQ(0, other.Create("REENTRANT"));
        EXPECT_EQ(0, other.Lock(0));
        EXPECT_EQ(0, other.Unlock());
        other.Close();
    });
    mutex.Close();
}

TEST_F(NamedMutex, AbandonedByAThreadThatEnded)
{
    SwitchWriterOn(true);
    cu::CCVXMutex mutex;
    // Created before the owner starts, so that this handle keeps the system's object, and its
    // abandoned state, alive after the thread has ended.
    ASSERT_EQ(0, mutex.Create("abandoned"));
    OnOtherThread([]() {
        cu::CCVXMutex owner;
        ASSERT_EQ(0, owner.Create("abandoned"));
        ASSERT_EQ(0, owner.Lock(0));
        // The thread ends owning the mutex.
    });
    EXPECT_EQ(0, mutex.Lock(1000));
    EXPECT_EQ(0, mutex.Unlock());
    mutex.Close();
    // Lock answers 0 for an abandoned mutex as for a free one, so only the trace shows the
    // difference.
    EXPECT_NE(std::string::npos,
              MaskedLog().find("<stamp>: CCVXMutex: Mutex $_CVMTX_$ABANDONED obtained (abandoned)\r\n"));
}

TEST_F(NamedMutex, HeldByAnotherProcess)
{
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.CreateForPath("c:\\profiles\\cvsync.psf"));
    MutexHolderProcess holder;
    // The other process gets the finished mutex name, not the path. Widening it character by
    // character works because the prefix and the hex digits are ASCII.
    ASSERT_TRUE(holder.Start(std::wstring(mutex.name().begin(), mutex.name().end()), 1500));
    DWORD start = ::GetTickCount();
    EXPECT_EQ(kTimeout, mutex.Lock(0));
    EXPECT_LT(::GetTickCount() - start, 500u);  // at once
    start = ::GetTickCount();
    EXPECT_EQ(0, mutex.Lock(20000));
    // The bound of 500 stays far below the 1500 given to Start, which leaves room for a slow start
    // and the coarse steps of GetTickCount.
    EXPECT_GE(::GetTickCount() - start, 500u);  // only once the holder let go
    EXPECT_EQ(0, mutex.Unlock());
    EXPECT_EQ(0u, holder.Wait());
    mutex.Close();
}

TEST_F(NamedMutex, AbandonedByAProcessThatEnded)
{
    SwitchWriterOn(true);
    cu::CCVXMutex mutex;
    ASSERT_EQ(0, mutex.CreateForPath("c:\\profiles\\abandoned.psf"));
    MutexHolderProcess holder;
    ASSERT_TRUE(holder.Start(std::wstring(mutex.name().begin(), mutex.name().end()), 100, true));
    // Waiting for the process to end first means that Lock meets a mutex whose owner is already
    // gone.
    EXPECT_EQ(0u, holder.Wait());
    EXPECT_EQ(0, mutex.Lock(5000));
    EXPECT_EQ(0, mutex.Unlock());
    mutex.Close();
    EXPECT_NE(std::string::npos, MaskedLog().find(" obtained (abandoned)\r\n"));
}

} // namespace
} // namespace cutest
