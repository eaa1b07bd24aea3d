// The in-memory bytes of a compound file: the structured storage works on
// them as on a file, they go to and from a file whole, and the owner's
// reference is the last one once the storages are released (so that the
// bytes are freed with it).
#include "configurationupgrade/legacy/CMemoryLockBytes.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <string>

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
