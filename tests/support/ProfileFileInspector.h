// Reads the elements of a profile storage file with the independent compound
// file reader (not through the platform's structured storage), so that tests
// see the bytes the library actually stored.
#pragma once

#include "tests/support/StorageCompoundFileReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

class ProfileFileInspector {
public:
    // Parses the file at path; ok() tells whether that worked.
    explicit ProfileFileInspector(const std::wstring& path);

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const CompoundFileEntry& root() const { return root_; }

    // The element at a path of names from the root ({L"Config_3", L"110"}), or null.
    const CompoundFileEntry* Find(const std::vector<std::wstring>& path) const;
    bool Has(const std::vector<std::wstring>& path) const { return Find(path) != nullptr; }
    // The bytes of a stream; empty when it does not exist.
    std::vector<uint8_t> Stream(const std::vector<std::wstring>& path) const;
    // Names of the children of a storage (the root for an empty path).
    std::vector<std::wstring> Children(const std::vector<std::wstring>& path) const;

private:
    CompoundFileEntry root_;
    bool ok_ = false;
    std::string error_;
};

} // namespace cutest
