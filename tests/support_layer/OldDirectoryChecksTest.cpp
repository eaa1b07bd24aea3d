// The old configuration's directories checked for links once: every path is
// judged as the full check judges it, also after its directory was checked
// and when a file in a checked directory becomes a link.
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"
#include "tests/support/FileLinks.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

TEST(OldDirectoryChecks, EveryPathIsJudgedAsTheFullCheckJudgesIt)
{
    TempDirectory root, elsewhere;
    ASSERT_TRUE(WriteLinkTargets(elsewhere.path()));
    const std::wstring base = root / L"base";
    ASSERT_TRUE(CreateDirectories(base + L"\\plain\\deeper"));
    ASSERT_TRUE(WriteFileText(base + L"\\top", "mine"));
    ASSERT_TRUE(WriteFileText(base + L"\\plain\\file", "mine"));
    ASSERT_TRUE(WriteFileText(base + L"\\plain\\other", "mine"));
    ASSERT_TRUE(WriteFileText(base + L"\\plain\\deeper\\file", "mine"));
    std::vector<std::unique_ptr<ScopedLink>> links;
    for (const auto& link : std::vector<std::pair<std::wstring, std::wstring>>{{L"to-file", L"file"},
                                                                               {L"to-directory", L"directory"},
                                                                               {L"to-nothing", L"none"},
                                                                               {L"plain\\to-file", L"file"},
                                                                               {L"plain\\deeper\\to-file", L"file"}}) {
        links.emplace_back(
            new ScopedLink(base + L"\\" + link.first, elsewhere / link.second, link.second == L"directory"));
        if (!links.back()->made())
            GTEST_SKIP() << "no links on this platform";
    }

    const std::vector<std::wstring> paths = {
        base + L"\\top",
        base + L"\\to-file",
        base + L"\\to-directory",
        base + L"\\to-directory\\inside",
        base + L"\\to-nothing",
        base + L"\\plain",
        base + L"\\plain\\file",
        base + L"\\plain\\other",
        base + L"\\plain\\none",
        base + L"\\plain\\to-file",
        base + L"\\plain\\\\file",
        base + L"\\plain\\.\\file",
        base + L"\\PLAIN\\FILE",
        base + L"\\plain\\deeper\\file",
        base + L"\\plain\\deeper\\to-file",
        base + L"\\plain\\deeper\\..\\to-file",
        elsewhere / L"file",
    };
    OldDirectoryChecks checks;
    // Twice: the second round answers from the directories the first one checked.
    for (int round = 0; round < 2; ++round) {
        for (const std::wstring& path : paths) {
            SCOPED_TRACE(WideToUtf8(path) + " round " + std::to_string(round));
            const PathEntry full = ExaminePath(base, path);
            EXPECT_STREQ(PathEntryName(full), PathEntryName(ExamineOldPath(base, path)));
            ClearUpgradeWarnings();
            EXPECT_EQ(full == PathEntry::Link, IsOldEntryLinkChecked(base, path));
            // A link is named as the full check names it.
            EXPECT_EQ(full == PathEntry::Link ? 1u : 0u, TakeUpgradeWarnings().size());
        }
    }
}

TEST(OldDirectoryChecks, AFileThatBecameALinkInACheckedDirectoryIsFound)
{
    TempDirectory root, elsewhere;
    ASSERT_TRUE(WriteFileText(elsewhere / L"file", "outside"));
    ASSERT_TRUE(CreateDirectories(root / L"base\\plain"));
    const std::wstring file = root / L"base\\plain\\file";
    ASSERT_TRUE(WriteFileText(file, "mine"));
    OldDirectoryChecks checks;
    EXPECT_FALSE(IsOldEntryLinkChecked(root / L"base", file));
    ASSERT_TRUE(::DeleteFileW(file.c_str()));
    ScopedLink link(file, elsewhere / L"file", false);
    if (!link.made())
        GTEST_SKIP() << "no links on this platform";
    ClearUpgradeWarnings();
    EXPECT_TRUE(IsOldEntryLinkChecked(root / L"base", file));
    EXPECT_EQ(1u, TakeUpgradeWarnings().size());
    EXPECT_EQ(&checks, OldDirectoryChecks::Current());
}
