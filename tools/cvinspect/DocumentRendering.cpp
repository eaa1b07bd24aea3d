/*
 * Turns a finished CInspectValue tree into output in three ways: JSON, indented text, and the
 * table layout of a diff document. The indented text is a mutual recursion: RenderText hands the
 * top-level members to AppendEntry, which writes a scalar or short container on one line and
 * otherwise goes one level deeper through AppendText. RenderDiffText instead looks members up by
 * name and lays out the lists of changes with AppendChanges. Secrets are masked in ToJson and
 * ReadableScalar, so code that adds output of values should go through one of these two and not
 * through TextValue.
 */
#include "tools/cvinspect/DocumentRendering.h"

#include "configurationupgrade/support/TextConversion.h"

#include <algorithm>
#include <map>
#include <cstdio>

namespace cu {
namespace inspect {

namespace {

using Kind = CInspectValue::Kind;

// The longest inline rendering of a small object or array.
constexpr size_t kInlineWidth = 120;

// The role of the profile fields that the upgrade reads by their stored
// names, for a member name ("option10") or the last part of a path
// ("options.option10").
const char* RoleOf(const std::string& nameOrPath)
{
    // Matched by the whole name, so "option1" does not pick up the role of "option10".
    static const struct {
        const char* name;
        const char* role;
    } kRoles[] = {
        {"option7", "history sides reversed when 1"},
        {"option10", "history"},
    };
    // A name without a dot is looked up as it is; "options.option10" is cut to "option10".
    const size_t dot = nameOrPath.find_last_of('.');
    const std::string name = dot == std::string::npos ? nameOrPath : nameOrPath.substr(dot + 1);
    for (const auto& known : kRoles) {
        if (name == known.name) return known.role;
    }
    return nullptr;
}

// A stored name with its role, "option10 (history)".
std::string WithRole(const std::string& nameOrPath)
{
    // Escaping comes last and covers the name: a control character in it would otherwise break the
    // line layout.
    const char* role = RoleOf(nameOrPath);
    return EscapeLineText(role != nullptr ? nameOrPath + " (" + role + ")" : nameOrPath);
}

void AppendIndent(std::string& out, size_t level) { out.append(level * 2, ' '); }

// Also true for an empty container, which InlineContainer therefore handles by itself.
bool AllScalars(const CInspectValue& value)
{
    for (const CInspectValue& item : value.Items()) {
        if (!item.IsScalar()) {
            return false;
        }
    }
    return true;
}

// "{a: 1, b: x}" or "[1, 2]" for a container of scalars; empty when it does
// not fit on a line.
std::string InlineContainer(const CInspectValue& value)
{
    const bool object = value.kind() == Kind::Object;
    if (!AllScalars(value)) {
        return std::string();
    }
    // An empty container needs a visible text here, because an empty result tells AppendEntry that
    // the value does not fit on a line.
    if (value.Items().empty()) {
        return object ? "{}" : "(none)";
    }
    std::string out = object ? "{" : "[";
    for (size_t i = 0; i < value.Items().size(); ++i) {
        if (i != 0) out += ", ";
        if (object) {
            out += WithRole(value.Names()[i]);
            out += ": ";
        }
        out += ReadableScalar(value.Items()[i]);
        // Checked after each item, so a large container is given up early. The size is in bytes,
        // and the closing bracket is not counted: the longest result has 121 bytes.
        if (out.size() > kInlineWidth) {
            return std::string();
        }
    }
    out += object ? '}' : ']';
    return out;
}

// Declared ahead because AppendEntry and AppendText call each other.
void AppendText(std::string& out, const CInspectValue& value, size_t level);

// One member or item: "prefix" is "name: " or "- ".
void AppendEntry(std::string& out, const std::string& prefix, const CInspectValue& value, size_t level)
{
    AppendIndent(out, level);
    out += prefix;
    if (value.IsScalar()) {
        out += ReadableScalar(value);
        out += '\n';
        return;
    }
    const std::string inlined = InlineContainer(value);
    if (!inlined.empty()) {
        out += inlined;
        out += '\n';
        return;
    }
    // A member's prefix ends with ": ", so it cannot be taken for that of an item.
    if (prefix == "- ") {
        // An item's first line continues after the dash, aligned with the
        // lines that follow it.
        std::string nested;
        AppendText(nested, value, level + 1);
        // Skips the indent of the first nested line, since the dash already fills that space: at
        // level 1 the two blanks and "- " take the same four columns as the indent of level 2. The
        // nested text is long enough for the skip because empty containers were written inline
        // above.
        out.append(nested, (level + 1) * 2, std::string::npos);
        return;
    }
    // Trailing blank of "name: " is dropped before the nested lines.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    AppendText(out, value, level + 1);
}

// Names()[i] belongs to Items()[i] in an object. An array has no names, so the kind must be tested
// before a name is read.
void AppendText(std::string& out, const CInspectValue& value, size_t level)
{
    const bool object = value.kind() == Kind::Object;
    for (size_t i = 0; i < value.Items().size(); ++i) {
        AppendEntry(out, object ? WithRole(value.Names()[i]) + ": " : std::string("- "), value.Items()[i], level);
    }
}

} // namespace

// Null is shown as "-" and an empty text as a pair of quotes, so that the two stay
// distinguishable. A secret goes to Display, which masks it, before the test for an empty text; an
// empty secret therefore looks like any other.
std::string ReadableScalar(const CInspectValue& value)
{
    if (value.kind() != Kind::Text || value.IsSecret()) {
        return value.kind() == Kind::Null ? std::string("-") : value.Display();
    }
    const std::string& text = value.TextValue();
    if (text.empty()) {
        return "\"\"";
    }
    return EscapeLineText(text);
}

// Recursive copy of the tree. The hex flag has no effect here, as the number itself is stored.
nlohmann::ordered_json ToJson(const CInspectValue& value)
{
    switch (value.kind()) {
    case Kind::Boolean: return value.BooleanValue();
    case Kind::Integer: return value.IntegerValue();
    case Kind::Text: return value.IsSecret() ? std::string(kMaskedText) : value.TextValue();
    case Kind::Array: {
        // Made as an array explicitly: a default-built JSON value is null, and an empty list would
        // then be written as null instead of [].
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const CInspectValue& item : value.Items()) array.push_back(ToJson(item));
        return array;
    }
    case Kind::Object: {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        // A name that occurs twice keeps its first position and gets the later value, whereas the
        // readable text shows both members.
        for (size_t i = 0; i < value.Items().size(); ++i) object[value.Names()[i]] = ToJson(value.Items()[i]);
        return object;
    }
    default: return nullptr;
    }
}

std::string RenderJson(const CInspectValue& document)
{
    // Texts are UTF-8 (DisplayText); a stray invalid byte is replaced rather
    // than ending the output.
    return ToJson(document).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string RenderText(const CInspectValue& document)
{
    std::string out;
    // A root that is an array is written as "- " lines. A scalar root has no items and gives an
    // empty text.
    if (document.kind() != Kind::Object) {
        AppendText(out, document, 0);
        return out;
    }
    for (size_t i = 0; i < document.Items().size(); ++i) {
        // Scalars of the top level stay together; every other member starts
        // a paragraph.
        if (i != 0 && !document.Items()[i].IsScalar()) out += '\n';
        AppendEntry(out, document.Names()[i] + ": ", document.Items()[i], 0);
    }
    return out;
}

} // namespace inspect
} // namespace cu

