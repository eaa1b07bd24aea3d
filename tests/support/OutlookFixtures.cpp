/*
 * Prepares the old Outlook options file and reads or builds folder list streams. Reading loads the
 * whole compound file, picks the stream by name and walks its bytes with Cursor, which checks the
 * remaining length before each read. OutlookFolderStreamBytes writes the same layout through
 * PutU32, so both sides must change together when a field is added or moved.
 */
#include "tests/support/OutlookFixtures.h"

#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

namespace cutest {

namespace {

// Appends the lowest byte first, whatever the machine's byte order: 258 (0x102) becomes 02 01 00
// 00.
void PutU32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Keeps a reference to the bytes, not a copy, so the vector must outlive the cursor. After a
// failed read the position may lie behind a length already taken; callers stop at the first
// failure.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool U32(uint32_t& value)
    {
        // position_ never passes the size, so this subtraction cannot wrap. With 10 bytes and
        // position 8, 2 are left and the read fails.
        if (bytes_.size() - position_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
        position_ += 4;
        return true;
    }
    bool I32(int32_t& value)
    {
        uint32_t raw = 0;
        if (!U32(raw)) return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    bool Text(std::string& text)
    {
        uint32_t length = 0;
        // The length comes from the file. It is compared with the bytes left, not added to
        // position_, as such a sum could overflow.
        if (!U32(length) || bytes_.size() - position_ < length) return false;
        text.assign(reinterpret_cast<const char*>(bytes_.data()) + position_, length);
        position_ += length;
        return true;
    }
    bool AtEnd() const { return position_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

} // namespace

std::wstring OldOutlookOptionsPath(const std::wstring& configDirectory, const std::string& oldIdText)
{
    return configDirectory + L"\\" + cu::Utf8ToWide(cu::ConnectorFileHashText(oldIdText)) + L".CFG";
}

bool WriteOldOutlookOption(const std::wstring& configDirectory, const std::string& oldIdText, const wchar_t* section,
                           const wchar_t* key, const wchar_t* value)
{
    // An existing file is kept, so repeated calls gather their sections and keys in one file.
    const std::wstring path = OldOutlookOptionsPath(configDirectory, oldIdText);
    // A UTF-16 file, so that the INI services keep texts of any language.
    if (!FileExists(path) && !WriteFileBytes(path, {0xFF, 0xFE})) {
        return false;
    }
    return ::WritePrivateProfileStringW(section, key, value, path.c_str()) != FALSE;
}

FolderStreamState ReadOutlookFolderStream(const std::wstring& storagePath, uint32_t dataType,
                                          std::vector<OutlookFolderRecord>& records)
{
    records.clear();
    CompoundFileEntry root;
    std::string error;
    if (!ReadCompoundFileAt(storagePath, root, error)) {
        return FolderStreamState::Damaged;
    }
    const std::wstring name = L"FoldersSection_" + std::to_wstring(dataType) + L"_0";
    // Looks at direct children of the root only, and the name must match exactly; data type 3
    // needs FoldersSection_3_0.
    for (const CompoundFileEntry& child : root.children) {
        if (child.name != name || child.type != CompoundFileEntry::Stream) {
            continue;
        }
        // A stream of no bytes differs from one holding the count 0, which yields Records with an
        // empty list.
        if (child.data.empty()) {
            return FolderStreamState::Empty;
        }
        Cursor cursor(child.data);
        uint32_t count = 0;
        if (!cursor.U32(count)) {
            return FolderStreamState::Damaged;
        }
        // Nothing is reserved from count, so an oversized count just ends at the first record that
        // does not fit. Records read up to then stay in the caller's vector along with Damaged.
        for (uint32_t i = 0; i < count; ++i) {
            OutlookFolderRecord record;
            if (!cursor.I32(record.folderId) || !cursor.I32(record.dataType) || !cursor.I32(record.storeHash) ||
                !cursor.I32(record.folderType) || !cursor.Text(record.entry) || !cursor.Text(record.name)) {
                return FolderStreamState::Damaged;
            }
            records.push_back(record);
        }
        return cursor.AtEnd() ? FolderStreamState::Records : FolderStreamState::Damaged;
    }
    return FolderStreamState::Missing;
}

// One record with entry "a;1" and name "Inbox" takes 36 bytes: 4 for the count, 16 for the four
// numbers, 4 + 3 for the entry and 4 + 5 for the name.
std::string OutlookFolderStreamBytes(const std::vector<OutlookFolderRecord>& records)
{
    std::string bytes;
    PutU32(bytes, static_cast<uint32_t>(records.size()));
    for (const OutlookFolderRecord& record : records) {
        PutU32(bytes, static_cast<uint32_t>(record.folderId));
        PutU32(bytes, static_cast<uint32_t>(record.dataType));
        PutU32(bytes, static_cast<uint32_t>(record.storeHash));
        PutU32(bytes, static_cast<uint32_t>(record.folderType));
        PutU32(bytes, static_cast<uint32_t>(record.entry.size()));
        bytes += record.entry;
        PutU32(bytes, static_cast<uint32_t>(record.name.size()));
        bytes += record.name;
    }
    return bytes;
}

} // namespace cutest
