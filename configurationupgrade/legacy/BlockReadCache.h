// The blocks of a file that its reader has read, kept while the file is open:
// a fixed number of slots of kBlockBytes each, a block in the slot of its
// number modulo the count. The owner writes through to the file and tells the
// cache what it wrote (Written), so that every read answers what the file
// holds; nobody else may write the file meanwhile (the owner's share mode
// keeps other writers out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cu {

class BlockReadCache {
public:
    static constexpr uint32_t kBlockBytes = 4096;

    // Reads count bytes at offset of the file into data; *got receives the
    // bytes read (fewer at the file's end). False when the file could not be read.
    using ReadFunction = bool (*)(void* context, uint64_t offset, void* data, size_t count, size_t* got);

    BlockReadCache() = default;
    // Without memory for the slots the cache stays off: every read goes to the file.
    explicit BlockReadCache(size_t slots);

    bool enabled() const { return !slots_.empty(); }

    // Reads through the blocks kept, reading the missing ones with read (a
    // block that finds no memory is read past the cache). False when read
    // failed (*got then holds the bytes copied before).
    [[nodiscard]] bool Read(uint64_t offset, void* data, size_t count, size_t* got, ReadFunction read, void* context);
    // What a write of count bytes at offset changed in the blocks kept.
    void Written(uint64_t offset, const void* data, size_t count);
    // Forgets every block (the file's end moved, or may have).
    void Clear();

private:
    // A block of the file as read (valid bytes from its start: fewer at the
    // file's end).
    struct Slot {
        uint64_t block = 0;
        uint32_t valid = 0;
        bool used = false;
        std::unique_ptr<uint8_t[]> bytes;
    };

    static constexpr size_t kNoSlot = static_cast<size_t>(-1);

    // The slot that holds block, read in when it does not; null when it
    // cannot be: ok false when the read failed, noRoom when no memory was
    // found for the block, else the file ends before it.
    Slot* Cached(uint64_t block, bool& ok, bool& noRoom, ReadFunction read, void* context);

    std::vector<Slot> slots_;
    // The slot of the block that holds the file's end, when one is kept.
    size_t partial_ = kNoSlot;
};

} // namespace cu
