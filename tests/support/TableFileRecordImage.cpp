/*
 * Gathers records in one buffer and assembles them into a complete data file: file header,
 * records, directory and, for the double variant, a second array. A record's file offset is final
 * as soon as it is added, which lets callers store offsets in later records. The totals for the
 * file header are kept while adding, except the links, which are counted from the directory when
 * the bytes are produced.
 */
#include "tests/support/TableFileRecordImage.h"

#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

namespace cutest {

namespace L = cu::DataFileLayout;

TableFileRecordImage::TableFileRecordImage(uint32_t entryCount, uint16_t magic, uint16_t version)
    : magic_(magic), version_(version), entries_(entryCount, 0), second_(entryCount, 0)
{
}

uint32_t TableFileRecordImage::AddRecord(const std::vector<uint8_t>& data, uint32_t references)
{
    // Offsets count from the start of the file, so the size of the file header is added to what
    // the buffer already holds.
    const uint32_t offset = static_cast<uint32_t>(L::kHeaderSize + records_.size());
    uint8_t header[L::kRecordHeaderSize];
    // The stored length covers the data alone. Records follow each other without padding, so the
    // next one starts after this record header plus data.size() bytes.
    cu::StoreU32(header + L::kRecordLength, static_cast<uint32_t>(data.size()));
    cu::StoreU32(header + L::kRecordReferences, references);
    records_.insert(records_.end(), header, header + sizeof(header));
    records_.insert(records_.end(), data.begin(), data.end());
    if (data.size() > largest_) {
        largest_ = static_cast<uint32_t>(data.size());
    }
    ++recordCount_;
    return offset;
}

uint32_t TableFileRecordImage::AddLinkedRecord(uint32_t entry, const std::vector<uint8_t>& data)
{
    // The reference count of 1 stands for the directory entry set next.
    const uint32_t offset = AddRecord(data, 1);
    SetEntry(entry, offset);
    return offset;
}

void TableFileRecordImage::SetEntry(uint32_t entry, uint32_t offset)
{
    // An entry outside the directory is ignored without a report; the record itself stays in the
    // image.
    if (entry < entries_.size()) {
        entries_[entry] = offset;
    }
}

void TableFileRecordImage::SetSecondEntry(uint32_t entry, uint32_t value)
{
    if (entry < second_.size()) {
        second_[entry] = value;
    }
}

std::vector<uint8_t> TableFileRecordImage::Bytes() const
{
    const bool doubled = magic_ == L::kMagicDouble;
    cu::ByteBuffer out(L::kHeaderSize);
    uint32_t links = 0;
    for (uint32_t offset : entries_) {
        // An offset of 0 marks a free entry. No record can have it, because the file header comes
        // first.
        links += offset != 0 ? 1 : 0;
    }
    const uint32_t directory = static_cast<uint32_t>(L::kHeaderSize + records_.size());
    out.PutU16(L::kMagic, magic_);
    out.PutU16(L::kVersion, version_);
    out.PutU32(L::kEntryCount, static_cast<uint32_t>(entries_.size()));
    out.PutU32(L::kLargestLength, largest_);
    out.PutU32(L::kRecordCount, recordCount_);
    out.PutU32(L::kLinkCount, links);
    out.PutU32(L::kDirectoryOffset, directory);
    out.PutU32(L::kWastedBytes, wasted_);
    out.AppendBytes(records_.data(), records_.size());
    for (uint32_t offset : entries_) {
        out.AppendU32(offset);
    }
    // The second array has as many entries as the directory and follows it directly.
    if (doubled) {
        for (uint32_t value : second_) {
            out.AppendU32(value);
        }
    }
    return out.bytes();
}

bool TableFileRecordImage::WriteTo(const std::wstring& path) const { return WriteTableFileBytes(path, Bytes()); }

bool WriteTableFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    // An existing file is replaced. An empty byte vector still creates the file and counts as
    // success.
    cu::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    return bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                         nullptr) != FALSE &&
                             written == bytes.size());
}

} // namespace cutest
