// Recursive deletion and attributes of files named in UTF-8.
#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/support/FileUtilities.h"
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

namespace cutest {
namespace {

using FileUtilities = LogTest;

// The writer is switched on so that the missing log at the end means no failure was met, and not
// that logging was off.
TEST_F(FileUtilities, DeleteTreeLeavesOnlyTheEmptyTopDirectory)
{
    SwitchWriterOn();
    const std::wstring top = directory_ / L"top";
    ASSERT_TRUE(CreateDirectories(top + L"\\nested\\deeper"));
    ASSERT_TRUE(WriteFileText(top + L"\\plain.txt", "plain"));
    ASSERT_TRUE(WriteFileText(top + L"\\readonly.txt", "read only"));
    ASSERT_TRUE(WriteFileText(top + L"\\nested\\inner.txt", "inner"));
    ASSERT_TRUE(WriteFileText(top + L"\\nested\\deeper\\locked.txt", "read only too"));
    // Windows refuses to delete a file marked read-only, so the deletion has to clear the mark
    // first. One such file lies at the top and one two levels down, to cover the recursion too.
    ASSERT_TRUE(::SetFileAttributesW((top + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW((top + L"\\nested\\deeper\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(0, cu::DeleteTree(cu::WideToUtf8(top).c_str()));
    EXPECT_TRUE(DirectoryExists(top));
    EXPECT_TRUE(SnapshotTree(top).empty());
    EXPECT_FALSE(FileExists(logPath_));  // nothing to report
}

// Names outside ASCII are used for both a directory and a file, so the conversion from UTF-8 is
// needed on the way down and for the deletion itself.
TEST_F(FileUtilities, DeleteTreeAcceptsATrailingBackslashAndUtf8Names)
{
    const std::wstring top = directory_ / L"top";
    ASSERT_TRUE(CreateDirectories(top + L"\\Gr\u00FC\u00DFe"));
    ASSERT_TRUE(WriteFileText(top + L"\\Gr\u00FC\u00DFe\\\u00E9t\u00E9.txt", "x"));
    EXPECT_EQ(0, cu::DeleteTree((cu::WideToUtf8(top) + "\\").c_str()));
    EXPECT_TRUE(DirectoryExists(top));
    EXPECT_TRUE(SnapshotTree(top).empty());
}

// An absent directory, an empty path and a null path all count as nothing to do: the result is 0
// and no line is logged.
TEST_F(FileUtilities, DeleteTreeOfAMissingDirectoryLogsNothing)
{
    SwitchWriterOn();
    EXPECT_EQ(0, cu::DeleteTree((directory_.utf8() + "\\absent").c_str()));
    EXPECT_EQ(0, cu::DeleteTree(""));
    EXPECT_EQ(0, cu::DeleteTree(nullptr));
    EXPECT_FALSE(FileExists(logPath_));
}

TEST_F(FileUtilities, EntriesThatCannotGoAreLoggedAndLeft)
{
    SwitchWriterOn();
    const std::wstring top = directory_ / L"top";
    ASSERT_TRUE(CreateDirectories(top + L"\\busy"));
    ASSERT_TRUE(WriteFileText(top + L"\\busy\\open.txt", "open"));
    ASSERT_TRUE(WriteFileText(top + L"\\other.txt", "other"));
    // Share mode 0 keeps others from deleting the file while this handle is open.
    HANDLE open = ::CreateFileW((top + L"\\busy\\open.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, open);
    // The result is 0 even though entries stay behind. The log is where a failure shows.
    EXPECT_EQ(0, cu::DeleteTree(cu::WideToUtf8(top).c_str()));
    ::CloseHandle(open);

    // One failure does not stop the work: the file beside the busy directory is still deleted.
    EXPECT_FALSE(FileExists(top + L"\\other.txt"));
    EXPECT_TRUE(FileExists(top + L"\\busy\\open.txt"));
    const std::string busy = cu::WideToUtf8(top + L"\\busy");
    // The file fails first with 32, a sharing violation. Its directory then fails with 145, not
    // empty, because the file is still in it. The top directory has no line, as it is not meant to
    // go.
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n"
              "<time>: Error " + busy + "\\open.txt.32.0 at CVX_Util line 450\r\n"
              "<time>: Error " + busy + ".145.0 at CVX_Util line 424\r\n",
              MaskedLog());
}

TEST_F(FileUtilities, GetFileAttributesUtf8)
{
    const std::wstring file = directory_ / L"\u00E9t\u00E9.txt";
    ASSERT_TRUE(WriteFileText(file, "x"));
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    DWORD attributes = 0;
    EXPECT_EQ(0, cu::GetFileAttributesUtf8(cu::WideToUtf8(file).c_str(), &attributes));
    EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(0, cu::GetFileAttributesUtf8(directory_.utf8().c_str(), &attributes));
    EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);

    // A recognisable value shows that a failed call leaves the caller's variable as it was.
    attributes = 12345;
    EXPECT_EQ(7000, cu::GetFileAttributesUtf8((directory_.utf8() + "\\absent").c_str(), &attributes));
    EXPECT_EQ(12345u, attributes);
    // A null name gives the same code as a missing file.
    EXPECT_EQ(7000, cu::GetFileAttributesUtf8(nullptr, &attributes));
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
} // namespace cutest
