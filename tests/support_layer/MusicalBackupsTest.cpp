// Rotation of a file through numbered backups.
#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace cutest {
namespace {

std::string BackupName(const char* stem, int index)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%s.bk%x", stem, index);
    return name;
}

// The files of a directory with their text.
std::map<std::string, std::string> FilesOf(const std::wstring& directory)
{
    // A map compares as a whole, so a missing, extra or altered file fails the test.
    std::map<std::string, std::string> files;
    for (const auto& entry : SnapshotTree(directory)) {
        files[cu::WideToUtf8(entry.first)] = std::string(entry.second.begin(), entry.second.end());
    }
    return files;
}

struct BackupCase {
    long count;
    int existingBackups;  // app.bk0 .. app.bk<n-1> before the rotation
    int keptBackups;      // backups afterwards
};

TEST(MusicalBackups, ShiftsBackupsAndRemovesTheFile)
{
    const BackupCase cases[] = {
        {0, 2, 2},    // the file is simply deleted, backups untouched
        {3, 3, 3},    // bk2 dropped, bk1 -> bk2, bk0 -> bk1, file -> bk0
        {3, 0, 1},    // first rotation
        {20, 16, 16}, // counts as 16: bk0 to bkf, nothing beyond
        {-1, 1, 1},   // a negative count keeps no backups
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.count);
        TempDirectory directory;
        std::map<std::string, std::string> expected;
        ASSERT_TRUE(WriteFileText(directory / L"app.log", "current"));
        for (int i = 0; i < c.existingBackups; ++i) {
            ASSERT_TRUE(WriteFileText(directory / cu::Utf8ToWide(BackupName("app", i)), "backup " + std::to_string(i)));
        }
        // Mirrors the limit of sixteen: a count of 20 rotates as 16, while 0 and -1 stay as they
        // are and mean no shift.
        const long shifted = c.count > 16 ? 16 : c.count;
        for (int i = 0; i < c.keptBackups; ++i) {
            // Without a shift each backup keeps its own text. With one, backup i holds what i - 1
            // held: for three backups and a count of 3, bk0 is "current", bk1 is "backup 0", bk2
            // is "backup 1", and "backup 2" is gone. app.log is never expected, so it must have
            // left the directory in each case.
            if (shifted <= 0) {
                expected[BackupName("app", i)] = "backup " + std::to_string(i);
            } else {
                expected[BackupName("app", i)] = i == 0 ? "current" : "backup " + std::to_string(i - 1);
            }
        }
        const std::string path = directory.utf8() + "\\app.log";
        EXPECT_EQ(0, cu::TkSSLog_MusicalBackups(path.c_str(), c.count));
        EXPECT_EQ(expected, FilesOf(directory.path()));
    }
}

TEST(MusicalBackups, FileWithoutExtension)
{
    TempDirectory directory;
    ASSERT_TRUE(WriteFileText(directory / L"trace", "current"));
    EXPECT_EQ(0, cu::TkSSLog_MusicalBackups((directory.utf8() + "\\trace").c_str(), 2));
    // With no extension to replace, .bk0 is appended to the name.
    EXPECT_EQ((std::map<std::string, std::string>{{"trace.bk0", "current"}}), FilesOf(directory.path()));
}

TEST(MusicalBackups, NothingToDoAnswersZero)
{
    TempDirectory directory;
    EXPECT_EQ(0, cu::TkSSLog_MusicalBackups((directory.utf8() + "\\absent.log").c_str(), 3));
    EXPECT_TRUE(FilesOf(directory.path()).empty());
}

TEST(MusicalBackups, AFileThatCannotMoveAnswersMinusOneAndStays)
{
    TempDirectory directory;
    ASSERT_TRUE(WriteFileText(directory / L"app.log", "current"));
    // A share mode of 0 refuses other opens, including the one a rename or delete needs, until
    // held is closed.
    HANDLE held = ::CreateFileW((directory / L"app.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(-1, cu::TkSSLog_MusicalBackups((directory.utf8() + "\\app.log").c_str(), 2));
    ::CloseHandle(held);
    // Read after the handle is closed, since the exclusive open would also block FilesOf.
    EXPECT_EQ((std::map<std::string, std::string>{{"app.log", "current"}}), FilesOf(directory.path()));
}

} // namespace
} // namespace cutest
