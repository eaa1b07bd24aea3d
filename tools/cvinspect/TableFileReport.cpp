/*
 * Turns a table file into report values and offers lookups in the finished result. The reading
 * order matters: the systems yield names by number for the field lists, and the field lists yield
 * field names by index for the maps. A part that cannot be read leaves an entry with an "error"
 * member and a line in notes, and reading goes on with the next. The table stays open until
 * ReadTableFile returns.
 */
#include "tools/cvinspect/TableFileReport.h"

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/cvinspect/InspectMessages.h"

#include <algorithm>
#include <map>

namespace cu {
namespace inspect {

namespace {

namespace S = SystemRecordLayout;
namespace F = FieldListLayout;
namespace R = MapRecordLayout;

using Value = CInspectValue;

// Closes the table file on every path (read-only: nothing is written back).
class OpenTable {
public:
    // Closes just what was opened: the flag is set after OpenTableFile has answered DF_OK, so a
    // failed open does not lead to a close.
    ~OpenTable()
    {
        if (open) CloseTableFile(table);
    }
    TableFile table;
    bool open = false;
};

// The result of the read is not tested, here and in I16At. The local starts as empty or 0, and
// that is what the report shows when the field lies outside the record and the read leaves it
// untouched.
Value TextAt(ByteView record, size_t offset, size_t size)
{
    std::string text;
    record.Text(offset, size, text);
    return Value::Text(DisplayText(text));
}

Value I16At(ByteView record, size_t offset)
{
    int16_t value = 0;
    record.I16(offset, value);
    return Value::Integer(value);
}

// In the parameter the name still means the structure; from here on, within this namespace, it
// means the function.
Value DataFileHeader(const DataFileHeader& header)
{
    Value v = Value::Object();
    v.Set("magic", Value::Integer(header.magic, true));
    v.Set("version", Value::Integer(header.version));
    v.Set("directoryEntries", Value::Integer(header.entryCount));
    v.Set("records", Value::Integer(header.recordCount));
    v.Set("links", Value::Integer(header.linkCount));
    v.Set("largestRecord", Value::Integer(header.largestLength));
    v.Set("wastedBytes", Value::Integer(header.wastedBytes));
    return v;
}

Value HeaderRecord(const TableFile& table)
{
    namespace H = TableHeaderLayout;
    // A view on the bytes inside table, without a copy, so it must not outlive the table.
    ByteView header(table.header, H::kSize);
    Value v = Value::Object();
    v.Set("version", I16At(header, H::kVersion));
    v.Set("mainSystem", I16At(header, H::kMainSystem));
    v.Set("systemsInUse", I16At(header, H::kSystemCount));
    v.Set("systemCapacity", I16At(header, H::kSystemCapacity));
    v.Set("fieldListsInUse", I16At(header, H::kFieldListCount));
    v.Set("fieldListCapacity", I16At(header, H::kFieldListCapacity));
    v.Set("mapsInUse", I16At(header, H::kMapCount));
    v.Set("mapCapacity", I16At(header, H::kMapCapacity));
    v.Set("highestFlaggedMap", I16At(header, H::kHighestFlaggedMap));
    v.Set("tableDEntries", I16At(header, H::kTableDCount));
    return v;
}

Value SystemRecord(int number, ByteView record)
{
    Value v = Value::Object();
    v.Set("number", Value::Integer(number));
    int16_t stored = 0;
    // The number by which the record was fetched is the one reported. The number inside the record
    // is added when it differs, so its presence alone points to a mismatch.
    if (record.I16(S::kSystemNumber, stored) && stored != number) {
        v.Set("storedNumber", Value::Integer(stored));
    }
    v.Set("name", TextAt(record, S::kName, S::kNameSize));
    v.Set("shortText", TextAt(record, S::kShortText, S::kShortTextSize));
    v.Set("firstId", TextAt(record, S::kFirstId, S::kIdSize));
    v.Set("secondId", TextAt(record, S::kSecondId, S::kIdSize));
    v.Set("recordLength", Value::Integer(static_cast<int64_t>(record.size())));
    int16_t count = 0;
    record.I16(S::kDataTypeCount, count);
    Value& types = v.Set("dataTypes", Value::Array());
    // A negative count runs no round, which leaves "dataTypes" an empty array.
    for (int i = 0; i < count; ++i) {
        const size_t base = S::kDataTypes + S::kDataTypeSize * static_cast<size_t>(i);
        // Checked for each entry because the count comes from the file. With a count of 5 and room
        // for 3, three types are listed and "missingDataTypes" is 5 - 3 = 2.
        if (!record.Has(base, S::kDataTypeSize)) {
            // The count says more than the record holds.
            v.Set("missingDataTypes", Value::Integer(count - i));
            break;
        }
        Value type = Value::Object();
        type.Set("value", I16At(record, base + S::kDataTypeValue));
        type.Set("id", I16At(record, base + S::kDataTypeId));
        type.Set("subType", I16At(record, base + S::kDataTypeSubType));
        type.Set("name", TextAt(record, base + S::kDataTypeText40, S::kDataTypeLongTextSize));
        type.Set("text8", TextAt(record, base + S::kDataTypeText8, S::kDataTypeText8Size));
        type.Set("text104", TextAt(record, base + S::kDataTypeText104, S::kDataTypeLongTextSize));
        type.Set("text168", TextAt(record, base + S::kDataTypeText168, S::kDataTypeLongTextSize));
        types.Append(std::move(type));
    }
    return v;
}

// The entry of a part that could not be read, and its line in notes.
Value Unreadable(const char* member, int number, const char* part, int code, std::vector<std::string>& notes)
{
    Value broken = Value::Object();
    // member is "number" for systems and "index" for field lists, as in entries that were read, so
    // FindSystem and FindFieldList find a broken entry too.
    broken.Set(member, Value::Integer(number));
    broken.Set("error", Value::Text(RecordFileMessage(code)));
    notes.push_back(part + std::to_string(number) + ": " + RecordFileMessage(code));
    return broken;
}

void ReadSystems(TableFile& table, Value& systems, std::map<int, std::string>& names,
                 std::vector<std::string>& notes)
{
    // A negative capacity becomes 0 and the loop does not run. System records are numbered from 1,
    // field lists further down from 0.
    const int capacity = std::max<int>(0, GetSystemRecordCapacity(table));
    for (int n = 1; n <= capacity; ++n) {
        if (!IsRecordPresent(table, n)) continue;
        const uint32_t length = GetRecordLength(table, n);
        std::vector<uint8_t> record(length);
        // A present record of length 0 is reported as an input error without calling the reader,
        // which would get the data pointer of an empty vector.
        const int code = length == 0 ? DF_IO_ERROR : ReadTableRecord(table, n, record.data(), length);
        if (code != DF_OK) {
            systems.Append(Unreadable("number", n, "system record ", code, notes));
            continue;
        }
        Value system = SystemRecord(n, ByteView(record));
        // Taken before system is moved away on the next line. Systems that could not be read get
        // no name here, and field lists that refer to them then have no "system" member.
        names[n] = system.TextOf("name");
        systems.Append(std::move(system));
    }
}

Value FieldListRecord(int index, ByteView record, const std::map<int, std::string>& systemNames,
                      std::vector<std::string>& fieldNames)
{
    Value v = Value::Object();
    v.Set("index", Value::Integer(index));
    int16_t tableId = 0;
    record.I16(F::kTableId, tableId);
    v.Set("tableId", Value::Integer(tableId));
    // The table id of a field list is looked up as a system number; without a match the id stands
    // alone in the report.
    const auto system = systemNames.find(tableId);
    if (system != systemNames.end()) {
        v.Set("system", Value::Text(system->second));
    }
    v.Set("dataTypeId", I16At(record, F::kDataTypeId));
    v.Set("name", TextAt(record, F::kName, F::kNameSize));
    int16_t stated = 0;
    record.I16(F::kFieldCount, stated);
    // Whole fields that fit behind the header. The smaller of this and the stated count is read:
    // with 10 stated and room for 7, seven fields are listed while "fieldCount" still says 10. A
    // negative count lists none.
    const size_t held = record.size() < F::kHeaderSize ? 0 : (record.size() - F::kHeaderSize) / F::kFieldSize;
    const size_t count = stated < 0 ? 0 : std::min<size_t>(static_cast<size_t>(stated), held);
    v.Set("fieldCount", Value::Integer(stated));
    Value& fields = v.Set("fields", Value::Array());
    for (size_t k = 0; k < count; ++k) {
        const size_t base = F::kHeaderSize + F::kFieldSize * k;
        Value field = Value::Object();
        Value name = TextAt(record, base + F::kFieldName, F::kFieldNameSize);
        // Every field read adds a name, even an empty one, so the position in fieldNames equals
        // the field's index; MapData relies on that. The text is copied out before name is moved.
        fieldNames.push_back(name.TextValue());
        field.Set("name", std::move(name));
        field.Set("label", TextAt(record, base + F::kLabel, F::kLabelSize));
        field.Set("group", I16At(record, base + F::kFieldGroup));
        uint32_t id = 0;
        record.U32(base + F::kApplicationFieldId, id);
        field.Set("applicationFieldId", Value::Integer(id));
        field.Set("text108", TextAt(record, base + F::kText108, F::kShortTextSize));
        field.Set("text128", TextAt(record, base + F::kText128, F::kShortTextSize));
        fields.Append(std::move(field));
    }
    return v;
}

void ReadFieldLists(TableFile& table, Value& lists, const std::map<int, std::string>& systemNames,
                    std::map<int, std::vector<std::string>>& fieldNames, std::vector<std::string>& notes)
{
    const int capacity = std::max<int>(0, GetFieldListCapacity(table));
    for (int i = 0; i < capacity; ++i) {
        if (!IsFieldListUsed(table, i)) continue;
        const uint32_t size = GetFieldListSize(table, i);
        std::vector<uint8_t> record(size);
        const int code = size == 0 ? DF_IO_ERROR : ReadFieldList(table, i, record.data(), size);
        if (code != DF_OK) {
            lists.Append(Unreadable("index", i, "field list ", code, notes));
            continue;
        }
        // fieldNames[i] creates the entry for this list. A list that could not be read has none,
        // and FieldName answers "" for its fields.
        lists.Append(FieldListRecord(i, ByteView(record), systemNames, fieldNames[i]));
    }
}

Value Side(int16_t tableId, int16_t dataTypeValue)
{
    Value v = Value::Object();
    v.Set("tableId", Value::Integer(tableId));
    v.Set("dataTypeValue", Value::Integer(dataTypeValue));
    return v;
}

// The field name of index k of a field list, or "" when unknown.
std::string FieldName(const std::map<int, std::vector<std::string>>& fieldNames, int list, int k)
{
    const auto it = fieldNames.find(list);
    // The test for k >= 0 must come before the cast, which would turn a negative index into a huge
    // one.
    return it != fieldNames.end() && k >= 0 && static_cast<size_t>(k) < it->second.size() ? it->second[k]
                                                                                            : std::string();
}

void MapData(ByteView data, const std::map<int, std::vector<std::string>>& fieldNames, Value& v)
{
    int16_t source = 0, destination = 0;
    uint32_t flags = 0;
    data.I16(R::kSourceList, source);
    data.I16(R::kDestinationList, destination);
    data.U32(R::kFlags, flags);
    v.Set("name", TextAt(data, R::kName, R::kNameSize));
    v.Set("flags", Value::Integer(flags, true));
    v.Set("sourceList", Value::Integer(source));
    v.Set("destinationList", Value::Integer(destination));
    Value& pairs = v.Set("pairs", Value::Array());
    // The number of slots follows from the size of the data and not from a stored count; a rest
    // smaller than one slot is ignored.
    const size_t slots = data.size() < R::kHeaderSize ? 0 : (data.size() - R::kHeaderSize) / R::kSlotSize;
    for (size_t k = 0; k < slots; ++k) {
        // The slot's position is the source field and its content the destination field, with a
        // negative content for no partner. Slots holding 2, -1 and 0 give the pairs 0 to 2 and 2
        // to 0. Starting at -1 makes a slot that cannot be read count as unused.
        int16_t target = -1;
        data.I16(R::kSlots + R::kSlotSize * k, target);
        if (target < 0) continue;
        Value pair = Value::Object();
        pair.Set("source", Value::Integer(static_cast<int64_t>(k)));
        pair.Set("sourceField", Value::Text(FieldName(fieldNames, source, static_cast<int>(k))));
        pair.Set("destination", Value::Integer(target));
        pair.Set("destinationField", Value::Text(FieldName(fieldNames, destination, target)));
        pairs.Append(std::move(pair));
    }
}

void ReadMaps(TableFile& table, Value& maps, const std::map<int, std::vector<std::string>>& fieldNames,
              std::vector<std::string>& notes)
{
    const int capacity = std::max<int>(0, GetMapCapacity(table));
    for (int k = 1; k <= capacity; ++k) {
        if (!IsMapUsed(table, k)) continue;
        Value v = Value::Object();
        v.Set("number", Value::Integer(k));
        MapInfo info;
        // Read in two steps: the first call fills info and takes no data, the second fills the
        // data once its size is known. If the second fails, the entry keeps the members from info
        // beside its "error".
        int code = ReadMap(table, k, &info, nullptr, 0);
        if (code == DF_OK) {
            v.Set("dataTypeId", Value::Integer(info.dataTypeId));
            v.Set("sideA", Side(info.tableIdA, info.dataTypeValueA));
            v.Set("sideB", Side(info.tableIdB, info.dataTypeValueB));
            v.Set("recordNumber", Value::Integer(info.recordNumber));
            v.Set("secondNumber", Value::Integer(info.secondNumber));
            v.Set("carriedValue", Value::Integer(info.carriedValue));
            const uint32_t size = GetMapDataSize(table, k);
            std::vector<uint8_t> data(size);
            // A map without data gets the code for an empty entry, where the readers of systems
            // and field lists use an input error.
            code = size == 0 ? DF_ENTRY_EMPTY : ReadMap(table, k, nullptr, data.data(), size);
            if (code == DF_OK) {
                MapData(ByteView(data), fieldNames, v);
            }
        }
        // Catches a failure of either step. Unreadable is not used, as it would start a new entry
        // and lose the members already set.
        if (code != DF_OK) {
            v.Set("error", Value::Text(RecordFileMessage(code)));
            notes.push_back("map " + std::to_string(k) + ": " + RecordFileMessage(code));
        }
        maps.Append(std::move(v));
    }
}

} // namespace

std::string ReadTableFile(const std::wstring& path, CInspectValue& content, std::vector<std::string>& notes)
{
    OpenTable open;
    const int code = OpenTableFile(WideToUtf8(path).c_str(), open.table, TF_MODE_READ);
    if (code != DF_OK) {
        return RecordFileMessage(code);
    }
    // From here on the destructor closes the table, whichever way the function is left.
    open.open = true;
    TableFile& table = open.table;
    content.Set("dataFile", DataFileHeader(table.data.header));
    content.Set("header", HeaderRecord(table));
    std::map<int, std::string> systemNames;
    std::map<int, std::vector<std::string>> fieldNames;
    // systemNames is filled here and read by the next call, and fieldNames likewise passes from
    // ReadFieldLists to ReadMaps; another order would leave the names out of the report.
    ReadSystems(table, content.Set("systems", Value::Array()), systemNames, notes);
    ReadFieldLists(table, content.Set("fieldLists", Value::Array()), systemNames, fieldNames, notes);
    ReadMaps(table, content.Set("maps", Value::Array()), fieldNames, notes);
    // Empty although single records may have failed; those are found in notes.
    return std::string();
}

namespace {

// Answers the first item whose member is an integer of this value, or null. The pointer leads into
// the array itself, so it holds as long as the report is neither changed nor destroyed.
const CInspectValue* FindIn(const CInspectValue* array, const char* member, int64_t value)
{
    if (array == nullptr) return nullptr;
    for (const CInspectValue& item : array->Items()) {
        const CInspectValue* v = item.Find(member);
        // The kind is tested before the value is taken, so an item with a member of another kind
        // is passed over.
        if (v != nullptr && v->kind() == CInspectValue::Kind::Integer && v->IntegerValue() == value) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

const CInspectValue* FindSystem(const CInspectValue& tables, int64_t number)
{
    return FindIn(tables.Find("systems"), "number", number);
}

// system is an item as FindSystem answers it. One that could not be read has no "dataTypes"
// member, and FindIn answers null for it.
const CInspectValue* FindDataType(const CInspectValue& system, int64_t dataTypeId)
{
    return FindIn(system.Find("dataTypes"), "id", dataTypeId);
}

// The index counts from 0, as "sourceList" and "destinationList" of a map do, so their values can
// be passed here directly.
const CInspectValue* FindFieldList(const CInspectValue& tables, int64_t index)
{
    return FindIn(tables.Find("fieldLists"), "index", index);
}

} // namespace inspect
} // namespace cu
