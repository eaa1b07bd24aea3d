// Where the structures of a sound compound file lie, so that tests can damage
// them on purpose: the header's chain fields, the FAT entries and the
// directory entries' index and size fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cutest {

struct CompoundFileLayout {
    size_t sectorSize = 0;
    // Offsets of the header's fields that name sectors or counts.
    std::vector<size_t> headerFields;
    // Offset of the FAT entry of each sector that the file holds.
    std::vector<size_t> fatEntries;
    // Offset of each 128-byte directory entry, in index order.
    std::vector<size_t> directoryEntries;
};

// Directory entry fields, relative to the entry's offset.
constexpr size_t kEntryLeftSibling = 0x44;
constexpr size_t kEntryRightSibling = 0x48;
constexpr size_t kEntryChild = 0x4C;
constexpr size_t kEntryStartSector = 0x74;
constexpr size_t kEntrySize = 0x78;

// Makes a cycle in the directory tree of a sound compound file: the first
// entry below the root names itself as its left sibling, so that a reader
// that follows the tree without a bound walks it without end. False when
// bytes are not such a file.
bool MakeDirectoryTreeCycle(std::vector<uint8_t>& bytes);

// The layout of bytes, which must be a sound compound file (as the platform
// writes it); false for anything else.
bool ReadCompoundFileLayout(const std::vector<uint8_t>& bytes, CompoundFileLayout& layout);

} // namespace cutest
