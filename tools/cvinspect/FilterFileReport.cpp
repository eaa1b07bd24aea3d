/*
 * Reads a filter file record by record into a document. ReadFilterFile takes the raw bytes of a
 * record to find its stored form and to test that it decodes, then lets a CCVUserFilterObj load
 * the same record through the same access object, so the file is opened once. A record that loads
 * is described by FilterValue; one that fails becomes an entry with its error and a line in notes,
 * and the loop goes on. Only a failed open ends the reading early.
 */
#include "tools/cvinspect/FilterFileReport.h"

#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/cvinspect/CReadOnlyFilterFileAccess.h"
#include "tools/cvinspect/InspectMessages.h"

#include <cstdio>

namespace cu {
namespace inspect {

namespace {

using Value = CInspectValue;

Value Node(const CFilterBase& node)
{
    Value v = Value::Object();
    v.Set("kind", Value::Integer(node.Kind()));
    v.Set("text", Value::Text(DisplayText(node.Text())));
    return v;
}

Value Condition(const CUserFilterTuple& tuple)
{
    Value v = Value::Object();
    v.Set("text", Value::Text(DisplayText(tuple.Text())));
    v.Set("field", Node(tuple.Field()));
    v.Set("operator", Node(tuple.Operator()));
    v.Set("value", Node(tuple.Value()));
    v.Set("fieldId", Value::Integer(tuple.FieldId()));
    v.Set("flag", Value::Boolean(tuple.Flag()));
    // Set returns the member as stored, so zone is filled in place inside v.
    Value& zone = v.Set("timeZone", Value::Object());
    zone.Set("bias", Value::Integer(tuple.TimeZone().bias));
    zone.Set("standardBias", Value::Integer(tuple.TimeZone().standardBias));
    zone.Set("daylightBias", Value::Integer(tuple.TimeZone().daylightBias));
    return v;
}

Value Conditions(const std::vector<CUserFilterTuple>& tuples)
{
    Value v = Value::Array();
    for (const CUserFilterTuple& tuple : tuples) v.Append(Condition(tuple));
    return v;
}

const char* ItemKindMeaning(int32_t kind)
{
    switch (kind) {
    case kItemKindAll: return "every condition holds";
    case kItemKindAny: return "any condition holds";
    case kItemKindGroups: return "any group holds (all conditions of a group)";
    default: return "unknown";
    }
}

std::string StoredForm(const std::string& raw, uint16_t* version)
{
    *version = 0;
    if (!IsTaggedFilterRecord(raw, version)) {
        return "untagged";
    }
    char text[16];
    // Pads to at least three hex digits: 0x12 reads "0x012" and 0x404 reads "0x404". The longest
    // 16-bit value, "0xFFFF", fits easily.
    std::snprintf(text, sizeof(text), "0x%03X", *version);
    return text;
}

Value FilterValue(long n, const std::string& form, uint16_t version, CCVUserFilterObj& filter)
{
    Value v = Value::Object();
    v.Set("record", Value::Integer(n));
    v.Set("storedForm", Value::Text(form));
    // The form is tested first, so the version number matters only for tagged records.
    v.Set("converted", Value::Boolean(form == "untagged" || version < kFilterVersion404));
    // Asked before the conversion below, so that it describes the record as loaded and not the
    // object after its texts were converted.
    v.Set("utf8", Value::Boolean(filter.IsUtf8()));
    // Texts of the 8-bit code page are shown in UTF-8 (the object converts
    // them in memory only). Texts that do not convert are shown as stored.
    IgnoreResult(filter.ConvertTextsToUtf8());
    // This and the condition texts have to be read after the conversion, or texts of the 8-bit
    // code page would be taken before they are UTF-8.
    v.Set("name", Value::Text(DisplayText(filter.Name())));
    v.Set("tableId", Value::Integer(filter.TableId()));
    v.Set("dataTypeValue", Value::Integer(filter.DataTypeValue()));
    v.Set("fieldListIndex", Value::Integer(filter.FieldListIndex()));
    v.Set("filterKind", Value::Integer(filter.FilterKind()));
    v.Set("itemKind", Value::Integer(filter.ItemKind()));
    v.Set("itemKindMeaning", Value::Text(ItemKindMeaning(filter.ItemKind())));
    // The item kind decides the shape: a filter of groups has "groups", each with its own
    // "conditions", and any other kind has one list of "conditions" directly.
    if (filter.ItemKind() == kItemKindGroups) {
        Value& groups = v.Set("groups", Value::Array());
        for (const CRecBasedFilterItem& group : filter.Groups()) {
            Value g = Value::Object();
            g.Set("conditions", Conditions(group.Tuples()));
            groups.Append(std::move(g));
        }
    } else {
        v.Set("conditions", Conditions(filter.Tuples()));
    }
    return v;
}

} // namespace

std::string ReadFilterFile(const std::wstring& path, CInspectValue& content, std::vector<std::string>& notes)
{
    // Must outlive everything below: file points to an object it owns, and each filter reads
    // through it. Its destructor closes the file.
    CReadOnlyFilterFileAccess access;
    const std::string utf8Path = WideToUtf8(path);
    long code = 0;
    DataFile* file = access.File(utf8Path, &code);
    if (file == nullptr) {
        return RecordFileMessage(static_cast<int>(code));
    }
    // Counts directory entries, the empty ones included. With five entries of which two are empty,
    // "recordNumbers" is 5 and "filters" has three items, each carrying its own record number.
    const long count = static_cast<long>(file->header.entryCount);
    content.Set("recordNumbers", Value::Integer(count));
    // The reference stays in use through the loop, during which no other member is set on content.
    Value& filters = content.Set("filters", Value::Array());
    for (long n = 0; n < count; ++n) {
        if (DirectoryEntry(*file, static_cast<int32_t>(n)) == 0) continue;
        std::string raw;
        std::string error;
        uint16_t version = 0;
        std::string form;
        code = ReadFilterFileRecord(*file, n, raw);
        if (code != 0) {
            error = RecordFileMessage(static_cast<int>(code));
        } else {
            form = StoredForm(raw, &version);
            std::string current;
            bool converted = false;
            // The decoded bytes are not used further; decoding here only tells a record of unknown
            // form from one whose contents fail to parse in LoadFilter.
            if (!DecodeFilterRecord(raw, current, &converted)) {
                error = "not a filter record of a known form";
            }
        }
        CCVUserFilterObj filter(&access, nullptr);
        // Loading is tried only when the steps above succeeded, which keeps their more exact
        // error.
        if (error.empty() && !filter.LoadFilter(n, utf8Path)) {
            error = "the filter's header or conditions do not parse";
        }
        if (!error.empty()) {
            Value broken = Value::Object();
            broken.Set("record", Value::Integer(n));
            // form is empty only when the record's bytes could not be read.
            if (!form.empty()) broken.Set("storedForm", Value::Text(form));
            broken.Set("error", Value::Text(error));
            filters.Append(std::move(broken));
            notes.push_back("filter record " + std::to_string(n) + ": " + error);
            continue;
        }
        filters.Append(FilterValue(n, form, version, filter));
    }
    return std::string();
}

} // namespace inspect
} // namespace cu
