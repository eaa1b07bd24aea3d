#include "tests/tools/InspectorFixtures.h"

#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/StorageFixtures.h"

#include <cstdio>

namespace cutest {

InspectedLocation::InspectedLocation(const TempDirectory& root, const std::wstring& profile)
    : InspectedLocation(root.path(), profile)
{
}

InspectedLocation::InspectedLocation(const std::wstring& directory, const std::wstring& profile)
    : directory_(directory), profile_(profile)
{
    CreateDirectories(directory_ + L"\\" + profile_ + L".CFG");
    CreateDirectories(directory_ + L"\\" + profile_);
}

bool InspectedLocation::WriteStorage(const std::wstring& relative, const cu::CDataStorage::Values& values) const
{
    const std::wstring path = Config(relative);
    // Config() puts backslashes before the relative name, so a separator is found even for a bare
    // file name.
    const size_t slash = path.find_last_of(L'\\');
    return CreateDirectories(path.substr(0, slash)) &&
           WriteValueStreamFile(path, cu::CDataStorage::FormatValueStream(values));
}

bool InspectedLocation::WriteIni(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                                 const wchar_t* value)
{
    // The Windows call creates a missing file, replaces an existing key, and deletes the key when
    // value is null. A path without a directory would land in the Windows directory, so pass a
    // full one.
    return ::WritePrivateProfileStringW(section, key, value, path.c_str()) != FALSE;
}

bool WriteUpgradeRecordFile(const std::wstring& path, const std::vector<cu::UpgradeRecordEntry>& entries)
{
    cu::CUpgradeRecordWriter writer;
    if (FAILED(writer.Create(path)))
        return false;
    for (const cu::UpgradeRecordEntry& entry : entries) {
        if (FAILED(writer.Append(entry)))
            return false;
    }
    return true;
}

bool WriteFilterFile(const std::wstring& path, uint32_t capacity,
                     const std::vector<std::pair<int32_t, std::string>>& records)
{
    const std::string utf8 = cu::WideToUtf8(path);
    if (cu::create(utf8.c_str(), capacity) != cu::DF_OK) return false;
    cu::DataFile file;
    if (cu::dopen(utf8.c_str(), file, cu::DF_MODE_READWRITE) != cu::DF_OK) return false;
    bool ok = true;
    for (const auto& record : records) {
        const uint32_t offset =
            cu::dappend(file, record.second.data(), static_cast<uint32_t>(record.second.size()));
        // Offset 0 counts as a failed append. After the first failure no further record is linked,
        // though the loop goes on appending.
        ok = ok && offset != 0 && cu::dlink(file, record.first, offset) == cu::DF_OK;
    }
    // dclose stands first so that the file is closed even when a record failed; with ok first, &&
    // would skip it.
    return cu::dclose(file) == cu::DF_OK && ok;
}

bool RuntimeSettingsFixture::WriteTo(const std::wstring& path) const
{
    cu::ByteBuffer header;
    header.AppendU32(0x00070001u);
    header.AppendU32(static_cast<uint32_t>(sections.size()));
    for (const auto& section : sections) header.AppendU32(section.first);
    header.AppendU32(static_cast<uint32_t>(globals.size()));
    for (const auto& pair : globals) {
        header.AppendU32(pair.first);
        header.AppendU32(pair.second);
    }
    header.AppendU32(static_cast<uint32_t>(strings.size()));
    for (const auto& entry : strings) {
        header.AppendU32(entry.first);
        // The length is in bytes, not characters, and no terminator is written: L"ab" gives 4,
        // then two 16-bit units.
        header.AppendU32(static_cast<uint32_t>(entry.second.size() * 2));
        for (wchar_t c : entry.second) header.AppendU16(static_cast<uint16_t>(c));
    }
    std::vector<std::pair<std::wstring, std::string>> streams;
    // Built from an iterator range, so zero bytes inside the data are kept.
    streams.emplace_back(L"HeaderStream", std::string(header.bytes().begin(), header.bytes().end()));
    for (const auto& section : sections) {
        cu::ByteBuffer bytes;
        bytes.AppendU32(static_cast<uint32_t>(section.second.size()));
        for (const auto& pair : section.second) {
            bytes.AppendU32(pair.first);
            bytes.AppendU32(pair.second);
        }
        // The name carries the id in decimal, matching the id listed in the header: section 5
        // becomes Section_5. Ids should therefore be unique.
        streams.emplace_back(L"Section_" + std::to_wstring(section.first),
                             std::string(bytes.bytes().begin(), bytes.bytes().end()));
    }
    return WriteCompoundFileStreams(path, streams);
}

std::string Tuple404(bool flag, uint32_t fieldId, int fieldKind, const std::string& field, int operatorKind,
                     const std::string& op, int valueKind, const std::string& value)
{
    char id[16];
    // Eight zero-padded lowercase hex digits: 0x1F becomes 0000001f. With the terminator that
    // takes 9 of the 16 chars.
    std::snprintf(id, sizeof(id), "%08lx", static_cast<unsigned long>(fieldId));
    std::string tuple = flag ? "1000" : "0000";
    tuple += id;
    tuple += "303030000000";  // time zone hours 0, 0, 0 (stored + 30), reserved
    // The kinds are character codes, not numbers to print: 49 appends the single character '1'.
    // This one always sits at index 24, after 4 + 8 + 12 fixed characters.
    tuple += static_cast<char>(fieldKind);
    tuple += field;
    tuple += '\x08';
    tuple += static_cast<char>(operatorKind);
    tuple += op;
    tuple += '\x08';
    // No separator follows the value, which runs to the end of the string.
    tuple += static_cast<char>(valueKind);
    tuple += value;
    return tuple;
}

} // namespace cutest
