// Movable global memory blocks used by the legacy-format code, with optional
// heap logging ("cvwin" "HeapLogging" of the options file).
#pragma once

#include <windows.h>

#include <cstddef>

namespace cu {

// Allocates a movable block of size bytes and locks it. Size 0, or a failed
// allocation, gives a null handle and a null pointer.
void* AllocBlock(SIZE_T size, HGLOBAL* handle);
// Unlocks the block completely and frees it; answers GlobalFree's result.
HGLOBAL FreeBlock(HGLOBAL handle, void* pointer);
// Unlocks, reallocates (movable) and locks again. On failure the old block is
// freed, *handle becomes null and the answer is null.
void* ReallocBlock(SIZE_T size, HGLOBAL* handle, void* oldPointer);

// Owner of one block: frees it on every path.
class MemoryBlock {
public:
    MemoryBlock() = default;
    ~MemoryBlock() { Free(); }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    MemoryBlock(MemoryBlock&& other) noexcept
        : handle_(other.handle_), pointer_(other.pointer_), size_(other.size_)
    {
        other.handle_ = nullptr;
        other.pointer_ = nullptr;
        other.size_ = 0;
    }
    MemoryBlock& operator=(MemoryBlock&& other) noexcept
    {
        if (this != &other) {
            Free();
            handle_ = other.handle_;
            pointer_ = other.pointer_;
            size_ = other.size_;
            other.handle_ = nullptr;
            other.pointer_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    // Allocates size bytes (freeing what was held); false on failure or size 0.
    bool Allocate(SIZE_T size)
    {
        Free();
        pointer_ = AllocBlock(size, &handle_);
        size_ = pointer_ != nullptr ? size : 0;
        return pointer_ != nullptr;
    }
    // Grows or shrinks the block; on failure the block is gone (see ReallocBlock).
    bool Resize(SIZE_T size)
    {
        if (handle_ == nullptr) {
            return Allocate(size);
        }
        pointer_ = ReallocBlock(size, &handle_, pointer_);
        size_ = pointer_ != nullptr ? size : 0;
        return pointer_ != nullptr;
    }
    void Free()
    {
        if (handle_ != nullptr) {
            FreeBlock(handle_, pointer_);
        }
        handle_ = nullptr;
        pointer_ = nullptr;
        size_ = 0;
    }

    unsigned char* data() const { return static_cast<unsigned char*>(pointer_); }
    SIZE_T size() const { return size_; }
    HGLOBAL handle() const { return handle_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    HGLOBAL handle_ = nullptr;
    void* pointer_ = nullptr;
    SIZE_T size_ = 0;
};

} // namespace cu
