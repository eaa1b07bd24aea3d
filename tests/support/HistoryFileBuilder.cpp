/*
 * Collects id pairs and turns them into the bytes of a history file, or decodes such a file; the
 * format itself is left to cu::historyfile.
 */
#include "tests/support/HistoryFileBuilder.h"

#include "tests/support/TestFiles.h"

#include <utility>

namespace cutest {

HistoryFileBuilder& HistoryFileBuilder::Add(const std::string& idA, const std::string& idB)
{
    items_.push_back(cu::HistoryItem{idA, idB});
    return *this;
}

std::vector<uint8_t> HistoryFileBuilder::Bytes() const
{
    std::vector<uint8_t> bytes;
    cu::historyfile::Encode(items_, bytes);
    return bytes;
}

bool HistoryFileBuilder::WriteTo(const std::wstring& path) const
{
    const std::vector<uint8_t> bytes = Bytes();
    // With no bytes WriteFileBytes is not reached, so a file already at path stays as it was.
    return !bytes.empty() && WriteFileBytes(path, bytes);
}

HRESULT HistoryFileBuilder::Read(const std::wstring& path, std::vector<cu::HistoryItem>& items)
{
    items.clear();
    // Tested before reading, so that a missing file is not handed to Decode as empty input.
    if (!FileExists(path)) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return cu::historyfile::Decode(cu::ByteView(bytes), items);
}

std::vector<uint8_t> HistoryFileBuilder::Seal(std::vector<uint8_t> body)
{
    cu::historyfile::AppendChecksum(body);
    return body;
}

} // namespace cutest
