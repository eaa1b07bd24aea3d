/*
 * Compares two inspected configuration documents, an old and a new one, and builds a single value
 * tree that tells which settings were carried, changed, dropped or added. Helpers reduce the parts
 * of a document to flat lists of path and value, and one matching routine pairs two such lists by
 * path. The flat items hold bare pointers, so the documents and any summaries made from them must
 * outlive the comparison. Order matters: pairing the profiles yields the connector system pairs,
 * these decide which storages are compared, and what they leave over is reported as unpaired. One
 * set of counters runs through all comparisons and is read at the end.
 */
#include "tools/cvinspect/CConfigurationDiff.h"

#include "tools/cvinspect/TableFileReport.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace cu {
namespace inspect {

namespace {

using Value = CInspectValue;
using Kind = CInspectValue::Kind;

// These four words are both the "change" text in the output and the values by which AddAs picks a
// counter, so a fifth word would need its own branch there.
constexpr const char* kCarried = "carried";
constexpr const char* kChanged = "changed";
constexpr const char* kDropped = "dropped";
constexpr const char* kAdded = "added";

// Option 7 of a profile with this value: the history file holds the two sides
// in the reverse order.
constexpr int64_t kProfileOptionReversed = 1;

// One compared value under the path that identifies it. The value is borrowed: it points into a
// document, a local summary or a text vector that must stay alive and unmoved while the item is in
// use.
struct FlatItem {
    std::string path;
    const Value* value;
};

// Every scalar below v, with its path: members joined by ".", array items as [i].
void Flatten(const Value& v, const std::string& prefix, std::vector<FlatItem>& out)
{
    // A scalar ends the recursion and takes the prefix as its whole path. An object {"a": {"b":
    // [5, 7]}} with an empty prefix gives "a.b[0]" for 5 and "a.b[1]" for 7. An empty object or
    // array gives no item, so in a comparison it looks the same as a missing one.
    if (v.IsScalar()) {
        out.push_back({prefix, &v});
        return;
    }
    const bool object = v.kind() == Kind::Object;
    for (size_t i = 0; i < v.Items().size(); ++i) {
        std::string path;
        if (object) {
            // The first level below an empty prefix gets no leading dot. Names() and Items() of an
            // object run in parallel, so one index serves both.
            path = prefix.empty() ? v.Names()[i] : prefix + "." + v.Names()[i];
        } else {
            path = prefix + "[" + std::to_string(i) + "]";
        }
        Flatten(v.Items()[i], path, out);
    }
}

// Counts of the changes of a whole diff.
struct Counts {
    int64_t carried = 0;
    int64_t changed = 0;
    int64_t dropped = 0;
    int64_t added = 0;
};

// Makes the output form of a value: anything present becomes text, numbers included, while an
// absent value and a null one both become null. The "change" word is what tells those two apart.
Value Shown(const Value* v)
{
    if (v == nullptr || v->IsNull()) return Value();
    return Value::Text(v->Display());
}

// A list of changes under construction.
class ChangeList {
public:
    // includeCarried false: carried items are counted, not listed.
    ChangeList(Counts& counts, bool includeCarried) : counts_(counts), includeCarried_(includeCarried) {}

    // Classified by presence and by the compared values.
    void Add(const std::string& item, const Value* oldValue, const Value* newValue)
    {
        // The presence tests come first, so CompareText is reached with two existing values.
        // Equality is judged by CompareText but the output shows Display, so the two texts need
        // not be the same.
        const char* change = oldValue == nullptr ? kAdded
                             : newValue == nullptr ? kDropped
                             : oldValue->CompareText() == newValue->CompareText() ? kCarried
                                                                                   : kChanged;
        AddAs(item, Shown(oldValue), Shown(newValue), change);
    }

    // Takes a verdict the caller has already reached, for cases where comparing the two texts
    // would give the wrong word. Add ends here too, so counting and listing happen in one place.
    void AddAs(const std::string& item, Value oldValue, Value newValue, const char* change)
    {
        const std::string kind = change;
        if (kind == kCarried) ++counts_.carried;
        else if (kind == kChanged) ++counts_.changed;
        else if (kind == kDropped) ++counts_.dropped;
        else ++counts_.added;
        // The counters are raised before this return, which keeps the summary totals the same
        // whether or not carried items are listed.
        if (kind == kCarried && !includeCarried_) return;
        Value c = Value::Object();
        c.Set("item", Value::Text(item));
        c.Set("old", std::move(oldValue));
        c.Set("new", std::move(newValue));
        c.Set("change", Value::Text(change));
        list_.Append(std::move(c));
    }