namespace cu {
namespace inspect {

namespace {

// Columns of a change table are cut to this width (values longer than it
// push the next column to the right instead of being cut).
constexpr size_t kColumnMax = 40;

// Lets callers loop over a member that may be missing or of another kind. The empty array is
// static because a reference to it is returned.
const CInspectValue& ItemsOf(const CInspectValue* v)
{
    static const CInspectValue kEmpty = CInspectValue::Array();
    return v != nullptr && v->kind() == Kind::Array ? *v : kEmpty;
}

// Characters of UTF-8 text (continuation bytes not counted).
size_t Width(const std::string& text)
{
    // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 isolates. A two-byte
    // character such as C3 A9 thus counts as one column.
    size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Fills up to width plus a gap of two blanks. With width 10, a text of 4 characters gets 8 blanks;
// one of 12 characters still gets 2, so neighbouring columns do not run together.
void Pad(std::string& out, const std::string& text, size_t width)
{
    out += text;
    const size_t w = Width(text);
    out.append(w < width ? width - w + 2 : 2, ' ');
}

// Any word other than the three tested gets "+", not just "added".
const char* Marker(const std::string& change)
{
    if (change == "carried") return "=";
    if (change == "changed") return "~";
    if (change == "dropped") return "-";
    return "+";
}

// At least this many values added with one and the same value are shown as
// one line ("56 runtime settings values added, all 0") unless detail is asked.
constexpr size_t kGroupedAdditions = 8;

bool IsAddition(const CInspectValue& change) { return change.TextOf("change") == "added"; }

// Additions are grouped by this rendered text, not by the stored value: a missing "new" counts as
// "-", and added secrets share the mask.
std::string NewText(const CInspectValue& change)
{
    const CInspectValue* now = change.Find("new");
    return now != nullptr ? ReadableScalar(*now) : "-";
}

// The one value that kGroupedAdditions or more additions share, so that they
// are grouped; false when there is no such value.
bool GroupedAddition(const CInspectValue& list, std::string& value, size_t& count)
{
    // Counts the additions per rendered value, then takes the most frequent one. With 10 additions
    // of "0" and 12 of "1", "1" is grouped and the ten others stay as rows. On a tie the value
    // that sorts first wins, since a later one must have a higher count. The caller must pass
    // count as 0, because it is both the starting maximum and the basis of the answer.
    std::map<std::string, size_t> counts;
    for (const CInspectValue& c : list.Items()) {
        if (IsAddition(c)) ++counts[NewText(c)];
    }
    for (const auto& entry : counts) {
        if (entry.second >= kGroupedAdditions && entry.second > count) {
            value = entry.first;
            count = entry.second;
        }
    }
    return count > 0;
}

// Writes one table of changes in two passes, the first to measure the columns and the second to
// print the rows. A null or non-array list gives the same line as an empty one. The last parameter
// is the noun used in the grouped line.
void AppendChanges(std::string& out, const CInspectValue* changes, size_t indent, bool brief, bool detail,
                   const char* values = "values")
{
    const CInspectValue& list = ItemsOf(changes);
    if (list.size() == 0) {
        out.append(indent, ' ');
        out += brief ? "(no changes)\n" : "(nothing to compare)\n";
        return;
    }
    std::string groupedValue;
    size_t grouped = 0;
    const bool group = !detail && GroupedAddition(list, groupedValue, grouped);
    // Both passes use this test, so the column widths depend on just the rows that are printed. A
    // changed or dropped item is listed even if its new value equals the grouped one.
    const auto listed = [&](const CInspectValue& c) { return !group || !IsAddition(c) || NewText(c) != groupedValue; };
    // The starting widths are the lengths of the headings "item" and "old".
    size_t itemWidth = 4, oldWidth = 3;
    for (const CInspectValue& c : list.Items()) {
        if (!listed(c)) continue;
        itemWidth = std::max(itemWidth, std::min(kColumnMax, Width(WithRole(c.TextOf("item")))));
        const CInspectValue* old = c.Find("old");
        oldWidth = std::max(oldWidth, std::min(kColumnMax, Width(old != nullptr ? ReadableScalar(*old) : "-")));
    }
    // The heading is left out when the grouped line stands for the whole list, as with 56
    // additions of "0" in a list of 56.
    if (!group || grouped < list.size()) {
        // The three extra blanks cover the marker and the two blanks after it in the rows below.
        out.append(indent + 3, ' ');
        Pad(out, "item", itemWidth);
        Pad(out, "old", oldWidth);
        out += "new\n";
    }
    for (const CInspectValue& c : list.Items()) {
        if (!listed(c)) continue;
        out.append(indent, ' ');
        out += Marker(c.TextOf("change"));
        out += "  ";
        Pad(out, WithRole(c.TextOf("item")), itemWidth);
        const CInspectValue* old = c.Find("old");
        const CInspectValue* now = c.Find("new");
        Pad(out, old != nullptr ? ReadableScalar(*old) : "-", oldWidth);
        out += now != nullptr ? ReadableScalar(*now) : "-";
        out += '\n';
    }
    if (group) {
        out.append(indent, ' ');
        out += "+  " + std::to_string(grouped) + " " + values + " added, all " + groupedValue + "\n";
    }
}

std::string ProfileName(const CInspectValue& identity)
{
    return "profile " + std::to_string(identity.IntegerOf("id")) + " of configuration " +
           std::to_string(identity.IntegerOf("configuration")) + " (" + EscapeLineText(identity.TextOf("connector")) +
           ")";
}

// A null pointer means that there is no system on this side. A system whose name is missing or
// null is labelled by its number with the remark about tables.itb.
std::string SystemLabel(const CInspectValue* system)
{
    if (system == nullptr) return "-";
    const CInspectValue* name = system->Find("name");
    return "system " + std::to_string(system->IntegerOf("systemId")) +
           (name != nullptr && !name->IsNull() ? " \"" + EscapeLineText(name->TextValue()) + "\""
                                               : std::string(" (not in tables.itb)"));
}

std::string FileLabel(const CInspectValue* file)
{
    return file == nullptr || file->IsNull() ? std::string("(none)") : EscapeLineText(file->TextValue());
}

} // namespace

std::string RenderDiffText(const CInspectValue& diff, bool detail)
{
    // A diff without a "brief" member is rendered as a full one.
    const CInspectValue* briefMember = diff.Find("brief");
    const bool brief = briefMember != nullptr && briefMember->BooleanValue();
    std::string out = "cvinspect diff\n";
    for (const char* side : {"old", "new"}) {
        const CInspectValue* location = diff.Find(side);
        out += std::string(side) + ": " +
               EscapeLineText(location != nullptr ? location->TextOf("configurationDirectory") : std::string()) + "\n";
    }
    if (const CInspectValue* s = diff.Find("summary")) {
        out += "summary: " + std::to_string(s->IntegerOf("carried")) + " carried over, " +
               std::to_string(s->IntegerOf("changed")) + " changed, " + std::to_string(s->IntegerOf("dropped")) +
               " dropped, " + std::to_string(s->IntegerOf("added")) + " added\n";
    }
    out += brief ? "legend: ~ changed   - dropped   + added (items carried over are not listed)\n"
                 : "legend: = carried over   ~ changed   - dropped   + added\n";

    // Each pair must have a "new" member, as it is dereferenced directly; "old" may be missing or
    // null.
    for (const CInspectValue& pair : ItemsOf(diff.Find("profiles")).Items()) {
        const CInspectValue* oldProfile = pair.Find("old");
        out += "\n" + ProfileName(*pair.Find("new")) + ", data type " + std::to_string(pair.IntegerOf("dataType"));
        out += oldProfile != nullptr && !oldProfile->IsNull() ? "\n  from old " + ProfileName(*oldProfile) + "\n"
                                                              : "\n  no old profile of its data type\n";
        // Member name in the pair and heading in the output, in printing order. A part that the
        // pair lacks still gets its heading, followed by the line for an empty list.
        static const char* const kParts[][2] = {
            {"changes", "profile"}, {"filter", "filter"}, {"fieldMap", "field map"}, {"history", "history"}};
        for (const auto& part : kParts) {
            out += std::string("  ") + part[1] + ":\n";
            AppendChanges(out, pair.Find(part[0]), 4, brief, detail);
        }
    }
    const CInspectValue& dropped = ItemsOf(diff.Find("droppedProfiles"));
    if (dropped.size() != 0) {
        out += "\nold profiles that no new profile took over:\n";
        for (const CInspectValue& d : dropped.Items()) {
            // A missing partner is shown as "-", like a null one, because a default-built value is
            // null.
            out += "  - " + ProfileName(d) + ", data type " + std::to_string(d.IntegerOf("dataType")) +
                   ", partner " + ReadableScalar(d.Find("partner") ? *d.Find("partner") : CInspectValue()) + "\n";
        }
    }
    for (const CInspectValue& c : ItemsOf(diff.Find("connectors")).Items()) {
        out += "\nconnector " + SystemLabel(c.Find("old")) + " -> " + SystemLabel(c.Find("new")) + "\n";
        const CInspectValue& storages = ItemsOf(c.Find("storages"));
        if (storages.size() == 0) out += "  (no settings storages)\n";
        for (const CInspectValue& s : storages.Items()) {
            out += "  " + s.TextOf("kind") + ": " + FileLabel(s.Find("old")) + " -> " + FileLabel(s.Find("new")) + "\n";
            AppendChanges(out, s.Find("changes"), 4, brief, detail);
        }
    }
    if (const CInspectValue* unpaired = diff.Find("unpairedStorages")) {
        for (const char* side : {"old", "new"}) {
            const CInspectValue& files = ItemsOf(unpaired->Find(side));
            // The heading is written per side, so a side without such files leaves no trace in the
            // output.
            if (files.size() == 0) continue;
            out += std::string("\nsettings storages of the ") + side + " configuration that no profile pair names:\n";
            for (const CInspectValue& f : files.Items()) out += "  " + ReadableScalar(f) + "\n";
        }
    }
    out += "\nruntime settings (Settings.cfg):\n";
    AppendChanges(out, diff.Find("runtimeSettings"), 2, brief, detail, "runtime settings values");
    out += "\nAppConfig.ini:\n";
    AppendChanges(out, diff.Find("appConfig"), 2, brief, detail);
    for (const CInspectValue& d : ItemsOf(diff.Find("connectorDirectories")).Items()) {
        out += "\nconnector directory " + FileLabel(d.Find("old")) + " -> " + FileLabel(d.Find("new")) + "\n";
        AppendChanges(out, d.Find("changes"), 2, brief, detail);
    }
    const CInspectValue& problems = ItemsOf(diff.Find("problems"));
    if (problems.size() != 0) {
        out += "\nproblems:\n";
        for (const CInspectValue& p : problems.Items()) {
            // File and message are escaped together, so that a line break in either cannot split
            // the entry.
            out += "  " + p.TextOf("side") + " " + EscapeLineText(p.TextOf("file") + ": " + p.TextOf("message")) + "\n";
        }
    }
    return out;
}

} // namespace inspect
} // namespace cu
