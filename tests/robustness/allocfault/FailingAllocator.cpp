// The global allocation functions of configurationupgrade_allocfault.dll, the
// test build of the library: they count the allocations made after arming and
// fail the chosen one, so that a test can see what the library does when
// memory runs out at any point of an upgrade. They stand in for those of the
// shipped DLL (configurationupgrade/GlobalAllocator.cpp), which only count
// the allocations that the runtime refuses.
//
// Only the one allocation fails; those after it succeed again, as they may
// once the host has freed memory. Everything runs on the host's thread, so
// plain counters suffice.
#include "configurationupgrade/support/SilentFaults.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

bool g_armed = false;
uint32_t g_failAt = 0;   // 0: count only
uint32_t g_count = 0;    // allocations since arming
bool g_failed = false;   // the chosen allocation was refused

void* Allocate(std::size_t size) noexcept
{
    void* block = nullptr;
    if (g_armed && ++g_count == g_failAt) {
        g_failed = true;
    } else {
        block = std::malloc(size == 0 ? 1 : size);
    }
    if (block == nullptr) {
        // As the shipped DLL's allocation functions do.
        cu::NoteAllocationRefused();
    }
    return block;
}

void Free(void* block) noexcept { std::free(block); }

void* AllocateOrThrow(std::size_t size)
{
    void* block = Allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

extern "C" {

// Arms the allocator: the failAt-th allocation from now on fails (0: none
// fails, the allocations are only counted).
void __cdecl FailAllocationAt(uint32_t failAt)
{
    g_armed = true;
    g_failAt = failAt;
    g_count = 0;
    g_failed = false;
}

// Stops counting and failing.
void __cdecl DisarmAllocationFailure() { g_armed = false; }

// The allocations made since arming.
uint32_t __cdecl AllocationCount() { return g_count; }

// Whether the chosen allocation was reached (and refused).
BOOL __cdecl AllocationFailed() { return g_failed ? TRUE : FALSE; }

} // extern "C"
