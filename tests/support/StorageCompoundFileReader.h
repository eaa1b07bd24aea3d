// An independent reader of the Compound File Binary format, written from the
// format's published layout (header, FAT, mini FAT, directory tree), so that
// tests can check what the platform's structured storage actually wrote
// without going through the platform again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

struct CompoundFileEntry {
    enum Type : uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };
    std::wstring name;
    uint8_t type = Unused;
    std::vector<uint8_t> data;                 // streams only
    std::vector<CompoundFileEntry> children;   // storages and the root, in directory order
};

// Parses a whole compound file. Answers false with a reason on any
// inconsistency (bad signature, chains leaving the file, loops).
bool ReadCompoundFile(const std::vector<uint8_t>& bytes, CompoundFileEntry& root, std::string& error);

} // namespace cutest
