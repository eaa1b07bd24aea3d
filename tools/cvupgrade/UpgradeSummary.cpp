/*
 * Counts what an upgrade carried over and renders the counts as text lines and as JSON.
 * SummarizeUpgrade walks the inspector's document of the new configuration and the diff against
 * the old one, with the upgrade's record, when there is one, narrowing the connector directories
 * to those the upgrade touched. SummaryText and SummaryJson both work from the resulting
 * UpgradeSummary, so a new count needs a place in each. A member that is absent from a document
 * counts as 0 and is not an error.
 */
#include "tools/cvupgrade/UpgradeSummary.h"

#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/NewLocationChanges.h"
#include "configurationupgrade/support/TextConversion.h"

namespace cu {
namespace tools {

namespace {

using inspect::CInspectValue;

// Lets lookups be chained without a null test at each step: a Find that gives null ends in a
// shared empty list. The result is a reference into the document, so the document has to outlive
// it.
const std::vector<CInspectValue>& ItemsOf(const CInspectValue* value)
{
    static const std::vector<CInspectValue> kNone;
    return value != nullptr ? value->Items() : kNone;
}

// The items of document[section][member] when the section was read.
const std::vector<CInspectValue>& ReadItems(const CInspectValue& document, const char* section, const char* member)
{
    // A section whose status is not "read" counts as empty, even if it holds some items.
    const CInspectValue* found = document.Find(section);
    if (found == nullptr || found->TextOf("status") != "read") {
        return ItemsOf(nullptr);
    }
    return ItemsOf(found->Find(member));
}

// "1 storage", "2 storages".
std::string Count(int64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Gives " (3 contacts, 5 tasks)" with its leading space, or nothing for an empty list, so it can
// be put straight after the number. The text being empty marks the first item, which opens the
// bracket.
std::string ProfileList(const std::vector<PairedProfile>& profiles)
{
    std::string text;
    for (const PairedProfile& p : profiles) {
        text += (text.empty() ? " (" : ", ") + std::to_string(p.id) + " " + DataTypeName(p.dataType);
    }
    return text.empty() ? text : text + ")";
}

nlohmann::ordered_json ProfilesJson(const std::vector<PairedProfile>& profiles)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PairedProfile& p : profiles) {
        list.push_back({{"id", p.id}, {"dataType", p.dataType}, {"dataTypeName", DataTypeName(p.dataType)}});
    }
    return list;
}

// The directories that the upgrade writes beside the new configurations directory.
bool IsNewConnectorDirectory(const std::string& name)
{
    // The names must match exactly, upper and lower case included.
    for (const wchar_t* known : kConnectorDirectoriesBesideConfigurations) {
        if (name == WideToUtf8(known))
            return true;
    }
    return false;
}

// What the record says the upgrade did in directory; false when it names
// nothing in it.
bool RecordedIn(const UpgradeRecord& record, const std::wstring& directory, ConnectorDirectorySummary& summary)
{
    // The comparable form is used for equality, so that two spellings of the directory's path are
    // not taken for a path inside it.
    const std::wstring comparable = ConfigurationLocation::ComparablePath(directory);
    bool named = false;
    for (const UpgradeRecordEntry& entry : record.entries) {
        // Set-aside entries do not count: by themselves they do not show that the upgrade wrote
        // something here.
        if (entry.kind != UpgradeRecordKind::Created && entry.kind != UpgradeRecordKind::Replaced)
            continue;
        if (!ConfigurationLocation::IsOrLiesInside(entry.path, directory))
            continue;
        // An entry for the directory itself is enough, even when no file in it is named. For
        // example, Created for the directory and for a.cfg in it, with Replaced for b.cfg, gives
        // createdByUpgrade, one file created and one replaced.
        named = true;
        if (ConfigurationLocation::ComparablePath(entry.path) == comparable) {
            // Once set, this stays set whatever later entries for the same directory say.
            summary.createdByUpgrade = summary.createdByUpgrade || entry.kind == UpgradeRecordKind::Created;
        } else if (entry.kind == UpgradeRecordKind::Created) {
            ++summary.filesCreated;
        } else {
            ++summary.filesReplaced;
        }
    }
    return named;
}

// The bracket depends on the record. A directory the upgrade created gets the short form, since
// its files need no separate count; an earlier one gets, say, "(1 file created, 2 replaced; ...)";
// without a record there is none, because nothing is known of what the upgrade did.
std::string DirectoryText(const ConnectorDirectorySummary& d)
{
    std::string text = "summary: connector directory: " + EscapeLineText(d.directory) + ": " + Count(d.files, "file") +
                       ", " + Count(d.values, "value");
    if (d.createdByUpgrade) {
        text += " (created by the upgrade)";
    } else if (d.recorded) {
        text += " (" + Count(d.filesCreated, "file") + " created, " + std::to_string(d.filesReplaced) +
                " replaced; the earlier files are set aside)";
    }
    return text + "\n";
}

} // namespace

// diff must have been built from the old document to this newDocument. record may be null, which
// changes which connector directories are listed and what is said of them.
UpgradeSummary SummarizeUpgrade(const CInspectValue& newDocument, const CInspectValue& diff,
                                const UpgradeRecord* record)
{
    UpgradeSummary summary;
    for (const CInspectValue& directory : ItemsOf(newDocument.Find("connectorDirectories"))) {
        if (!IsNewConnectorDirectory(directory.TextOf("name")))
            continue;
        ConnectorDirectorySummary d;
        d.directory = directory.TextOf("directory");
        d.recorded = record != nullptr;
        // With a record, a directory it does not name is left out, as the upgrade did not write
        // there. Without one, each known directory found is listed. RecordedIn also fills the
        // created and replaced counts of d.
        if (record != nullptr && !RecordedIn(*record, Utf8ToWide(d.directory), d))
            continue;
        for (const CInspectValue& file : ItemsOf(directory.Find("files"))) {
            const std::string name = file.TextOf("name");
            // Links and names ending in a backslash are not counted as files, and no values are
            // taken from them.
            if (file.Find("link") != nullptr || (!name.empty() && name.back() == '\\'))
                continue;
            ++d.files;
            for (const CInspectValue& section : ItemsOf(file.Find("sections"))) {
                d.values += static_cast<int64_t>(ItemsOf(section.Find("entries")).size());
            }
        }
        summary.connectorDirectories.push_back(d);
    }
    for (const CInspectValue& pair : ItemsOf(diff.Find("profiles"))) {
        // The old side decides: absent or null, the new profile goes to notPaired, otherwise to
        // paired. The id comes from the new side (0 if it is absent), and -1 stands for a data
        // type that is not given.
        const CInspectValue* old = pair.Find("old");
        const CInspectValue* identity = pair.Find("new");
        const PairedProfile profile{identity != nullptr ? identity->IntegerOf("id") : 0,
                                    pair.IntegerOf("dataType", -1)};
        (old != nullptr && !old->IsNull() ? summary.paired : summary.notPaired).push_back(profile);
    }
    summary.droppedOldProfiles = static_cast<int64_t>(ItemsOf(diff.Find("droppedProfiles")).size());
    for (const CInspectValue& storage : ItemsOf(newDocument.Find("storages"))) {
        // A storage that could not be read adds neither to the storages nor to the values.
        if (storage.TextOf("status") != "read")
            continue;
        ++summary.settingsStorages;
        for (const CInspectValue& section : ItemsOf(storage.Find("sections"))) {
            // Both lists are added because a missing one gives 0: a section with 4 values and no
            // entries adds 4.
            summary.settingsValues +=
                static_cast<int64_t>(ItemsOf(section.Find("values")).size() + ItemsOf(section.Find("entries")).size());
        }
    }
    for (const CInspectValue& configuration : ReadItems(newDocument, "profiles", "configurations")) {
        for (const CInspectValue& profile : ItemsOf(configuration.Find("profiles"))) {
            // A profile without a file map adds no folders; with one, both of its lists count, so
            // 3 and 2 items add 5.
            const CInspectValue* map = profile.Find("fileMap");
            if (map == nullptr)
                continue;
            summary.folders +=
                static_cast<int64_t>(ItemsOf(map->Find("listA")).size() + ItemsOf(map->Find("listB")).size());
        }
    }
    summary.fieldMaps = static_cast<int64_t>(ReadItems(newDocument, "tables", "maps").size());
    summary.filters = static_cast<int64_t>(ReadItems(newDocument, "filters", "filters").size());
    // history and its upgradeList may each be absent, so each step passes null on, which ends as
    // 0.
    const CInspectValue* history = newDocument.Find("history");
    summary.historyFiles = static_cast<int64_t>(ItemsOf(history != nullptr ? history->Find("files") : nullptr).size());
    const CInspectValue* upgradeList = history != nullptr ? history->Find("upgradeList") : nullptr;
    for (const CInspectValue& section : ItemsOf(upgradeList != nullptr ? upgradeList->Find("sections") : nullptr)) {
        // Entries in sections of another name are left out of the count; several sections named
        // Upgrade add up.
        if (section.TextOf("name") == "Upgrade") {
            summary.historyEntries += static_cast<int64_t>(ItemsOf(section.Find("entries")).size());
        }
    }
    for (const CInspectValue& problem : ItemsOf(newDocument.Find("problems"))) {
        summary.problems.push_back(problem.TextOf("file") + ": " + problem.TextOf("message"));
    }
    return summary;
}

// Replaced entries belong here too: their earlier file was moved aside, and other holds where it
// went. The order of the record is kept.
std::vector<SetAsidePath> RecordedSetAside(const UpgradeRecord& record)
{
    std::vector<SetAsidePath> moved;
    for (const UpgradeRecordEntry& entry : record.entries) {
        if (entry.kind == UpgradeRecordKind::SetAside || entry.kind == UpgradeRecordKind::Replaced) {
            moved.push_back({entry.path, entry.other});
        }
    }
    return moved;
}

// Each line ends in LF, and DescribeUpgrade splits the text there. Text that comes from a
// document, such as a directory or a problem, is therefore escaped, or an LF in it would start a
// line of its own.
std::string SummaryText(const UpgradeSummary& s)
{
    std::string text;
    text += "summary: profiles paired: " + std::to_string(s.paired.size()) + ProfileList(s.paired) + "\n";
    text += "summary: profiles not paired: " + std::to_string(s.notPaired.size()) + ProfileList(s.notPaired) + "\n";
    // Shown only when there are some; the JSON gives the number even when it is 0.
    if (s.droppedOldProfiles > 0) {
        text += "summary: old profiles not taken up: " + std::to_string(s.droppedOldProfiles) + "\n";
    }
    text += "summary: connector settings: " + Count(s.settingsStorages, "storage") + ", " +
            Count(s.settingsValues, "value") + "\n";
    text += "summary: folders: " + std::to_string(s.folders) + "\n";
    text += "summary: field maps: " + std::to_string(s.fieldMaps) + "\n";
    text += "summary: filters: " + std::to_string(s.filters) + "\n";
    text += "summary: history files: " + std::to_string(s.historyFiles) + " copied, " +
            std::to_string(s.historyEntries) + " entered in cvlink.upg\n";
    text += "summary: connector directories: " + std::to_string(s.connectorDirectories.size()) + "\n";
    for (const ConnectorDirectorySummary& d : s.connectorDirectories) {
        text += DirectoryText(d);
    }
    for (const std::string& problem : s.problems) {
        text += "summary: not readable: " + EscapeLineText(problem) + "\n";
    }
    return text;
}

// Paths and problems go in unescaped, unlike in SummaryText, because the JSON writer escapes them.
nlohmann::ordered_json SummaryJson(const UpgradeSummary& s)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["profilesPaired"] = ProfilesJson(s.paired);
    json["profilesNotPaired"] = ProfilesJson(s.notPaired);
    json["oldProfilesNotTakenUp"] = s.droppedOldProfiles;
    json["connectorSettings"] = {{"storages", s.settingsStorages}, {"values", s.settingsValues}};
    json["folders"] = s.folders;
    json["fieldMaps"] = s.fieldMaps;
    json["filters"] = s.filters;
    json["historyFiles"] = s.historyFiles;
    json["historyEntries"] = s.historyEntries;
    json["problems"] = s.problems;
    nlohmann::ordered_json directories = nlohmann::ordered_json::array();
    for (const ConnectorDirectorySummary& d : s.connectorDirectories) {
        nlohmann::ordered_json entry = {{"directory", d.directory}, {"files", d.files}, {"values", d.values}};
        // Left out without a record, since false and 0 would then read as if the upgrade had
        // created and replaced nothing.
        if (d.recorded) {
            entry["createdByUpgrade"] = d.createdByUpgrade;
            entry["filesCreated"] = d.filesCreated;
            entry["filesReplaced"] = d.filesReplaced;
        }
        directories.push_back(entry);
    }
    json["connectorDirectories"] = directories;
    return json;
}

} // namespace tools
} // namespace cu
