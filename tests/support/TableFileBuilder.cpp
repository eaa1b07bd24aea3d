/*
 * Collects descriptions of systems, field lists and maps, and turns them into the bytes of a table
 * file in one pass. The Add and Set calls just store their arguments, so they may come in any
 * order, but the order in which items of one kind are added decides the order of their records.
 * Build derives capacities, places the records, fills the indexes with their offsets and finally
 * patches the header record, which needs all those offsets. It changes no member, so a builder can
 * be extended and built again.
 */
#include "tests/support/TableFileBuilder.h"

#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "tests/support/TableFileRecordImage.h"

#include <algorithm>

namespace cutest {

namespace H = cu::TableHeaderLayout;
namespace S = cu::SystemRecordLayout;
namespace F = cu::FieldListLayout;
namespace I = cu::FieldListIndexLayout;
namespace M = cu::MapIndexLayout;
namespace R = cu::MapRecordLayout;

namespace {

constexpr int16_t kDefaultCapacity = 16;

// A chosen capacity is used as it is, even when it is below the highest number in use; just 0 asks
// for the derived one. Without a choice, a highest number of 3 gives 16 and a highest number of 20
// gives 20.
int16_t CapacityFor(int16_t chosen, int highestUsed)
{
    if (chosen != 0) {
        return chosen;
    }
    return static_cast<int16_t>(std::max<int>(kDefaultCapacity, highestUsed));
}

// The cast keeps the bit pattern, so -1 is stored as 0xFFFF.
void PutI16(cu::ByteBuffer& out, size_t offset, int16_t value) { out.PutU16(offset, static_cast<uint16_t>(value)); }

} // namespace

TableFileBuilder::TableFileBuilder(int16_t version) : version_(version) {}

TableFileBuilder& TableFileBuilder::AddSystem(const TableFileSystem& system)
{
    systems_.push_back(system);
    return *this;
}

TableFileBuilder& TableFileBuilder::AddFieldList(const TableFileFieldList& list)
{
    fieldLists_.push_back(list);
    return *this;
}

TableFileBuilder& TableFileBuilder::AddMap(const TableFileMap& map)
{
    maps_.push_back(map);
    return *this;
}

TableFileBuilder& TableFileBuilder::SetMainSystem(int16_t number)
{
    mainSystem_ = number;
    return *this;
}

// Items whose number lies beyond a chosen capacity still get their record and are still counted in
// the header, but they get no index entry.
TableFileBuilder& TableFileBuilder::SetCapacities(int16_t systems, int16_t fieldLists, int16_t maps)
{
    systemCapacity_ = systems;
    fieldListCapacity_ = fieldLists;
    mapCapacity_ = maps;
    return *this;
}

TableFileBuilder& TableFileBuilder::SetDirectoryEntries(uint32_t entries)
{
    directoryEntries_ = entries;
    return *this;
}

TableFileBuilder& TableFileBuilder::SetTableD(const std::vector<uint32_t>& values)
{
    tableD_ = values;
    return *this;
}

TableFileBuilder& TableFileBuilder::SetDoubleDirectory(bool doubled, uint32_t secondValue)
{
    doubled_ = doubled;
    secondValue_ = secondValue;
    return *this;
}

// Patches are kept in call order and applied in that order, so where two overlap the later one
// wins.
TableFileBuilder& TableFileBuilder::SetHeaderBytes(size_t offset, const std::vector<uint8_t>& bytes)
{
    headerPatches_.emplace_back(offset, bytes);
    return *this;
}

std::vector<uint8_t> TableFileBuilder::SystemRecordBytes(const TableFileSystem& system)
{
    const size_t types = system.dataTypes.size();
    // Room for one data type entry is kept even when there are none: no types give 1260 + 276 =
    // 1536 bytes, the same as one type, and two types give 1812.
    const size_t derived = S::kDataTypes + S::kDataTypeSize * std::max<size_t>(1, types);
    cu::ByteBuffer out(system.recordSize != 0 ? system.recordSize : derived);
    PutI16(out, S::kSystemNumber, system.number);
    out.PutText(S::kName, S::kNameSize, system.name);
    out.PutText(S::kShortText, S::kShortTextSize, system.shortText);
    // The count is that of the given types, even when a small recordSize later cuts some of their
    // entries off.
    PutI16(out, S::kDataTypeCount, static_cast<int16_t>(types));
    out.PutText(S::kFirstId, S::kIdSize, system.firstId);
    out.PutText(S::kSecondId, S::kIdSize, system.secondId);
    for (size_t i = 0; i < types; ++i) {
        const TableFileDataType& type = system.dataTypes[i];
        const size_t entry = S::kDataTypes + S::kDataTypeSize * i;
        PutI16(out, entry + S::kDataTypeValue, type.value);
        PutI16(out, entry + S::kDataTypeId, type.id);
        PutI16(out, entry + S::kDataTypeSubType, type.subType);
        out.PutText(entry + S::kDataTypeText8, S::kDataTypeText8Size, type.text8);
        out.PutText(entry + S::kDataTypeText40, S::kDataTypeLongTextSize, type.text40);
        out.PutText(entry + S::kDataTypeText104, S::kDataTypeLongTextSize, type.text104);
        out.PutText(entry + S::kDataTypeText168, S::kDataTypeLongTextSize, type.text168);
    }
    // A record size chosen smaller than the derived layout cuts the record.
    std::vector<uint8_t> bytes = out.bytes();
    // The resize brings the record to exactly the chosen size, whatever the texts and entries
    // above needed.
    if (system.recordSize != 0) {
        bytes.resize(system.recordSize);
    }
    return bytes;
}

std::vector<uint8_t> TableFileBuilder::FieldListBytes(const TableFileFieldList& list)
{
    cu::ByteBuffer out(F::RecordSize(list.fields.size()));
    PutI16(out, F::kFieldCount, static_cast<int16_t>(list.fields.size()));
    PutI16(out, F::kTableId, list.tableId);
    PutI16(out, F::kDataTypeId, list.dataTypeId);
    out.PutText(F::kName, F::kNameSize, list.name);
    for (size_t k = 0; k < list.fields.size(); ++k) {
        const TableFileField& field = list.fields[k];
        // Field entries follow the list header without gaps, 164 bytes each, so the third field (k
        // = 2) starts 328 bytes after the header.
        const size_t base = F::kHeaderSize + F::kFieldSize * k;
        out.PutText(base + F::kFieldName, F::kFieldNameSize, field.name);
        PutI16(out, base + F::kFieldGroup, field.group);
        PutI16(out, base + F::kMappedField, field.mapped);
        out.PutText(base + F::kLabel, F::kLabelSize, field.label);
        out.PutText(base + F::kText108, F::kShortTextSize, field.text108);
        out.PutText(base + F::kText128, F::kShortTextSize, field.text128);
        out.PutU32(base + F::kApplicationFieldId, field.applicationFieldId);
    }
    return out.bytes();
}

std::vector<uint8_t> TableFileBuilder::MapRecordBytes(const TableFileMap& map)
{
    cu::ByteBuffer out(map.dummy ? R::kDummySize : R::RecordSize(map.slots.size()));
    // A dummy record has a fixed size and names no field lists. The lists, name, flags and slots
    // given in the map are ignored for it.
    if (map.dummy) {
        PutI16(out, R::kSourceList, -1);
        PutI16(out, R::kDestinationList, -1);
        out.PutText(R::kName, R::kNameSize, R::kDummyName);
        return out.bytes();
    }
    PutI16(out, R::kSourceList, map.sourceList);
    PutI16(out, R::kDestinationList, map.destinationList);
    out.PutText(R::kName, R::kNameSize, map.name);
    out.PutU32(R::kFlags, map.flags);
    for (size_t k = 0; k < map.slots.size(); ++k) {
        PutI16(out, R::kSlots + R::kSlotSize * k, map.slots[k]);
    }
    return out.bytes();
}

// The check value depends on every byte of the record and on their order, so it must be taken from
// the finished record.
uint16_t TableFileBuilder::CheckValue(const std::vector<uint8_t>& record)
{
    uint32_t h = 0;
    for (uint8_t byte : record) {
        // Each byte is widened with its sign: for the bytes 01 FF, h is 1 and then 1 x 31 - 1 =
        // 30, where an unsigned reading would give 286. A negative sum wraps as unsigned, and the
        // mask brings it back to 16 bits, so a single FF gives 65535.
        h = (h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)))) & 0xFFFFu;
    }
    return static_cast<uint16_t>(h);
}

