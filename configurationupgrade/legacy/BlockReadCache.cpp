#include "configurationupgrade/legacy/BlockReadCache.h"

#include <cstring>
#include <new>

namespace cu {

BlockReadCache::BlockReadCache(size_t slots)
{
    try {
        slots_.resize(slots);
    } catch (const std::bad_alloc&) {
        // Without the cache every read goes to the file.
    }
}

BlockReadCache::Slot* BlockReadCache::Cached(uint64_t block, bool& ok, bool& noRoom, ReadFunction read, void* context)
{
    ok = true;
    noRoom = false;
    Slot& slot = slots_[static_cast<size_t>(block % slots_.size())];
    if (slot.used && slot.block == block)
        return &slot;
    if (!slot.bytes) {
        slot.bytes.reset(new (std::nothrow) uint8_t[kBlockBytes]);
        if (!slot.bytes) {
            noRoom = true;
            return nullptr;
        }
    }
    slot.used = false;
    size_t got = 0;
    if (!read(context, block * kBlockBytes, slot.bytes.get(), kBlockBytes, &got)) {
        ok = false;
        return nullptr;
    }
    if (got == 0)
        return nullptr;
    slot.block = block;
    slot.valid = static_cast<uint32_t>(got);
    slot.used = true;
    if (got < kBlockBytes) {
        // The block of the file's end: the only one that holds fewer bytes.
        if (partial_ < slots_.size() && partial_ != static_cast<size_t>(block % slots_.size())) {
            slots_[partial_].used = false;
        }
        partial_ = static_cast<size_t>(block % slots_.size());
    }
    return &slot;
}

bool BlockReadCache::Read(uint64_t offset, void* data, size_t count, size_t* got, ReadFunction read, void* context)
{
    size_t done = 0;
    bool ok = true;
    while (done < count) {
        const uint64_t at = offset + done;
        bool noRoom = false;
        const Slot* slot = Cached(at / kBlockBytes, ok, noRoom, read, context);
        if (!ok)
            break;
        const uint32_t within = static_cast<uint32_t>(at % kBlockBytes);
        if (noRoom) {
            // No memory for the block: its part is read from the file, as
            // without the cache (the refused allocation is counted where it
            // was refused).
            const size_t wanted = kBlockBytes - within < count - done ? kBlockBytes - within : count - done;
            size_t got = 0;
            ok = read(context, at, static_cast<uint8_t*>(data) + done, wanted, &got);
            done += got;
            if (!ok || got < wanted)
                break; // a failed read, or the end of the file
            continue;
        }
        if (slot == nullptr || within >= slot->valid)
            break; // the end of the file
        const size_t piece = slot->valid - within < count - done ? slot->valid - within : count - done;
        std::memcpy(static_cast<uint8_t*>(data) + done, slot->bytes.get() + within, piece);
        done += piece;
    }
    *got = done;
    return ok;
}

void BlockReadCache::Written(uint64_t offset, const void* data, size_t count)
{
    if (count == 0 || slots_.empty())
        return;
    const uint64_t end = offset + count;
    for (uint64_t block = offset / kBlockBytes; block <= (end - 1) / kBlockBytes; ++block) {
        Slot& slot = slots_[static_cast<size_t>(block % slots_.size())];
        if (!slot.used || slot.block != block)
            continue;
        const uint64_t start = block * kBlockBytes;
        const uint64_t validEnd = start + slot.valid;
        const uint64_t from = offset > start ? offset : start;
        const uint64_t to = end < validEnd ? end : validEnd;
        if (from < to) {
            std::memcpy(slot.bytes.get() + (from - start), static_cast<const uint8_t*>(data) + (from - offset),
                        static_cast<size_t>(to - from));
        }
    }
    // The block read to the file's end no longer ends there once the file grew past it.
    if (partial_ < slots_.size()) {
        Slot& slot = slots_[partial_];
        if (!slot.used || end > slot.block * kBlockBytes + slot.valid) {
            slot.used = false;
            partial_ = kNoSlot;
        }
    }
}

void BlockReadCache::Clear()
{
    for (Slot& slot : slots_)
        slot.used = false;
    partial_ = kNoSlot;
}

} // namespace cu
