/*
 * Hands out movable global memory as a handle together with the pointer that GlobalLock gives for
 * it. A block stays locked from AllocBlock or ReallocBlock until FreeBlock or the next
 * ReallocBlock, both of which first release every lock it has. Handle and pointer go together:
 * after a failed allocation or reallocation both are null. With the heap logging option on, each
 * operation that gets past its argument checks also sends one line of fixed columns to the trace
 * log.
 */
#include "configurationupgrade/support/MemoryBlock.h"

#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace cu {

namespace {

constexpr char kOptionHeapLogging[] = "HeapLogging";
constexpr char kProgramLabel[] = "[Unknown]";
constexpr char kNoValue[] = "   --   ";
// Bound of a heap log line (characters including the terminator).
constexpr size_t kHeapLineCapacity = 200;

// The "HeapLogging" option, read once per process (-1: not read yet).
std::atomic<long> g_heapLogging{-1};

// The first call reads the option and later calls use the stored 0 or 1, so a change to the
// options file has no effect until the value is set back to -1.
bool HeapLoggingOn()
{
    if (g_heapLogging.load() == -1) {
        g_heapLogging = TkSSLog_GetConfigInt(kLogOptionsSectionWriter, kOptionHeapLogging, 0) != 0 ? 1 : 0;
    }
    return g_heapLogging.load() != 0;
}

// Keeps the low 32 bits to suit the %x of the log line; the result is for display and cannot be
// turned back into a handle.
unsigned HandleValue(HGLOBAL handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

// One column of the heap log: the formatted value, or "   --   " when absent.
using Column = std::array<char, 24>;

// Both forms are at least eight characters wide, so the columns stay aligned whether or not a
// value is present.
Column HandleColumn(bool present, HGLOBAL handle)
{
    Column text{};
    if (present) {
        std::snprintf(text.data(), text.size(), "%8x", HandleValue(handle));
    } else {
        std::snprintf(text.data(), text.size(), "%s", kNoValue);
    }
    return text;
}

Column PointerColumn(bool present, const void* pointer)
{
    Column text{};
    if (present) {
        std::snprintf(text.data(), text.size(), "%p", pointer);
    } else {
        std::snprintf(text.data(), text.size(), "%s", kNoValue);
    }
    return text;
}

Column SizeColumn(bool present, SIZE_T size)
{
    Column text{};
    if (present) {
        std::snprintf(text.data(), text.size(), "%8lu", static_cast<unsigned long>(size));
    } else {
        std::snprintf(text.data(), text.size(), "%s", kNoValue);
    }
    return text;
}

// The line holds label, operation, new handle, new pointer, old handle, old pointer and size, in
// that order. Callers pad operation to seven characters, as in "Free   ", to keep the columns in
// place.
void LogBlockOperation(const char* operation, HGLOBAL newHandle, const void* newPointer, const Column& oldHandle,
                       const Column& oldPointer, const Column& size)
{
    std::array<char, kHeapLineCapacity> line{};
    std::snprintf(line.data(), line.size(), "%-11s %s %8x  %p   %s  %s  %s\r\n", kProgramLabel, operation,
                  HandleValue(newHandle), newPointer, oldHandle.data(), oldPointer.data(), size.data());
    TkSSLog_Trace00(line.data());
}

// The lock count sits in the low byte of the flags. The invalid-handle flag lies outside that
// mask, so a bad handle counts as unlocked.
UINT LockCount(HGLOBAL handle) { return ::GlobalFlags(handle) & GMEM_LOCKCOUNT; }

void UnlockCompletely(HGLOBAL handle)
{
    // The count is read once and sets the number of unlocks: a block locked three times is
    // unlocked three times.
    for (UINT locks = LockCount(handle); locks > 0; --locks) {
        ::GlobalUnlock(handle);
    }
}

} // namespace

void* AllocBlock(SIZE_T size, HGLOBAL* handle)
{
    if (handle == nullptr) {
        return nullptr;
    }
    *handle = nullptr;
    // GlobalAlloc would answer a movable request of size 0 with a handle to a discarded block,
    // which has no memory to lock.
    if (size == 0) {
        return nullptr;
    }
    void* pointer = nullptr;
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (block != nullptr) {
        pointer = ::GlobalLock(block);
        // A block that cannot be locked is given back at once, so the caller never gets a handle
        // without a pointer.
        if (pointer == nullptr) {
            ::GlobalFree(block);
            block = nullptr;
        }
    }
    *handle = block;
    if (HeapLoggingOn()) {
        LogBlockOperation("Alloc  ", block, pointer, HandleColumn(false, nullptr), PointerColumn(false, nullptr),
                          SizeColumn(true, size));
    }
    return pointer;
}

HGLOBAL FreeBlock(HGLOBAL handle, void* pointer)
{
    if (handle == nullptr) {
        return nullptr;
    }
    // Read before the unlocking, which brings the count to 0; the log line shows it in the size
    // column.
    const UINT locks = LockCount(handle);
    if (HeapLoggingOn()) {
        LogBlockOperation("Free   ", handle, pointer, HandleColumn(false, nullptr), PointerColumn(false, nullptr),
                          SizeColumn(true, locks));
    }
    UnlockCompletely(handle);
    // GlobalFree answers null on success and the handle itself on failure.
    return ::GlobalFree(handle);
}

void* ReallocBlock(SIZE_T size, HGLOBAL* handle, void* oldPointer)
{
    if (handle == nullptr) {
        return nullptr;
    }
    const HGLOBAL oldHandle = *handle;
    HGLOBAL block = nullptr;
    void* pointer = nullptr;
    if (oldHandle != nullptr) {
        // With its locks released the block may be moved, so oldPointer is stale from here on. It
        // is only compared and printed below, never read through.
        UnlockCompletely(oldHandle);
        // A block of size 0 is never kept: that request frees the block.
        block = size != 0 ? ::GlobalReAlloc(oldHandle, size, GMEM_MOVEABLE) : nullptr;
    } else if (size != 0) {
        block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    }
    if (block != nullptr) {
        pointer = ::GlobalLock(block);
    }
    if (HeapLoggingOn()) {
        // The old values are shown only where they changed: a block resized in place has "--" in
        // both old columns.
        const bool handleChanged = oldHandle == nullptr || block != oldHandle;
        LogBlockOperation("ReAlloc", block, pointer, HandleColumn(handleChanged, oldHandle),
                          PointerColumn(pointer != oldPointer, oldPointer), SizeColumn(true, size));
    }
    if (pointer == nullptr) {
        // The caller holds nothing afterwards: the old block when the
        // reallocation failed, the new one when it cannot be locked.
        ::GlobalFree(block != nullptr ? block : oldHandle);
        block = nullptr;
    }
    *handle = block;
    return pointer;
}

namespace testhooks {

void ResetHeapLoggingSwitch() { g_heapLogging = -1; }

} // namespace testhooks
} // namespace cu
