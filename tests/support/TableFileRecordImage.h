// Bytes of a record file (the format of tables.itb and FILTERS.CV): the 28-byte
// header, the records in the order they were added, the directory last, where
// the engine expects it. The header's counters (largest length, records,
// links, directory offset) are derived from what was added.
//
// Free of the library's code (it uses only the header-only layout and byte
// order helpers), so that stand-ins and other fixture writers can compile it
// into their own binaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

class TableFileRecordImage {
public:
    // magic 0x0F0F (one directory array) or 0x0B0F (a second array follows);
    // version 3 to 5.
    explicit TableFileRecordImage(uint32_t entryCount, uint16_t magic = 0x0F0F, uint16_t version = 3);

    uint32_t entryCount() const { return static_cast<uint32_t>(entries_.size()); }

    // Appends a record (8-byte header, then data) and answers its offset.
    uint32_t AddRecord(const std::vector<uint8_t>& data, uint32_t references = 0);
    // Appends a record with reference count 1 and points directory entry at it.
    uint32_t AddLinkedRecord(uint32_t entry, const std::vector<uint8_t>& data);
    // Stores an offset in a directory entry of the first array as it is.
    void SetEntry(uint32_t entry, uint32_t offset);
    // A value of the second directory array (double-directory variant only).
    void SetSecondEntry(uint32_t entry, uint32_t value);
    void SetWastedBytes(uint32_t wasted) { wasted_ = wasted; }

    // The whole file.
    std::vector<uint8_t> Bytes() const;
    // Writes Bytes() to path (UTF-16), replacing a file.
    bool WriteTo(const std::wstring& path) const;

private:
    uint16_t magic_;
    uint16_t version_;
    std::vector<uint8_t> records_;  // everything between header and directory
    std::vector<uint32_t> entries_;
    std::vector<uint32_t> second_;
    uint32_t largest_ = 0;
    uint32_t recordCount_ = 0;
    uint32_t wasted_ = 0;
};

// Writes bytes to path (UTF-16), replacing a file; false on any failure.
bool WriteTableFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);

} // namespace cutest
