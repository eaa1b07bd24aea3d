// Movable memory blocks and heap logging.
#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/support/MemoryBlock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace cutest {
namespace {

// %8x pads to eight columns with spaces and the cast keeps the low 32 bits, so a handle of 0x1a2b
// becomes four spaces and 1a2b, the form the heap log lines are compared with.
std::string HandleText(HGLOBAL handle)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

std::string PointerText(const void* pointer)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

using MemoryBlocks = LogTest;

TEST_F(MemoryBlocks, ZeroBytesGiveNoBlock)
{
    // A non-null start value gives the second check its meaning: it passes only if AllocBlock
    // writes null through the pointer for a size of 0.
    HGLOBAL handle = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(nullptr, cu::AllocBlock(0, &handle));
    EXPECT_EQ(nullptr, handle);
    cu::MemoryBlock block;
    EXPECT_FALSE(block.Allocate(0));
    EXPECT_FALSE(block);
}

TEST_F(MemoryBlocks, AllocateReallocateFree)
{
    HGLOBAL handle = nullptr;
    auto* bytes = static_cast<unsigned char*>(cu::AllocBlock(100, &handle));
    ASSERT_NE(nullptr, bytes);
    ASSERT_NE(nullptr, handle);
    // The block comes back locked exactly once; GMEM_LOCKCOUNT selects the count from the flags.
    EXPECT_EQ(1u, ::GlobalFlags(handle) & GMEM_LOCKCOUNT);
    for (int i = 0; i < 100; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    // Growing from 100 to 100000 bytes may move the block, so both the handle and the pointer are
    // taken anew and the old pointer is not used again.
    bytes = static_cast<unsigned char*>(cu::ReallocBlock(100000, &handle, bytes));
    ASSERT_NE(nullptr, bytes);
    ASSERT_NE(nullptr, handle);
    // GlobalSize may report more than was asked for, hence a lower bound.
    EXPECT_GE(::GlobalSize(handle), 100000u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(i, bytes[i]);
    }
    ::GlobalLock(handle);  // a second lock: freeing unlocks every one
    EXPECT_EQ(nullptr, cu::FreeBlock(handle, bytes));
}

TEST_F(MemoryBlocks, ReallocateToZeroFreesTheBlock)
{
    HGLOBAL handle = nullptr;
    void* pointer = cu::AllocBlock(16, &handle);
    ASSERT_NE(nullptr, pointer);
    // A size of 0 releases the block and clears the handle, which is why no FreeBlock follows.
    EXPECT_EQ(nullptr, cu::ReallocBlock(0, &handle, pointer));
    EXPECT_EQ(nullptr, handle);
}

TEST_F(MemoryBlocks, OwnerKeepsContentAcrossResize)
{
    cu::MemoryBlock block;
    ASSERT_TRUE(block.Allocate(8));
    std::memcpy(block.data(), "abcdefgh", 8);
    ASSERT_TRUE(block.Resize(4096));
    EXPECT_EQ(4096u, block.size());
    EXPECT_EQ(0, std::memcmp(block.data(), "abcdefgh", 8));
    // The move hands the block over: the source tests false, and only moved has anything left to
    // free.
    cu::MemoryBlock moved(std::move(block));
    EXPECT_FALSE(block);
    EXPECT_TRUE(moved);
    moved.Free();
    EXPECT_EQ(nullptr, moved.handle());
}

TEST_F(MemoryBlocks, HeapLogLines)
{
    SwitchWriterOn();
    // Must come before the first AllocBlock, because the switch is read once and then kept.
    SetOption("cvwin", "HeapLogging", 1);
    HGLOBAL handle = nullptr;
    void* pointer = cu::AllocBlock(100, &handle);
    ASSERT_NE(nullptr, pointer);
    // Columns: label padded to 11, operation, new handle, new pointer, old
    // handle, old pointer, size; then the CRLF of the trace itself.
    const std::string none = "   --   ";
    const std::string alloc = "[Unknown]   Alloc   " + HandleText(handle) + "  " + PointerText(pointer) + "   " + none +
                              "  " + none + "  " + "     100" + "\r\n\r\n";
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n" + alloc, MaskedLog());

    // ReallocBlock overwrites handle, and the old-value columns show dashes for whatever did not
    // change, so both old values are kept for the comparison.
    const HGLOBAL oldHandle = handle;
    void* const oldPointer = pointer;
    pointer = cu::ReallocBlock(200000, &handle, pointer);
    ASSERT_NE(nullptr, pointer);
    const std::string oldHandleColumn = handle != oldHandle ? HandleText(oldHandle) : none;
    const std::string oldPointerColumn = pointer != oldPointer ? PointerText(oldPointer) : none;
    const std::string realloc = "[Unknown]   ReAlloc " + HandleText(handle) + "  " + PointerText(pointer) + "   " +
                                oldHandleColumn + "  " + oldPointerColumn + "  " + "  200000" + "\r\n\r\n";

    cu::FreeBlock(handle, pointer);
    // The size column of a free holds the lock count.
    const std::string free = "[Unknown]   Free    " + HandleText(handle) + "  " + PointerText(pointer) + "   " + none +
                             "  " + none + "  " + "       1" + "\r\n\r\n";
    EXPECT_EQ("<time> -- Corvane Log File --\r\n\r\n" + alloc + realloc + free, MaskedLog());
}

TEST_F(MemoryBlocks, HeapLoggingOffByDefaultAndReadOnce)
{
    // With the writer on, a missing log file can be put down to the heap switch being off.
    SwitchWriterOn();
    HGLOBAL handle = nullptr;
    cu::FreeBlock(handle, cu::AllocBlock(10, &handle));
    EXPECT_FALSE(FileExists(logPath_));
    SetOption("cvwin", "HeapLogging", 1);  // too late for this process
    cu::FreeBlock(handle, cu::AllocBlock(10, &handle));
    EXPECT_FALSE(FileExists(logPath_));
}

} // namespace
} // namespace cutest
