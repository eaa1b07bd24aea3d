// The working copy of a compound file: the structured storage works on it as
// on a file, through a cache that holds a few blocks; the copy takes the
// file's place at the end (never over a file that someone else changed
// meanwhile) and goes when it is not committed; the owner's reference is the
// last one once the storages are released.
#include "configurationupgrade/legacy/CWorkingCopyLockBytes.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/LockBytesModel.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using cu::CWorkingCopyLockBytes;
using Microsoft::WRL::ComPtr;
using namespace cutest;

namespace {

// The object's references, read without changing them.
ULONG References(ILockBytes* bytes)
{
    bytes->AddRef();
    return bytes->Release();
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

TEST(WorkingCopyLockBytes, StorageOverTheCopyReachesTheFileAtCommitAndLeavesOneReference)
{
    TempDirectory dir;
    const std::wstring path = dir / L"file.psf";
    const std::wstring copy = CWorkingCopyLockBytes::WorkingCopyPath(path);
    ASSERT_TRUE(WriteFileText(path, ""));
    {
        ComPtr<CWorkingCopyLockBytes> bytes(new CWorkingCopyLockBytes());
        ASSERT_EQ(S_OK, bytes->Begin(path));
        ASSERT_EQ(1u, References(bytes.Get()));
        ComPtr<IStorage> root;
        ASSERT_EQ(S_OK, ::StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                                       0, &root));
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK,
                  root->CreateStream(L"Version", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream));
        ULONG written = 0;
        ASSERT_EQ(S_OK, stream->Write("\x09\x00\x00\x10", 4, &written));
        stream.Reset();
        root.Reset();
        EXPECT_EQ(1u, References(bytes.Get()));
        // Until the commit only the copy has changed.
        EXPECT_TRUE(ReadFileBytes(path).empty());
        EXPECT_TRUE(FileExists(copy));
        ASSERT_EQ(S_OK, bytes->Commit());
        EXPECT_FALSE(FileExists(copy));
    }

    ComPtr<CWorkingCopyLockBytes> bytes(new CWorkingCopyLockBytes());
    ASSERT_EQ(S_OK, bytes->Begin(path));
    ComPtr<IStorage> root;
    ASSERT_EQ(S_OK, ::StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                                 0, &root));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, root->OpenStream(L"Version", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
    char version[4] = {};
    ULONG read = 0;
    ASSERT_EQ(S_OK, stream->Read(version, 4, &read));
    EXPECT_EQ(std::string("\x09\x00\x00\x10", 4), std::string(version, read));
    stream.Reset();
    root.Reset();
    EXPECT_EQ(1u, References(bytes.Get()));
    // Let go without a commit: the copy goes, the file stays.
    const std::vector<uint8_t> stored = ReadFileBytes(path);
    bytes.Reset();
    EXPECT_FALSE(FileExists(copy));
    EXPECT_EQ(stored, ReadFileBytes(path));
}

TEST(WorkingCopyLockBytes, TheBytesAreThoseOfThePlainWritesWhateverTheCacheHolds)
{
    // Writes, reads and size changes across the blocks of a cache of two
    // blocks, against the same operations on a plain array of bytes.
    TempDirectory dir;
    const std::wstring path = dir / L"file.psf";
    std::vector<uint8_t> expected = PatternedBytes(100000);
    ASSERT_TRUE(WriteFileBytes(path, expected));
    ComPtr<CWorkingCopyLockBytes> bytes(new CWorkingCopyLockBytes(2));
    ASSERT_EQ(S_OK, bytes->Begin(path));

    const uint32_t block = CWorkingCopyLockBytes::kBlockBytes;
    ExpectLockBytesLikeAnArray(*bytes.Get(), expected, 7 * block, 2 * block, 400);
    ASSERT_EQ(S_OK, bytes->Commit());
    EXPECT_TRUE(ReadFileBytes(path) == expected);
    EXPECT_FALSE(FileExists(CWorkingCopyLockBytes::WorkingCopyPath(path)));
}

TEST(WorkingCopyLockBytes, AFileChangedSinceTheCopyBeganIsNotReplaced)
{
    // Another writer changes the file between the start of the copy and the
    // commit, at once (within the file system's time step of the start): its
    // change stays, and the copy goes.
    struct Case {
        const char* what;
        void (*change)(const std::wstring& path);
        HRESULT expected;
        std::string left; // the file's bytes afterwards ("" when it is gone)
    };
    const Case cases[] = {
        {"left alone", [](const std::wstring&) {}, S_OK, "held"},
        {"rewritten in place, same size",
         [](const std::wstring& path) {
             cu::UniqueFile file(
                 ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
             DWORD written = 0;
             ASSERT_TRUE(::WriteFile(file.get(), "othr", 4, &written, nullptr));
         },
         cu::CU_E_PROFILE_FILE_CHANGED, "othr"},
        {"replaced by another file",
         [](const std::wstring& path) {
             ASSERT_TRUE(WriteFileText(path + L".other", "else"));
             ASSERT_TRUE(::MoveFileExW((path + L".other").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         cu::CU_E_PROFILE_FILE_CHANGED, "else"},
        {"deleted", [](const std::wstring& path) { ASSERT_TRUE(::DeleteFileW(path.c_str())); },
         cu::CU_E_PROFILE_FILE_CHANGED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory dir;
        const std::wstring path = dir / L"file.psf";
        ASSERT_TRUE(WriteFileText(path, "file"));
        ComPtr<CWorkingCopyLockBytes> bytes(new CWorkingCopyLockBytes());
        ASSERT_EQ(S_OK, bytes->Begin(path));
        ULONG written = 0;
        ASSERT_EQ(S_OK, bytes->WriteAt(ULARGE_INTEGER{}, "held", 4, &written));

        c.change(path);

        EXPECT_EQ(c.expected, bytes->Commit());
        EXPECT_EQ(c.left, Text(ReadFileBytes(path)));
        EXPECT_FALSE(FileExists(CWorkingCopyLockBytes::WorkingCopyPath(path)));
    }
}
