// Fixtures of the Outlook connector: its old options file and the folder list
// streams of its new settings storage, read without the library's own code.
//
// Old options file: {old configuration directory}\{H}.CFG, an INI file whose
// sections are the data types ("Appointment", "Contacts", "Tasks", "Memo",
// "Email"); H is the connector file hash of the old connector identifier's
// registry-form text.
//
// Folder list stream "FoldersSection_T_0" in the root of the settings
// storage's compound file: count, then records of folderId, dataType,
// storeHash, folderType, entry length and text, name length and text (all
// integers 32-bit little-endian).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

// {configDirectory}\{H}.CFG of the old connector identifier text.
std::wstring OldOutlookOptionsPath(const std::wstring& configDirectory, const std::string& oldIdText);
// Writes section/key = value into the old options file (UTF-16 INI file).
bool WriteOldOutlookOption(const std::wstring& configDirectory, const std::string& oldIdText, const wchar_t* section,
                           const wchar_t* key, const wchar_t* value);

struct OutlookFolderRecord {
    int32_t folderId = 0;
    int32_t dataType = 0;
    int32_t storeHash = 0;
    int32_t folderType = 0;
    std::string entry;  // "entryId;entryNumber"
    std::string name;
};

enum class FolderStreamState { Missing, Empty, Records, Damaged };

// The folder list stream of dataType in the compound file at storagePath,
// parsed independently. Damaged: the file or the stream does not parse, or
// bytes are left over after count records.
FolderStreamState ReadOutlookFolderStream(const std::wstring& storagePath, uint32_t dataType,
                                          std::vector<OutlookFolderRecord>& records);

// The bytes of a stream of that layout holding records.
std::string OutlookFolderStreamBytes(const std::vector<OutlookFolderRecord>& records);

} // namespace cutest