std::vector<uint8_t> TableFileBuilder::Build(TableFileImageLayout* layout) const
{
    int highestSystem = 0, highestList = 0, highestMap = 0, highestFlagged = 0;
    for (const TableFileSystem& system : systems_) highestSystem = std::max<int>(highestSystem, system.number);
    // List indexes count from 0 while system and map numbers count from 1, so the 1 added here
    // turns an index into the capacity it needs.
    for (const TableFileFieldList& list : fieldLists_) highestList = std::max(highestList, list.index + 1);
    for (const TableFileMap& map : maps_) {
        highestMap = std::max<int>(highestMap, map.number);
        // Dummy maps are left out because their stored record carries no flags from the map.
        if (!map.dummy && (map.flags & R::kFlagHighestTracked) != 0) {
            highestFlagged = std::max<int>(highestFlagged, map.number);
        }
    }
    const int16_t systemCapacity = CapacityFor(systemCapacity_, highestSystem);
    const int16_t listCapacity = CapacityFor(fieldListCapacity_, highestList);
    const int16_t mapCapacity = CapacityFor(mapCapacity_, highestMap);
    // Directory entry 0 belongs to the header record and map k uses entry k, so 16 maps need 17
    // entries.
    const uint32_t entries = directoryEntries_ != 0 ? directoryEntries_ : static_cast<uint32_t>(mapCapacity) + 1;

    TableFileRecordImage image(entries, doubled_ ? cu::DataFileLayout::kMagicDouble : cu::DataFileLayout::kMagicSingle);
    if (doubled_) {
        for (uint32_t e = 0; e < entries; ++e) image.SetSecondEntry(e, secondValue_);
    }
    TableFileImageLayout where;

    // The header record goes first; its offsets are filled in once the tables
    // have their places, and the record is patched in the image at the end.
    cu::ByteBuffer header(H::kSize);
    where.headerRecord = image.AddLinkedRecord(0, header.bytes());

    // A negative capacity makes an empty index here, although the header still stores the negative
    // number as given.
    cu::ByteBuffer systemIndex(static_cast<size_t>(std::max<int>(systemCapacity, 0)) * cu::SystemIndexLayout::kEntrySize);
    for (const TableFileSystem& system : systems_) {
        const uint32_t offset = image.AddRecord(SystemRecordBytes(system));
        where.systemRecords.push_back(offset);
        // The record is already in the image at this point; the test just decides whether the
        // index points to it. When two systems share a number, the index keeps the later one.
        if (system.number >= 1 && system.number <= systemCapacity) {
            systemIndex.PutU32(static_cast<size_t>(system.number - 1) * cu::SystemIndexLayout::kEntrySize, offset);
        }
    }
    where.systemIndex = image.AddRecord(systemIndex.bytes());

    // Field list records come after the indexes; their offsets are known in advance.
    std::vector<std::vector<uint8_t>> listRecords;
    // The list records are built before they are placed, because the index needs their sizes to
    // work out offsets and their bytes for the check value.
    for (const TableFileFieldList& list : fieldLists_) listRecords.push_back(FieldListBytes(list));
    std::vector<std::vector<uint8_t>> mapRecords;
    for (const TableFileMap& map : maps_) mapRecords.push_back(MapRecordBytes(map));

    const size_t listIndexSize = static_cast<size_t>(std::max<int>(listCapacity, 0)) * I::kEntrySize;
    const size_t mapIndexSize = static_cast<size_t>(std::max<int>(mapCapacity, 0)) * M::kEntrySize;
    const size_t tableDSize = tableD_.size() * cu::TableDLayout::kEntrySize;
    const size_t recordHeader = cu::DataFileLayout::kRecordHeaderSize;
    // This is the offset the first field list record will get: the start of the system index
    // record plus the full size, record header included, of each record added before the lists.
    // The sum has to match the AddRecord calls below. A record added between them, or a change of
    // their order, must be reflected here, or the index would point to wrong places.
    uint32_t next = static_cast<uint32_t>(where.systemIndex + recordHeader + systemIndex.size() + recordHeader +
                                          listIndexSize + recordHeader + mapIndexSize +
                                          (tableD_.empty() ? 0 : recordHeader + tableDSize));
    cu::ByteBuffer listIndex(listIndexSize);
    for (size_t i = 0; i < fieldLists_.size(); ++i) {
        const TableFileFieldList& list = fieldLists_[i];
        where.fieldLists.push_back(next);
        // A list outside the capacity is not indexed, but its record is still written, so its
        // offset is noted and next moves on for it as well.
        if (list.index >= 0 && list.index < listCapacity) {
            const size_t entry = static_cast<size_t>(list.index) * I::kEntrySize;
            PutI16(listIndex, entry + I::kTableId, list.tableId);
            PutI16(listIndex, entry + I::kDataTypeId, list.dataTypeId);
            PutI16(listIndex, entry + I::kFieldCount, static_cast<int16_t>(list.fields.size()));
            listIndex.PutU16(entry + I::kCheckValue, CheckValue(listRecords[i]));
            listIndex.PutU32(entry + I::kRecordOffset, next);
        }
        next += static_cast<uint32_t>(recordHeader + listRecords[i].size());
    }
    cu::ByteBuffer mapIndex(mapIndexSize);
    for (const TableFileMap& map : maps_) {
        // Map k fills index entry k - 1; a number outside the index has no entry to fill.
        if (map.number < 1 || map.number > mapCapacity) continue;
        const size_t entry = static_cast<size_t>(map.number - 1) * M::kEntrySize;
        // The record number says which map holds the data. A dummy map 3 with recordNumber 1 thus
        // fills index entry 2 with a reference to map 1, while 0 makes a map refer to itself.
        PutI16(mapIndex, entry + M::kRecordNumber, map.recordNumber != 0 ? map.recordNumber : map.number);
        PutI16(mapIndex, entry + M::kSecondNumber, map.secondNumber);
        PutI16(mapIndex, entry + M::kTableIdA, map.tableIdA);
        PutI16(mapIndex, entry + M::kTableIdB, map.tableIdB);
        PutI16(mapIndex, entry + M::kDataTypeValueA, map.dataTypeValueA);
        PutI16(mapIndex, entry + M::kDataTypeValueB, map.dataTypeValueB);
        mapIndex.PutU16(entry + M::kCarriedValue, map.carriedValue);
        mapIndex.PutU8(entry + M::kDataTypeId, map.dataTypeId);
    }
    where.fieldListIndex = image.AddRecord(listIndex.bytes());
    where.mapIndex = image.AddRecord(mapIndex.bytes());
    // Without values no record is added and the offset in the header stays 0. The sum for the list
    // offsets above makes the same distinction.
    if (!tableD_.empty()) {
        cu::ByteBuffer tableD;
        for (uint32_t value : tableD_) tableD.AppendU32(value);
        where.tableD = image.AddRecord(tableD.bytes());
    }
    // The offsets returned here are dropped because they were computed in advance. The records
    // must be appended in the order used for that computation, with nothing in between.
    for (const std::vector<uint8_t>& record : listRecords) image.AddRecord(record);
    for (size_t m = 0; m < maps_.size(); ++m) {
        // The directory size is the limit here, not the map capacity: with 3 directory entries and
        // the default capacity, map 5 has an index entry but no directory entry. Number 0 must not
        // be linked, since it would replace the entry of the header record.
        const int16_t number = maps_[m].number;
        where.maps.push_back(number >= 1 && static_cast<uint32_t>(number) < entries
                                 ? image.AddLinkedRecord(static_cast<uint32_t>(number), mapRecords[m])
                                 : image.AddRecord(mapRecords[m]));
    }

    // The counts are the numbers of items added, dummy maps included, while the capacities give
    // the lengths of the indexes. Both are stored, so a file with 2 systems and the default
    // capacity says 2 and 16.
    header.PutU16(H::kMagic, H::kMagicValue);
    PutI16(header, H::kVersion, version_);
    PutI16(header, H::kHighestFlaggedMap, static_cast<int16_t>(highestFlagged));
    PutI16(header, H::kSystemCount, static_cast<int16_t>(systems_.size()));
    PutI16(header, H::kSystemCapacity, systemCapacity);
    PutI16(header, H::kFieldListCount, static_cast<int16_t>(fieldLists_.size()));
    PutI16(header, H::kFieldListCapacity, listCapacity);
    PutI16(header, H::kMapCount, static_cast<int16_t>(maps_.size()));
    PutI16(header, H::kMapCapacity, mapCapacity);
    header.PutU32(H::kSystemIndexOffset, where.systemIndex);
    header.PutU32(H::kFieldListIndexOffset, where.fieldListIndex);
    header.PutU32(H::kMapIndexOffset, where.mapIndex);
    header.PutU32(H::kTableDOffset, where.tableD);
    PutI16(header, H::kTableDCount, static_cast<int16_t>(tableD_.size()));
    PutI16(header, H::kMainSystem, mainSystem_);
    // Patches come after all derived fields so that they override them. They change the stored
    // header alone: the indexes and the directory keep the layout already built.
    for (const auto& patch : headerPatches_) {
        header.PutBytes(patch.first, patch.second.data(), patch.second.size());
    }
    // The header must keep the size of its placeholder, as it is copied over that placeholder and
    // the next record follows directly.
    header.bytes().resize(H::kSize);

    std::vector<uint8_t> bytes = image.Bytes();
    // The offset of a record is that of its record header, so the contents start recordHeader
    // bytes further on.
    std::copy(header.bytes().begin(), header.bytes().end(),
              bytes.begin() + where.headerRecord + static_cast<std::ptrdiff_t>(recordHeader));
    where.directory = cu::LoadU32(bytes.data() + cu::DataFileLayout::kDirectoryOffset);
    where.size = static_cast<uint32_t>(bytes.size());
    if (layout != nullptr) {
        *layout = where;
    }
    return bytes;
}

bool TableFileBuilder::WriteTo(const std::wstring& path) const { return WriteTableFileBytes(path, Build()); }

} // namespace cutest
