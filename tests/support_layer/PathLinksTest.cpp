// Links in paths, as the platform shows them (under Wine 8: a Unix link to a
// directory as a reparse point, one to a file as a plain file, one whose
// target is missing as nothing), and the library's temporary directories,
// which a later process removes once their owner has ended.
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/FileLinks.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

TEST(PathLinks, EveryKindOfLinkIsFoundAtTheEntryOrOnItsWayButNotAboveTheBase)
{
    TempDirectory root, elsewhere;
    ASSERT_TRUE(WriteLinkTargets(elsewhere.path()));
    ASSERT_TRUE(CreateDirectories(root / L"base\\plain"));
    ASSERT_TRUE(WriteFileText(root / L"base\\plain\\file", "mine"));
    const std::wstring base = root / L"base";
    std::vector<std::unique_ptr<ScopedLink>> links;
    for (const auto& link : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"base\\to-file", L"file"}, {L"base\\to-directory", L"directory"}, {L"base\\to-nothing", L"none"}}) {
        links.emplace_back(new ScopedLink(root / link.first, elsewhere / link.second, link.second == L"directory"));
        if (!links.back()->made())
            GTEST_SKIP() << "no links on this platform";
    }
    // A base reached through a link is its owner's choice.
    ScopedLink linkedBase(root / L"linked-base", base, true);
    ASSERT_TRUE(linkedBase.made());

    struct Case {
        std::wstring base;
        std::wstring path;
        PathEntry expected;
    };
    const std::vector<Case> cases = {
        {base, base + L"\\plain\\file", PathEntry::Plain},
        {base, base + L"\\plain", PathEntry::Plain},
        {base, base + L"\\plain\\none", PathEntry::Missing},
        {base, base + L"\\to-file", PathEntry::Link},
        {base, base + L"\\to-directory", PathEntry::Link},
        {base, base + L"\\to-directory\\inside", PathEntry::Link},
        {base, base + L"\\to-directory\\none", PathEntry::Link},
        // Shown as missing; a file cannot be created there (CNewLocationChanges refuses it).
        {base, base + L"\\to-nothing", PathEntry::Missing},
        {root / L"linked-base", root / L"linked-base\\plain\\file", PathEntry::Plain},
        {root / L"linked-base\\", root / L"LINKED-BASE\\plain\\.\\file", PathEntry::Plain},
        {root.path(), root / L"linked-base\\plain\\file", PathEntry::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        EXPECT_STREQ(PathEntryName(c.expected), PathEntryName(ExaminePath(c.base, c.path)));
    }
    UniqueFile through(::CreateFileW((base + L"\\to-nothing").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(through.valid());
    EXPECT_FALSE(FileExists(elsewhere / L"none"));
}

TEST(PathLinks, ARemovedTreeLeavesTheLinksInItAndWhatTheyPointAt)
{
    TempDirectory root, elsewhere;
    ASSERT_TRUE(WriteFileText(elsewhere / L"file", "outside"));
    ASSERT_TRUE(CreateDirectories(elsewhere / L"directory"));
    const TreeSnapshot outside = SnapshotTree(elsewhere.path());
    const std::wstring tree = root / L"tree";
    ASSERT_TRUE(CreateDirectories(tree + L"\\deeper\\deepest"));
    ASSERT_TRUE(WriteFileText(tree + L"\\deeper\\mine.txt", "mine"));
    ASSERT_TRUE(WriteFileText(tree + L"\\top.txt", "mine"));
    ASSERT_TRUE(::SetFileAttributesW((tree + L"\\top.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    {
        ScopedLink file(tree + L"\\deeper\\to-file", elsewhere / L"file", false);
        ScopedLink directory(tree + L"\\to-directory", elsewhere / L"directory", true);
        if (!file.made() || !directory.made())
            GTEST_SKIP() << "no links on this platform";
        EXPECT_FALSE(RemoveTreeWithoutLinks(tree));
        EXPECT_EQ(outside, SnapshotTree(elsewhere.path()));
        // What is no link went; the links stay with the directories that hold them.
        EXPECT_FALSE(FileExists(tree + L"\\top.txt"));
        EXPECT_FALSE(FileExists(tree + L"\\deeper\\mine.txt"));
        EXPECT_FALSE(DirectoryExists(tree + L"\\deeper\\deepest"));
        EXPECT_TRUE(DirectoryExists(tree + L"\\deeper"));
    }
    EXPECT_TRUE(RemoveTreeWithoutLinks(tree));
    EXPECT_FALSE(DirectoryExists(tree));
    EXPECT_TRUE(RemoveTreeWithoutLinks(tree)) << "nothing left is no failure";
}

TEST(OwnedTemporaryDirectory, OnlyThoseOfProcessesThatEndedAreRemoved)
{
    PrivateTemporaryFolder temporary;
    // A process that has ended, and its start time.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION ended{};
    std::wstring command = L"\"" + BuiltBinary(L"mutexholder.exe") + L"\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &ended));
    ::WaitForSingleObject(ended.hProcess, 30000);
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(::GetProcessTimes(ended.hProcess, &created, &exited, &kernel, &user));
    ::CloseHandle(ended.hThread);
    ::CloseHandle(ended.hProcess);
    const unsigned long long start =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

    wchar_t name[96] = {};
    std::swprintf(name, 96, L"cuw-%08lX-%016llX-1.tmp", static_cast<unsigned long>(ended.dwProcessId), start);
    const std::wstring abandoned = temporary.path() + L"\\" + name;
    ASSERT_TRUE(CreateDirectories(abandoned + L"\\copy"));
    ASSERT_TRUE(WriteFileText(abandoned + L"\\copy\\cvsync.psf", "copied"));
    std::wstring mine;
    ASSERT_TRUE(MakeOwnedTemporaryDirectory(mine));
    EXPECT_EQ(0u, mine.find(temporary.path()));
    DWORD processId = 0;
    unsigned long long startTime = 0;
    ASSERT_TRUE(ParseOwnedTemporaryName(mine.substr(mine.find_last_of(L'\\') + 1), processId, startTime));
    EXPECT_EQ(::GetCurrentProcessId(), processId);
    // Other forms, and one of the ended process with a start time not its own.
    for (const wchar_t* other : {L"cuw-zz.tmp", L"other.tmp", L"cuw-00000001-0000000000000001-1.tmpx"}) {
        ASSERT_TRUE(CreateDirectories(temporary.path() + L"\\" + other));
    }
    std::swprintf(name, 96, L"cuw-%08lX-%016llX-2.tmp", static_cast<unsigned long>(::GetCurrentProcessId()),
                  startTime + 1);
    ASSERT_TRUE(CreateDirectories(temporary.path() + L"\\" + name));
    const TreeSnapshot before = SnapshotTree(temporary.path());

    EXPECT_EQ(2u, RemoveAbandonedTemporaryDirectories());
    TreeSnapshot expected;
    for (const auto& entry : before) {
        if (entry.first.compare(0, std::wcslen(name), name) != 0 &&
            entry.first.compare(0, abandoned.size() - temporary.path().size() - 1,
                                abandoned.substr(temporary.path().size() + 1)) != 0) {
            expected.insert(entry);
        }
    }
    EXPECT_EQ(expected, SnapshotTree(temporary.path()));
    EXPECT_TRUE(DirectoryExists(mine));
}
