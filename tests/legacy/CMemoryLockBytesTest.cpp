// The in-memory bytes of a compound file: the structured storage works on
// them as on a file, they go to and from a file whole (never over a file that
// someone else changed meanwhile), and the owner's reference is the last one
// once the storages are released (so that the bytes are freed with it).
#include "configurationupgrade/legacy/CMemoryLockBytes.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using namespace cutest;

namespace {

// The object's references, read without changing them.
ULONG References(ILockBytes* bytes)
{
    bytes->AddRef();
    return bytes->Release();
}

} // namespace

TEST(MemoryLockBytes, StorageOverTheBytesGoesToAFileAndBackAndLeavesOneReference)
{
    TempDirectory dir;
    const std::wstring path = dir / L"file.psf";
    {
        ComPtr<cu::CMemoryLockBytes> memory(new cu::CMemoryLockBytes());
        ASSERT_EQ(1u, References(memory.Get()));
        ComPtr<IStorage> root;
        ASSERT_EQ(S_OK, ::StgCreateDocfileOnILockBytes(memory.Get(), STGM_CREATE | STGM_READWRITE |
                                                                         STGM_SHARE_EXCLUSIVE, 0, &root));
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, root->CreateStream(L"Version", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                           &stream));
        ULONG written = 0;
        ASSERT_EQ(S_OK, stream->Write("\x09\x00\x00\x10", 4, &written));
        stream.Reset();
        root.Reset();
        EXPECT_EQ(1u, References(memory.Get()));
        ASSERT_EQ(S_OK, memory->SaveTo(path));
    }

    ComPtr<cu::CMemoryLockBytes> memory(new cu::CMemoryLockBytes());
    ASSERT_EQ(S_OK, memory->LoadFrom(path));
    ComPtr<IStorage> root;
    ASSERT_EQ(S_OK, ::StgOpenStorageOnILockBytes(memory.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                                 nullptr, 0, &root));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, root->OpenStream(L"Version", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
    char version[4] = {};
    ULONG read = 0;
    ASSERT_EQ(S_OK, stream->Read(version, 4, &read));
    EXPECT_EQ(std::string("\x09\x00\x00\x10", 4), std::string(version, read));
    stream.Reset();
    root.Reset();
    EXPECT_EQ(1u, References(memory.Get()));
}

TEST(MemoryLockBytes, AFileChangedSinceItWasLoadedIsNotReplaced)
{
    // Another writer changes the file between the load and the write-back,
    // at once (within the file system's time step of the load): its change
    // stays, and the bytes held in memory are not written.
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
        ComPtr<cu::CMemoryLockBytes> memory(new cu::CMemoryLockBytes());
        ASSERT_EQ(S_OK, memory->LoadFrom(path));
        ULONG written = 0;
        ASSERT_EQ(S_OK, memory->WriteAt(ULARGE_INTEGER{}, "held", 4, &written));

        c.change(path);

        EXPECT_EQ(c.expected, memory->SaveTo(path));
        const std::vector<uint8_t> left = ReadFileBytes(path);
        EXPECT_EQ(c.left, std::string(left.begin(), left.end()));
        EXPECT_FALSE(FileExists(path + L".new"));
    }
}
