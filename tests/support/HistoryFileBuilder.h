// Writes and reads history files of the stand-in history translator's format
// (standins/cvtif32/HistoryFileFormat.h): a header, the items (a record id of
// side A and one of side B, 8-bit texts) and a checksum.
//
// Example (a history file of two items, then the items read back):
//
//     HistoryFileBuilder builder;
//     builder.Add("OLK:0001", "PALM:17").Add("OLK:0002", "PALM:18");
//     builder.WriteTo(profileDirectory + L"\\7.ish");
//     std::vector<cu::HistoryItem> items;
//     HRESULT hr = HistoryFileBuilder::Read(newProfileDirectory + L"\\7.ush", items);
//
// Seal builds files that are well formed at the byte level but carry other
// header values or items than the builder writes (for tests of a reader).
#pragma once

#include "standins/cvtif32/HistoryFileFormat.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

class HistoryFileBuilder {
public:
    HistoryFileBuilder& Add(const std::string& idA, const std::string& idB);

    const std::vector<cu::HistoryItem>& items() const { return items_; }
    // The file's bytes; empty when an id cannot be stored (longer than 65535
    // bytes or with a NUL byte).
    std::vector<uint8_t> Bytes() const;
    bool WriteTo(const std::wstring& path) const;

    // The items of the file at path: 0, or the translator's code for a file
    // that does not read (a missing file gives 0x80070002).
    static HRESULT Read(const std::wstring& path, std::vector<cu::HistoryItem>& items);

    // body followed by its checksum.
    static std::vector<uint8_t> Seal(std::vector<uint8_t> body);

private:
    std::vector<cu::HistoryItem> items_;
};

} // namespace cutest