    // Items of both lists by path, in the old list's order, then the items
    // that only the new one has.
    void Compare(const std::vector<FlatItem>& oldItems, const std::vector<FlatItem>& newItems)
    {
        // emplace keeps the first index when a path occurs twice in the new list, so later
        // duplicates are not reachable through the map.
        std::map<std::string, size_t> index;
        for (size_t i = 0; i < newItems.size(); ++i) index.emplace(newItems[i].path, i);
        // Marks new items that an old one has taken. With "a" twice in the old list and once in
        // the new, the first "a" is compared and the second is reported as dropped, instead of
        // both matching the same new item.
        std::vector<bool> used(newItems.size(), false);
        for (const FlatItem& item : oldItems) {
            const auto found = index.find(item.path);
            if (found != index.end() && !used[found->second]) {
                used[found->second] = true;
                Add(item.path, item.value, newItems[found->second].value);
            } else {
                Add(item.path, item.value, nullptr);
            }
        }
        // Reports what no old item took, in the new list's order. This includes the second and
        // later items of a repeated path, which the index above does not hold.
        for (size_t i = 0; i < newItems.size(); ++i) {
            if (!used[i]) Add(newItems[i].path, nullptr, newItems[i].value);
        }
    }

    // Moves the list out, so it must be the last call on the object. The counts are already in the
    // shared counters by then.
    Value Take() { return std::move(list_); }

private:
    // Not owned: the counters must outlive the list.
    Counts& counts_;
    bool includeCarried_;
    Value list_ = Value::Array();
};

// Passes null through, so lookups can be chained over members that may be missing and tested once
// at the end, mostly by Items().
const Value* Member(const Value* v, const char* name) { return v == nullptr ? nullptr : v->Find(name); }

// A number of a member object ("partner"."systemId"), or fallback.
int64_t Nested(const Value& v, const char* outer, const char* inner, int64_t fallback = -1)
{
    // The fallback covers a missing outer object as well as the inner number, so callers see -1
    // for both unless they pass another value.
    const Value* member = v.Find(outer);
    return member != nullptr ? member->IntegerOf(inner, fallback) : fallback;
}

// Lets callers loop over a member without testing it: null or a value that is not an array gives
// an empty array and the loop body does not run.
const Value& Items(const Value* v)
{
    // Static because a reference to it is returned; a local would be gone before the caller's loop
    // starts.
    static const Value kEmpty = Value::Array();
    return v != nullptr && v->kind() == Kind::Array ? *v : kEmpty;
}

const Value* Tables(const Value& document) { return document.Find("tables"); }

// The configurations of a document that have a readable header.
std::vector<const Value*> Configurations(const Value& document)
{
    std::vector<const Value*> out;
    for (const Value& configuration : Items(Member(document.Find("profiles"), "configurations")).Items()) {
        // Header() dereferences its lookup without a test, so this check is what makes every
        // configuration in the result usable with it.
        if (configuration.Find("header") != nullptr) out.push_back(&configuration);
    }
    return out;
}

// Requires a configuration that has a "header", as those returned by Configurations() do.
const Value& Header(const Value& configuration) { return *configuration.Find("header"); }

// The old configuration that the upgrade reads for a new one: the one of the
// same connector name, else of the same number, else the file's only one.
const Value* PairConfiguration(const Value& newConfiguration, const std::vector<const Value*>& oldConfigurations)
{
    // The three rules run as separate passes so that a name match anywhere beats a number match.
    // For a new "X" with number 3 and old ones "Y" number 3 and "X" number 5, number 5 is
    // returned. The old configuration is not marked as taken, so several new ones can get the
    // same.
    const std::string name = Header(newConfiguration).TextOf("connectorName");
    const int64_t number = Header(newConfiguration).IntegerOf("configurationNumber");
    for (const Value* old : oldConfigurations) {
        // An empty name must not match, or two configurations without a connector name would pair
        // here before their numbers are looked at.
        if (!name.empty() && Header(*old).TextOf("connectorName") == name) return old;
    }
    for (const Value* old : oldConfigurations) {
        if (Header(*old).IntegerOf("configurationNumber") == number) return old;
    }
    return oldConfigurations.size() == 1 ? oldConfigurations[0] : nullptr;
}

// A profile with an "error" member is left out on both sides: it is neither paired nor listed as
// dropped.
bool Loaded(const Value& profile) { return profile.Find("error") == nullptr; }

// Names a profile in the output by its configuration number, connector name and own id, since the
// ids of a pair may differ.
Value ProfileIdentity(const Value& configuration, const Value& profile)
{
    Value v = Value::Object();
    v.Set("configuration", Value::Integer(Header(configuration).IntegerOf("configurationNumber")));
    v.Set("connector", Value::Text(Header(configuration).TextOf("connectorName")));
    v.Set("id", Value::Integer(profile.IntegerOf("id")));
    return v;
}

// Which side of the pair a file map list holds. The upgrade reads the own
// side of an old map (the configuration's connector) from list B when the map
// keeps two lists (list A otherwise) and writes it into list A of the new
// map; the partner's side is the other list. Entries are compared by side, so
// that the lists changing places is no change.
enum class MapOf { OldConfiguration, NewConfiguration };

void FileMapItems(const Value& map, MapOf which, std::vector<FlatItem>& items)
{
    // These two are compared as they stand, so a change of the flag itself is reported even when
    // both sides' entries are equal.
    for (const char* scalar : {"nextKey", "twoListFlag"}) {
        if (const Value* v = map.Find(scalar))
            items.push_back({std::string("fileMap.") + scalar, v});
    }
    // The flag counts for the old map alone; the new map has its own side in list A whatever the
    // flag says. An old map with flag 1, listA [7] and listB [9] gives fileMap.own[0] = 9 and
    // fileMap.partner[0] = 7, the same as a new map with listA [9] and listB [7].
    const bool ownInB = which == MapOf::OldConfiguration && map.IntegerOf("twoListFlag") == 1;
    const Value* own = map.Find(ownInB ? "listB" : "listA");
    const Value* partner = map.Find(ownInB ? "listA" : "listB");
    if (own != nullptr)
        Flatten(*own, "fileMap.own", items);
    if (partner != nullptr)
        Flatten(*partner, "fileMap.partner", items);
}

// The profile's fields without its id (ids of paired profiles may differ)
// and without the words that only explain a value; slots by their number;
// the file map by side.
std::vector<FlatItem> ProfileItems(const Value& profile, MapOf which)
{
    std::vector<FlatItem> items;
    // Walks the members by name so that a field without special handling below is still compared.
    // An empty profile gives no items, which makes everything on the other side added or dropped.
    for (size_t i = 0; i < profile.Names().size(); ++i) {
        const std::string& name = profile.Names()[i];
        const Value& member = profile.Items()[i];
        if (name == "id") continue;
        if (name == "slots") {
            for (const Value& slot : member.Items()) {
                // The path uses the slot's own number and not its place in the array: slot 12
                // standing first becomes "slots[12].code". A slot that moves within the array is
                // therefore no change.
                const std::string path = "slots[" + std::to_string(slot.IntegerOf("slot")) + "]";
                for (const char* part : {"code", "data"}) {
                    if (const Value* v = slot.Find(part)) items.push_back({path + "." + part, v});
                }
            }
            continue;
        }
        if (name == "fileMap") {
            FileMapItems(member, which, items);
            continue;
        }
        if (name == "dateRange") {
            for (size_t k = 0; k < member.Names().size(); ++k) {
                // Leaves out the explaining word "meaning", which would otherwise add a second
                // change beside the value it describes. Members are taken as they are, without
                // going deeper.
                if (member.Names()[k] != "meaning") items.push_back({name + "." + member.Names()[k], &member.Items()[k]});
            }
            continue;
        }
        Flatten(member, name, items);
    }
    return items;
}

// ---- filters ----

const Value* FilterOfRecord(const Value& document, int64_t record)
{
    for (const Value& filter : Items(Member(document.Find("filters"), "filters")).Items()) {
        // The fallback of -1 keeps a filter without a record number from matching, as the caller
        // has already turned negative records away.
        if (filter.IntegerOf("record", -1) == record) return &filter;
    }
    return nullptr;
}

// The compared parts of a profile's filter: its name, kind and the text of
// each condition. A slot naming a record that is not there is shown so.
Value FilterSummary(const Value& document, const Value& profile)
{
    const int64_t record = profile.IntegerOf("filterSlot", -1);
    Value v = Value::Object();
    // A negative or missing slot means no filter. The empty object flattens to nothing, so gaining
    // or losing a filter shows each of its parts as added or dropped.
    if (record < 0) return v;
    const Value* filter = FilterOfRecord(document, record);
    if (filter == nullptr || filter->Find("error") != nullptr) {
        // The note takes the place of the filter's parts under the path "record", for example "4
        // (not found)". If the other side has a readable filter, its parts then appear as added or
        // dropped beside it.
        v.Set("record", Value::Text(std::to_string(record) + (filter == nullptr ? " (not found)" : " (unreadable)")));
        return v;
    }
    // Both members are dereferenced directly: a filter without "error" must have a name and an
    // itemKind.
    v.Set("name", *filter->Find("name"));
    v.Set("itemKind", *filter->Find("itemKind"));
    if (const Value* groups = filter->Find("groups")) {
        // Set returns a reference to the stored array, which is filled in place. The second
        // condition of the first group later gets the path "groups[0][1]".
        Value& out = v.Set("groups", Value::Array());
        for (const Value& group : groups->Items()) {
            Value g = Value::Array();
            for (const Value& condition : Items(group.Find("conditions")).Items()) {
                g.Append(Value::Text(condition.TextOf("text")));
            }
            out.Append(std::move(g));
        }
    } else {
        // A filter without groups keeps one flat list. Conditions are matched by position, so
        // inserting one at the front makes the following ones differ from their old counterparts.
        Value& out = v.Set("conditions", Value::Array());
        for (const Value& condition : Items(filter->Find("conditions")).Items()) {
            out.Append(Value::Text(condition.TextOf("text")));
        }
    }
    return v;
}

// ---- field maps ----

// Own field name -> mapped partner field names, over every map between the
// two tables for the data type.
Value FieldMapSummary(const Value& document, int64_t own, int64_t partner, int64_t dataType)
{
    // The map collects the targets of each own field; as it sorts its keys, the order in which
    // fields first appear is kept separately for the output.
    std::map<std::string, std::vector<std::string>> mapped;
    std::vector<std::string> order;
    const Value* tables = Tables(document);
    for (const Value& map : Items(Member(tables, "maps")).Items()) {
        // Missing data type ids read as -1 and so do not match a real data type.
        if (map.Find("error") != nullptr || map.IntegerOf("dataTypeId", -1) != dataType) continue;
        const int64_t a = map.Find("sideA") ? map.Find("sideA")->IntegerOf("tableId") : -1;
        const int64_t b = map.Find("sideB") ? map.Find("sideB")->IntegerOf("tableId") : -1;
        // The two tables may stand on either side of a stored map, so both arrangements are
        // accepted.
        if (!((a == own && b == partner) || (a == partner && b == own))) continue;
        // The direction of the stored map is that of its source field list.
        const Value* source = tables != nullptr ? FindFieldList(*tables, map.IntegerOf("sourceList", -1)) : nullptr;
        // Tells whether the own table is the source. With own table 10, partner 20 and a source
        // list that belongs to table 20, forward is false and the own name is read from
        // destinationField. Without a source list, side A is taken as the source.
        const bool forward = source != nullptr ? source->IntegerOf("tableId") == own : a == own;
        for (const Value& pair : Items(map.Find("pairs")).Items()) {
            const std::string ownField = pair.TextOf(forward ? "sourceField" : "destinationField");
            const std::string partnerField = pair.TextOf(forward ? "destinationField" : "sourceField");
            // Must be tested before mapped[ownField] below, which creates the entry; after that
            // the field would never get into the order list.
            if (mapped.find(ownField) == mapped.end()) order.push_back(ownField);
            std::vector<std::string>& targets = mapped[ownField];
            // The same pair of fields can occur in several maps between the tables and is kept
            // once.
            if (std::find(targets.begin(), targets.end(), partnerField) == targets.end()) {
                targets.push_back(partnerField);
            }
        }
    }
    Value v = Value::Object();
    for (const std::string& field : order) {
        std::string joined;
        // A field mapped to "A" and then "B" becomes "A, B". The joined text is what gets
        // compared, so the same targets in another order count as a change.
        for (const std::string& target : mapped[field]) joined += (joined.empty() ? "" : ", ") + target;
        v.Set(field, Value::Text(joined));
    }
    return v;
}

// ---- history ----

std::string DataTypeName(const Value& document, int64_t system, int64_t dataType)
{
    // Missing tables, an unknown system and an unknown data type all give an empty name, which
    // OldHistory and its callers have to expect.
    const Value* tables = Tables(document);
    const Value* record = tables != nullptr ? FindSystem(*tables, system) : nullptr;
    const Value* type = record != nullptr ? FindDataType(*record, dataType) : nullptr;
    return type != nullptr ? type->TextOf("name") : std::string();
}

std::string SystemName(const Value& document, int64_t system)
{
    const Value* tables = Tables(document);
    const Value* record = tables != nullptr ? FindSystem(*tables, system) : nullptr;
    return record != nullptr ? record->TextOf("name") : std::string();
}

const Value* IniSection(const Value* file, const std::string& name)
{
    for (const Value& section : Items(Member(file, "sections")).Items()) {
        if (section.TextOf("name") == name) return &section;
    }
    return nullptr;
}

const Value* HistoryFile(const Value& document, const std::string& name)
{
    for (const Value& file : Items(Member(document.Find("history"), "files")).Items()) {
        if (file.TextOf("name") == name) return &file;
    }
    return nullptr;
}

// A missing file still gives text and not null, so a history entry whose file is gone counts as
// present and the text says so.
std::string HistoryFileText(const Value& document, const std::string& name)
{
    const Value* file = HistoryFile(document, name);
    return file != nullptr ? name + " (" + std::to_string(file->IntegerOf("size")) + " bytes)"
                           : name + " (file missing)";
}

// The old history file of a pair: the first line of cvlink.ini's section
// "Synchronization" that names both sides gives its number.
Value OldHistory(const Value& document, const std::string& own, const std::string& partner)
{
    // Callers pass "system.datatype"; when neither name is known only "." is left. Such a side
    // would be found in almost any line below, so no search is made.
    if (own.size() <= 1 || partner.size() <= 1) return Value();
    const Value* links = Member(document.Find("history"), "links");
    for (const Value& entry : Items(Member(IniSection(links, "Synchronization"), "entries")).Items()) {
        // The entry was split into key and value; the line is put together again because the two
        // names are searched for in the whole of it.
        std::string line = entry.TextOf("key");
        const Value* value = entry.Find("value");
        if (value != nullptr && !value->IsNull()) line += "=" + value->CompareText();
        // Looks for both names anywhere in the line, so their order does not matter.
        if (line.find(own) == std::string::npos || line.find(partner) == std::string::npos) continue;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        // A matching line without a leading number names no file, and the search goes on with the
        // next line.
        if (digits == 0) continue;
        // The digits are used as text, so leading zeros stay: a line starting with "0012" leads to
        // "0012.ish".
        return Value::Text(HistoryFileText(document, line.substr(0, digits) + ".ish"));
    }
    return Value();
}

// The new history file of a pair: its entry in cvlink.upg's section "Upgrade".
Value NewHistory(const Value& document, const std::string& key)
{
    const Value* list = Member(document.Find("history"), "upgradeList");
    for (const Value& entry : Items(Member(IniSection(list, "Upgrade"), "entries")).Items()) {
        // Here the whole key must be equal, so the caller has to put the two sides in the right
        // order.
        if (entry.TextOf("key") == key) {
            return Value::Text(HistoryFileText(document, entry.TextOf("value") + ".ush"));
        }
    }
    return Value();
}

// ---- settings storages ----

// The storages of a connector system, keyed by what they hold.
std::vector<std::pair<std::string, const Value*>> StoragesOf(const Value& document, int64_t system)
{
    std::vector<std::pair<std::string, const Value*>> out;
    std::map<std::string, int> seen;
    for (const Value& storage : Items(document.Find("storages")).Items()) {
        const Value* who = storage.Find("connector");
        // Storages without a connector, or of another system, are skipped; Build lists those that
        // no pair takes up as unpaired.
        if (who == nullptr || who->IntegerOf("systemNumber", -1) != system) continue;
        const std::string kind = storage.TextOf("kind");
        // Any kind other than the two named ones falls under "user area".
        std::string key = kind == "folderArea" ? "folder " + std::to_string(storage.IntegerOf("folder"))
                          : kind == "compatibilityStore" ? std::string("compatibility store")
                                                         : std::string("user area");
        // Numbers repeated keys to keep them unique within a system: a second "folder 3" becomes
        // "folder 3 #2". Build looks storages up by this key, so the second one on the old side
        // meets the second one on the new side.
        const int n = ++seen[key];
        if (n > 1) key += " #" + std::to_string(n);
        out.emplace_back(key, &storage);
    }
    return out;
}

// Lists the entries of anything made of sections, under "section/key". It serves settings
// storages, AppConfig.ini and the INI files of connector directories; null gives an empty list.
std::vector<FlatItem> StorageItems(const Value* storage)
{
    std::vector<FlatItem> items;
    for (const Value& section : Items(Member(storage, "sections")).Items()) {
        const Value* entries = section.Find("values");
        // Sections hold their entries under one of two names; "values" is preferred.
        if (entries == nullptr) entries = section.Find("entries");
        for (const Value& entry : Items(entries).Items()) {
            // Stands in for an entry without a value. A null pointer would mean that the item is
            // absent and the entry would be reported as added or dropped; static storage keeps the
            // pointer valid after the return.
            static const Value kNull;
            const Value* value = entry.Find("value");
            items.push_back({section.TextOf("name") + "/" + entry.TextOf("key"), value != nullptr ? value : &kNull});
        }
    }
    return items;
}

Value StorageFile(const Value* storage) { return storage == nullptr ? Value() : Value::Text(storage->TextOf("file")); }

Value SystemIdentity(const Value& document, int64_t system)
{
    Value v = Value::Object();
    v.Set("systemId", Value::Integer(system));
    const Value* tables = Tables(document);
    const Value* record = tables != nullptr ? FindSystem(*tables, system) : nullptr;
    v.Set("name", record != nullptr ? Value::Text(record->TextOf("name")) : Value());
    // The identifier is set when the system is found, from firstId or, if that is empty, from
    // secondId. An unknown system keeps its number and a null name.
    if (record != nullptr) {
        const std::string first = record->TextOf("firstId");
        v.Set("identifier", Value::Text(first.empty() ? record->TextOf("secondId") : first));
    }
    return v;
}

// ---- runtime settings and AppConfig.ini ----

std::vector<FlatItem> RuntimeItems(const Value* settings)
{
    // The leading words keep the three number ranges apart: global 5, string 5 and key 5 of
    // section 2 become "global 5", "string 5" and "section 2/5".
    std::vector<FlatItem> items;
    for (const Value& g : Items(Member(settings, "globals")).Items()) {
        items.push_back({"global " + std::to_string(g.IntegerOf("key")), g.Find("value")});
    }
    for (const Value& s : Items(Member(settings, "sections")).Items()) {
        for (const Value& v : Items(s.Find("values")).Items()) {
            items.push_back({"section " + std::to_string(s.IntegerOf("number")) + "/" +
                                 std::to_string(v.IntegerOf("key")),
                             v.Find("value")});
        }
    }
    for (const Value& s : Items(Member(settings, "strings")).Items()) {
        items.push_back({"string " + std::to_string(s.IntegerOf("key")), s.Find("text")});
    }
    return items;
}

// ---- connector directories ----

// The directory the upgrade writes for an old connector directory: the SyncML
// connector's gets a new name, the Windows Mobile connector's keeps its own.
constexpr const char* kConnectorDirectoryPairs[][2] = {
    {"SyncML Connector", "SyncML Device Connector"},
    {"Windows Mobile Connector", "Windows Mobile Connector"},
};

const Value* ConnectorDirectory(const Value& document, const char* name)
{
    for (const Value& directory : Items(document.Find("connectorDirectories")).Items()) {
        if (directory.TextOf("name") == name)
            return &directory;
    }
    return nullptr;
}

// The compared items of a connector directory: each entry of its INI files
// ("Settings.cfg: General/Password"), each other file by its size and digest
// ("SyncDevInf.ipr"). texts holds the values made here.
std::vector<FlatItem> ConnectorDirectoryItems(const Value* directory, std::vector<Value>& texts)
{
    std::vector<FlatItem> items;
    const Value& files = Items(Member(directory, "files"));
    // The items point into texts, so it must not reallocate while it grows. Each file adds at most
    // one text, which makes the number of files enough room.
    texts.reserve(files.size());
    for (const Value& file : files.Items()) {
        const std::string name = file.TextOf("name");
        // A file with parsed sections is compared entry by entry, so one edited setting shows as
        // one change and not as a different file.
        if (file.Find("sections") != nullptr) {
            for (const FlatItem& entry : StorageItems(&file))
                items.push_back({name + ": " + entry.path, entry.value});
            continue;
        }
        // The link test comes first. Two links of the same name give the same text and are
        // therefore carried; other files are equal when size and digest agree.
        std::string text = file.Find("link") != nullptr ? std::string("a link")
                           : file.Find("digest") != nullptr
                               ? std::to_string(file.IntegerOf("size")) + " bytes, digest " + file.TextOf("digest")
                               : "unreadable";
        texts.push_back(Value::Text(text));
        items.push_back({name, &texts.back()});
    }
    return items;
}

Value DirectoryPath(const Value* directory)
{
    return directory == nullptr ? Value() : Value::Text(directory->TextOf("directory"));
}

// Copies a document's problems and marks each with its side, so that both lists can be merged in
// the result.
Value Problems(const Value& document, const char* side)
{
    Value out = Value::Array();
    for (const Value& problem : Items(document.Find("problems")).Items()) {
        Value p = Value::Object();
        p.Set("side", Value::Text(side));
        p.Set("file", Value::Text(problem.TextOf("file")));
        p.Set("message", Value::Text(problem.TextOf("message")));
        out.Append(std::move(p));
    }
    return out;
}

} // namespace

CConfigurationDiff::CConfigurationDiff(const CInspectValue& oldDocument, const CInspectValue& newDocument)
    : old_(oldDocument), new_(newDocument)
{
}

// Works from the new side: each loaded new profile gets an entry, with or without an old partner,
// and old profiles that none of them took are listed afterwards. With includeCarried false the
// carried items are missing from the lists but still counted in the summary.
CInspectValue CConfigurationDiff::Build(bool includeCarried)
{
    Counts counts;
    Value profiles = Value::Array();
    Value dropped = Value::Array();
    // Connector pairs (old system, new system), in the order the profiles name them.
    std::vector<std::pair<int64_t, int64_t>> connectorPairs;
    // The set rejects repeated pairs while the vector keeps the order of first appearance.
    // Profiles of one configuration share their own system, so without this its storages would be
    // compared and counted once per profile.
    std::set<std::pair<int64_t, int64_t>> seenPairs;
    const auto addConnectorPair = [&](int64_t oldSystem, int64_t newSystem) {
        if (seenPairs.insert({oldSystem, newSystem}).second) connectorPairs.emplace_back(oldSystem, newSystem);
    };
    // Holds addresses of profiles inside the old document, which is not modified here, so they
    // stay valid as identities.
    std::set<const Value*> pairedOld;

    const std::vector<const Value*> oldConfigurations = Configurations(old_);
    for (const Value* newConfiguration : Configurations(new_)) {
        const Value* oldConfiguration = PairConfiguration(*newConfiguration, oldConfigurations);
        for (const Value& newProfile : Items(newConfiguration->Find("profiles")).Items()) {
            if (!Loaded(newProfile)) continue;
            const int64_t dataType = newProfile.IntegerOf("dataType");
            const Value* oldProfile = nullptr;
            if (oldConfiguration != nullptr) {
                for (const Value& candidate : Items(oldConfiguration->Find("profiles")).Items()) {
                    // The data type is what pairs profiles within two paired configurations; the
                    // first loaded match is taken. It is not reserved, so two new profiles of one
                    // data type are both compared with it.
                    if (Loaded(candidate) && candidate.IntegerOf("dataType") == dataType) {
                        oldProfile = &candidate;
                        break;
                    }
                }
            }
            Value pair = Value::Object();
            pair.Set("new", ProfileIdentity(*newConfiguration, newProfile));
            pair.Set("old", oldProfile != nullptr ? ProfileIdentity(*oldConfiguration, *oldProfile) : Value());
            pair.Set("dataType", Value::Integer(dataType));
            // With this empty object in place of an old profile, the comparison below needs no
            // special case and reports all new fields as added.
            static const Value kNoProfile = Value::Object();
            const Value& oldSide = oldProfile != nullptr ? *oldProfile : kNoProfile;

            ChangeList fields(counts, includeCarried);
            fields.Compare(ProfileItems(oldSide, MapOf::OldConfiguration),
                           ProfileItems(newProfile, MapOf::NewConfiguration));
            pair.Set("changes", fields.Take());

            // The summaries are kept in named values because the flat items made from them below
            // point into them.
            const Value oldFilter = oldProfile != nullptr ? FilterSummary(old_, *oldProfile) : Value::Object();
            const Value newFilter = FilterSummary(new_, newProfile);
            std::vector<FlatItem> oldItems, newItems;
            Flatten(oldFilter, std::string(), oldItems);
            Flatten(newFilter, std::string(), newItems);
            ChangeList filter(counts, includeCarried);
            filter.Compare(oldItems, newItems);
            pair.Set("filter", filter.Take());

            // The configuration number serves as the own side's system and table id in the lookups
            // below; the partner's id comes from the profile itself.
            const int64_t newOwn = Header(*newConfiguration).IntegerOf("configurationNumber");
            const int64_t newPartner = Nested(newProfile, "partner", "systemId");
            int64_t oldOwn = -1, oldPartner = -1, oldDataType = -1;
            if (oldProfile != nullptr) {
                oldOwn = Header(*oldConfiguration).IntegerOf("configurationNumber");
                oldPartner = Nested(*oldProfile, "partner", "systemId");
                oldDataType = oldProfile->IntegerOf("dataType");
                pairedOld.insert(oldProfile);
                // Both systems of a profile are recorded, own side first. This happens for paired
                // profiles alone, so the connectors of a purely new profile do not get their
                // storages compared here.
                addConnectorPair(oldOwn, newOwn);
                addConnectorPair(oldPartner, newPartner);
            }
            const Value oldMap = oldProfile != nullptr ? FieldMapSummary(old_, oldOwn, oldPartner, oldDataType)
                                                       : Value::Object();
            const Value newMap = FieldMapSummary(new_, newOwn, newPartner, dataType);
            // The vectors still hold the filter items; left in, those would be compared a second
            // time as field mappings.
            oldItems.clear();
            newItems.clear();
            Flatten(oldMap, std::string(), oldItems);
            Flatten(newMap, std::string(), newItems);
            ChangeList fieldMap(counts, includeCarried);
            fieldMap.Compare(oldItems, newItems);
            pair.Set("fieldMap", fieldMap.Take());

            // History: the old pair's file by cvlink.ini, the new one by cvlink.upg.
            Value oldHistory;
            if (oldProfile != nullptr) {
                oldHistory = OldHistory(old_, SystemName(old_, oldOwn) + "." + DataTypeName(old_, oldOwn, oldDataType),
                                        SystemName(old_, oldPartner) + "." +
                                            DataTypeName(old_, oldPartner, oldDataType));
            }
            const std::string ownSide = SystemName(new_, newOwn) + "." + DataTypeName(new_, newOwn, dataType);
            const std::string partnerSide =
                SystemName(new_, newPartner) + "." + DataTypeName(new_, newPartner, dataType);
            // A missing option reads as -1 and means the normal order.
            const bool reversed = Nested(newProfile, "options", "option7") == kProfileOptionReversed;
            const Value newHistory =
                NewHistory(new_, reversed ? partnerSide + "-" + ownSide : ownSide + "-" + partnerSide);
            ChangeList history(counts, includeCarried);
            // With no history on either side nothing is listed or counted.
            if (!oldHistory.IsNull() || !newHistory.IsNull()) {
                // History present on both sides counts as carried whatever the texts say. File
                // names differ by their extension (.ish and .ush), so Add would call every such
                // pair changed.
                const char* change = oldHistory.IsNull() ? kAdded : newHistory.IsNull() ? kDropped : kCarried;
                history.AddAs("history", oldHistory, newHistory, change);
            }
            pair.Set("history", history.Take());
            profiles.Append(std::move(pair));
        }
    }
    for (const Value* oldConfiguration : oldConfigurations) {
        for (const Value& oldProfile : Items(oldConfiguration->Find("profiles")).Items()) {
            // Must run after the loop above has filled pairedOld. The test is by address, as ids
            // need not be unique across configurations.
            if (!Loaded(oldProfile) || pairedOld.count(&oldProfile) != 0) continue;
            Value d = ProfileIdentity(*oldConfiguration, oldProfile);
            d.Set("dataType", Value::Integer(oldProfile.IntegerOf("dataType")));
            const Value* partner = oldProfile.Find("partner");
            d.Set("partner", Value::Text(partner != nullptr ? partner->TextOf("name") : std::string()));
            dropped.Append(std::move(d));
            // A profile without a successor counts as one dropped item; its fields, filter and
            // field map are not counted one by one.
            ++counts.dropped;
        }
    }

    // Connectors: the settings storages of every paired connector system.
    Value connectors = Value::Array();
    std::set<const Value*> pairedStorages;
    for (const auto& systems : connectorPairs) {
        Value c = Value::Object();
        c.Set("old", SystemIdentity(old_, systems.first));
        c.Set("new", SystemIdentity(new_, systems.second));
        const auto oldStorages = StoragesOf(old_, systems.first);
        const auto newStorages = StoragesOf(new_, systems.second);
        // Refers to the array stored in c, so it has to be filled before c is moved away at the
        // end of the loop body.
        Value& list = c.Set("storages", Value::Array());
        // Collects the keys of both sides, the old ones in their order and then those that only
        // the new side has.
        std::vector<std::string> keys;
        for (const auto& s : oldStorages) keys.push_back(s.first);
        for (const auto& s : newStorages) {
            if (std::find(keys.begin(), keys.end(), s.first) == keys.end()) keys.push_back(s.first);
        }
        for (const std::string& key : keys) {
            const Value* oldStorage = nullptr;
            const Value* newStorage = nullptr;
            for (const auto& s : oldStorages) {
                if (s.first == key) oldStorage = s.second;
            }
            for (const auto& s : newStorages) {
                if (s.first == key) newStorage = s.second;
            }
            // A side without this storage puts a null pointer into the set, which matches nothing
            // later because the lookups there use addresses of existing storages.
            pairedStorages.insert(oldStorage);
            pairedStorages.insert(newStorage);
            Value s = Value::Object();
            s.Set("kind", Value::Text(key));
            s.Set("old", StorageFile(oldStorage));
            s.Set("new", StorageFile(newStorage));
            ChangeList changes(counts, includeCarried);
            // A missing storage gives an empty list, so all entries of the other side are reported
            // as added or dropped.
            changes.Compare(StorageItems(oldStorage), StorageItems(newStorage));
            s.Set("changes", changes.Take());
            list.Append(std::move(s));
        }
        connectors.Append(std::move(c));
    }
    Value unpaired = Value::Object();
    // Lists by file name the storages that no connector pair touched; this relies on the loop
    // above having run to its end. Their entries are not compared or counted.
    for (const auto& side : {std::make_pair("old", &old_), std::make_pair("new", &new_)}) {
        Value& files = unpaired.Set(side.first, Value::Array());
        for (const Value& storage : Items(side.second->Find("storages")).Items()) {
            if (pairedStorages.count(&storage) == 0) files.Append(Value::Text(storage.TextOf("file")));
        }
    }

    Value connectorDirectories = Value::Array();
    for (const auto& names : kConnectorDirectoryPairs) {
        // The first name of a row belongs to the old document and the second to the new one, which
        // is how a renamed directory still finds its counterpart.
        const Value* oldDirectory = ConnectorDirectory(old_, names[0]);
        const Value* newDirectory = ConnectorDirectory(new_, names[1]);
        if (oldDirectory == nullptr && newDirectory == nullptr)
            continue;
        // Own the texts that the items point to, so they are declared outside the call and live
        // through the comparison.
        std::vector<Value> oldTexts, newTexts;
        ChangeList changes(counts, includeCarried);
        changes.Compare(ConnectorDirectoryItems(oldDirectory, oldTexts),
                        ConnectorDirectoryItems(newDirectory, newTexts));
        Value d = Value::Object();
        d.Set("old", DirectoryPath(oldDirectory));
        d.Set("new", DirectoryPath(newDirectory));
        d.Set("changes", changes.Take());
        connectorDirectories.Append(std::move(d));
    }

    // Runtime settings and AppConfig.ini belong to the whole document and are compared once,
    // outside of any profile or connector pair.
    ChangeList runtime(counts, includeCarried);
    runtime.Compare(RuntimeItems(old_.Find("runtimeSettings")), RuntimeItems(new_.Find("runtimeSettings")));
    ChangeList appConfig(counts, includeCarried);
    appConfig.Compare(StorageItems(old_.Find("appConfig")), StorageItems(new_.Find("appConfig")));

    Value diff = Value::Object();
    diff.Set("tool", Value::Text("cvinspect"));
    diff.Set("formatVersion", Value::Integer(1));
    diff.Set("kind", Value::Text("diff"));
    diff.Set("brief", Value::Boolean(!includeCarried));
    // A document without a location gives null here.
    diff.Set("old", old_.Find("location") != nullptr ? *old_.Find("location") : Value());
    diff.Set("new", new_.Find("location") != nullptr ? *new_.Find("location") : Value());
    // All comparisons have to be finished at this point: changes counted later would be missing
    // from the totals.
    Value& summary = diff.Set("summary", Value::Object());
    summary.Set("carried", Value::Integer(counts.carried));
    summary.Set("changed", Value::Integer(counts.changed));
    summary.Set("dropped", Value::Integer(counts.dropped));
    summary.Set("added", Value::Integer(counts.added));
    diff.Set("profiles", std::move(profiles));
    diff.Set("droppedProfiles", std::move(dropped));
    diff.Set("connectors", std::move(connectors));
    diff.Set("unpairedStorages", std::move(unpaired));
    diff.Set("runtimeSettings", runtime.Take());
    diff.Set("appConfig", appConfig.Take());
    diff.Set("connectorDirectories", std::move(connectorDirectories));
    Value problems = Problems(old_, "old");
    // Kept in a variable so that it lives through the loop below, which appends the new document's
    // problems after the old one's.
    const Value newProblems = Problems(new_, "new");
    for (const Value& p : newProblems.Items()) problems.Append(p);
    diff.Set("problems", std::move(problems));
    return diff;
}

} // namespace inspect
} // namespace cu
