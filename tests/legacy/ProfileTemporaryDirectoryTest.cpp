// RemoveDirectoryFiles, with which the profile stages remove the temporary
// directory of their profile file copy.
#include "configurationupgrade/legacy/RemoveDirectoryFiles.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace cu;
using namespace cutest;

// Checks that RemoveDirectoryFiles deletes the files matching a pattern, and that the directory
// itself goes only when the last argument is true and nothing is left in it. The tests look at the
// disk as well as the returned code, because a call that reports a failure may already have
// deleted files.
TEST(ProfileTemporaryDirectory, FilesGoAndTheDirectoryWhenItIsEmpty)
{
    TempDirectory base;
    const std::wstring temp = base / L"copy";
    ASSERT_TRUE(CreateDirectories(temp));
    ASSERT_TRUE(WriteFileText(temp + L"\\cvsync.psf", "x"));
    ASSERT_TRUE(WriteFileText(temp + L"\\other.txt", "y"));
    EXPECT_EQ(0, RemoveDirectoryFiles(WideToUtf8(temp).c_str(), "*.*", true));
    EXPECT_FALSE(DirectoryExists(temp));
}

TEST(ProfileTemporaryDirectory, ASubdirectoryStaysAndKeepsTheDirectory)
{
    TempDirectory base;
    const std::wstring temp = base / L"copy";
    ASSERT_TRUE(CreateDirectories(temp + L"\\sub"));
    ASSERT_TRUE(WriteFileText(temp + L"\\cvsync.psf", "x"));
    ASSERT_TRUE(WriteFileText(temp + L"\\sub\\inner.txt", "y"));
    // The code reports the directory, not the files: cvsync.psf is already gone when sub keeps the
    // directory from being removed. The call does not descend into sub, so inner.txt survives.
    EXPECT_EQ(kRemoveDirectoryNotRemoved, RemoveDirectoryFiles(WideToUtf8(temp).c_str(), "*.*", true));
    EXPECT_FALSE(FileExists(temp + L"\\cvsync.psf"));
    EXPECT_TRUE(FileExists(temp + L"\\sub\\inner.txt"));
}

TEST(ProfileTemporaryDirectory, OnlyMatchingFilesGoAndTheDirectoryStaysUnlessAsked)
{
    TempDirectory base;
    ASSERT_TRUE(WriteFileText(base / L"a.psf", "x"));
    ASSERT_TRUE(WriteFileText(base / L"b.txt", "y"));
    EXPECT_EQ(0, RemoveDirectoryFiles(base.utf8().c_str(), "*.psf", false));
    EXPECT_FALSE(FileExists(base / L"a.psf"));
    EXPECT_TRUE(FileExists(base / L"b.txt"));
    EXPECT_TRUE(DirectoryExists(base.path()));
    // A file that cannot be deleted (held open without delete sharing).
    HANDLE held = ::CreateFileW((base / L"b.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // b.txt is the only file left at this point, so the code can come only from the held file.
    EXPECT_EQ(kRemoveDirectoryFileNotDeleted, RemoveDirectoryFiles(base.utf8().c_str(), "*.*", true));
    ::CloseHandle(held);
    EXPECT_TRUE(FileExists(base / L"b.txt"));
}

TEST(ProfileTemporaryDirectory, AnEmptyDirectoryTextIsRefused)
{
    // "\\*.*" would be the root of the current drive: nothing is touched.
    TempDirectory base;
    ASSERT_TRUE(WriteFileText(base / L"keep.txt", "x"));
    // Kept so that the current directory can be set back before base is destroyed; Windows does
    // not remove a directory that is a process's current one.
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    // With base as the current directory, an empty text taken as a relative path would reach
    // keep.txt, by wildcard or by its exact name.
    ASSERT_TRUE(::SetCurrentDirectoryW(base.path().c_str()));
    EXPECT_EQ(kRemoveDirectoryNoPath, RemoveDirectoryFiles("", "*.*", false));
    EXPECT_EQ(kRemoveDirectoryNoPath, RemoveDirectoryFiles("", "keep.txt", true));
    ::SetCurrentDirectoryW(previous);
    EXPECT_TRUE(FileExists(base / L"keep.txt"));
    EXPECT_TRUE(DirectoryExists(base.path()));
}
