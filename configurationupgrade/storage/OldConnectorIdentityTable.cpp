/*
 * Builds, from an INI file of installed connectors, one map per group that translates a normalised
 * identifier text into an old identifier. The constructor walks the fixed rows, reads each row's
 * text from the file and stores the row's old identifier under the key made from it. One constant
 * instance is filled during static construction from the file beside the located module, and
 * Instance hands it out. Lookup then just reads the maps.
 */
#include "configurationupgrade/storage/OldConnectorIdentityTable.h"

#include "configurationupgrade/storage/OldConnectorIds.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <cstddef>

namespace cu {

namespace {

// One entry to make: connectorName and library locate the text that becomes the map key, and oldId
// is the value stored under it. A section may occur twice in a group with different library keys,
// as in group 6.
struct IdentityRow {
    int group;
    const char* connectorName;  // section of conn_install.cfg
    const char* library;        // key of conn_install.cfg
    const char* oldId;
};

// Processed in this order: a later row of a group overwrites an earlier one
// that read the same key.
const IdentityRow kIdentityRows[] = {
    {1, "Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", OLDID_1_NOTES},
    {1, "Palm handheld", "HandheldBridge.fil", OLDID_1_HANDHELD},
    {1, "PocketPC Connector", "PocketCompanion.fil", OLDID_1_POCKETPC},
    {1, "GroupWise 6.5", "CollabCompanion.fil", OLDID_1_GROUPWISE},
    {1, "Outlook Express Connector", "MailNewsBridge.dll", OLDID_1_OEXPRESS},
    {1, "MS Outlook Connector", "OutlookBridge.fil", OLDID_1_OUTLOOK},
    {1, "Lotus Notes 4.X Connector", "BridgeManager", OLDID_1_NOTES4},
    {2, "Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", OLDID_2_NOTES},
    {2, "Palm handheld", "HandheldBridge.fil", OLDID_2_HANDHELD},
    {2, "PocketPC Connector", "PocketCompanion.fil", OLDID_2_POCKETPC},
    {2, "GroupWise 6.5", "CollabCompanion.fil", OLDID_2_GROUPWISE},
    {2, "Outlook Express Connector", "MailNewsBridge.dll", OLDID_2_OEXPRESS},
    {2, "MS Outlook Connector", "OutlookBridge.fil", OLDID_2_OUTLOOK},
    {2, "Lotus Notes 4.X Connector", "BridgeManager", OLDID_2_NOTES4},
    {5, "GroupWise 6.5", "CollabCompanion.fil", OLDID_5_GROUPWISE},
    {5, "Outlook Express Connector", "MailNewsBridge.dll", OLDID_5_OEXPRESS},
    {4, "MS Outlook Connector", "OutlookBridge.fil", OLDID_4_OUTLOOK},
    {4, "GroupWise 6.5", "CollabCompanion.fil", OLDID_4_GROUPWISE},
    {4, "PocketPC Connector", "PocketCompanion.fil", OLDID_4_POCKETPC},
    {3, "MS Outlook Connector", "OutlookBridge.fil", OLDID_3_OUTLOOK},
    {3, "GroupWise 6.5", "CollabCompanion.fil", OLDID_3_GROUPWISE},
    {3, "PocketPC Connector", "PocketCompanion.fil", OLDID_3_POCKETPC},
    {6, "Acme Connector", "SampleBridge.fil", OLDID_6_SAMPLE},
    {6, "Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", OLDID_6_NOTES},
    {6, "Palm handheld", "DesktopBridge.dll", OLDID_6_DESKTOP},
    {6, "Palm handheld", "HandheldBridge.fil", OLDID_6_HANDHELD},
    {6, "Outlook Express Connector", "MailNewsBridge.dll", OLDID_5_OEXPRESS},
    {6, "Lotus Organizer5 Connector", "OrganizerBridge5.dll", OLDID_6_ORGANIZER5},
    {6, "Lotus Organizer 6.0 Connector", "OrganizerBridge6", OLDID_6_ORGANIZER6},
    {7, "GroupWise 6.5", "CollabCompanion.fil", OLDID_7_GROUPWISE},
    {7, "MS Outlook Connector", "OutlookBridge.fil", OLDID_7_OUTLOOK},
    {7, "Lotus Organizer5 Connector", "OrganizerBridge5.dll", OLDID_7_ORGANIZER5},
    {7, "Lotus Organizer 6.0 Connector", "OrganizerBridge6", OLDID_7_ORGANIZER6},
    {7, "GroupWise Email 6.5 Connector", "CollabMailBridge.fil", OLDID_7_GWMAIL},
    {7, "Lotus Notes 4.X Connector", "BridgeManager", OLDID_7_NOTES4},
    {7, "Act Connector", "ContactCompanion3", OLDID_7_CONTACT},
};

// Bytes of a value read from the file, terminator included.
constexpr DWORD kValueBufferSize = 1000;
// Characters of a module file name that are accepted.
constexpr DWORD kModuleNameCapacity = 1000;

// Returned by reference for unknown groups, so it has to outlive the call.
const std::map<std::string, std::string> kEmptyGroup;

// Built by static construction when the library is loaded.
const OldConnectorIdentityTable g_identityTable(OldConnectorIdentityTable::DefaultFilePath());

} // namespace

OldConnectorIdentityTable::OldConnectorIdentityTable(const std::string& installedConnectorFile)
    : path_(installedConnectorFile)
{
    char value[kValueBufferSize] = {};
    for (const IdentityRow& row : kIdentityRows) {
        // Keeps the previous row's text out of this row's key should the read leave the buffer
        // alone.
        value[0] = '\0';
        // A connector that is not installed has no key and reads as the empty
        // text, which yields the empty key.
        if (!path_.empty()) {
            ReadIniStringUtf8(row.connectorName, row.library, "", value, kValueBufferSize, path_.c_str());
        }
        // Groups count from 1, so group 7 lands in groups_[6]. Rows that read as empty share the
        // empty key and the last one wins: with an empty path_, group 1 ends up holding just
        // OLDID_1_NOTES4 under that key.
        groups_[static_cast<size_t>(row.group - 1)][KeyFromIdentifierText(value)] = row.oldId;
    }
}

// The instance exists once this file's static construction has run, so static initialisers
// elsewhere must not count on it.
const OldConnectorIdentityTable& OldConnectorIdentityTable::Instance() { return g_identityTable; }

std::string OldConnectorIdentityTable::DefaultFilePath()
{
    // When no module of that name is loaded the null handle names the host's
    // executable.
    HMODULE module = ::GetModuleHandleW(L"CVSDK.FIL");
    wchar_t name[kModuleNameCapacity + 1] = {};
    const DWORD length = ::GetModuleFileNameW(module, name, kModuleNameCapacity);
    // A returned length equal to the capacity means the name was cut off. The empty path makes the
    // constructor skip its file reads.
    if (length == 0 || length >= kModuleNameCapacity) {
        return std::string();
    }
    return WideToUtf8(DirectoryOf(std::wstring(name, length)) + L"conn_install.cfg");
}

// The key is compared as given, so it has to be in the form KeyFromIdentifierText produces. On a
// miss, value keeps what it held.
bool OldConnectorIdentityTable::Lookup(int group, const std::string& key, std::string& value) const
{
    const std::map<std::string, std::string>& entries = Group(group);
    const auto it = entries.find(key);
    if (it == entries.end()) {
        return false;
    }
    value = it->second;
    return true;
}

const std::map<std::string, std::string>& OldConnectorIdentityTable::Group(int group) const
{
    // An empty map instead of an error lets Lookup treat an unknown group as an ordinary miss.
    if (group < 1 || group > kGroupCount) {
        return kEmptyGroup;
    }
    return groups_[static_cast<size_t>(group - 1)];
}

std::string OldConnectorIdentityTable::KeyFromIdentifierText(const std::string& value)
{
    std::string key;
    for (char c : value) {
        // Upper-casing has to come before the range test, since 'a' to 'f' lie above 'F' and would
        // be dropped: "{0a1b-2c}" becomes "0A1B2C".
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c >= '0' && c <= 'F') {
            key.push_back(c);
        }
    }
    return key;
}

} // namespace cu
