/*
 * Reads and edits one field list record in place: a header followed by fixed-size entries, all
 * inside a single memory block. The accessors compute an entry's offset and decode straight from
 * the block, so nothing is cached apart from the lookup indexes. The first Find call fills all
 * four indexes, and they stay as built until Free. The record must therefore be in the block
 * before the first lookup. Mapped-field values are not indexed and may change at any time.
 */
#include "configurationupgrade/steps/CFieldList.h"

#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstring>

namespace cu {

namespace F = FieldListLayout;

namespace {

template <typename Map, typename Key>
int Lookup(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : -1;
}

} // namespace

// Freeing first also drops the indexes, which would otherwise answer for the previous record.
// After the zero fill Count() is 0 until a record is loaded.
bool CFieldList::Allocate(size_t size)
{
    Free();
    if (!block_.Allocate(size)) {
        return false;
    }
    std::memset(block_.data(), 0, block_.size());
    return true;
}

void CFieldList::Free()
{
    block_.Free();
    indexed_ = false;
    byId_.clear();
    byName_.clear();
    byLabel_.clear();
    byFoldedLabel_.clear();
}

int16_t CFieldList::TableId() const
{
    int16_t value = 0;
    Bytes().I16(F::kTableId, value);
    return value;
}

int16_t CFieldList::DataTypeId() const
{
    int16_t value = 0;
    Bytes().I16(F::kDataTypeId, value);
    return value;
}

int CFieldList::Count() const
{
    int16_t stored = 0;
    if (!Bytes().I16(F::kFieldCount, stored) || stored <= 0) {
        return 0;
    }
    const size_t size = block_.size();
    // The size test comes first because the unsigned subtraction would wrap for a block shorter
    // than the header. With a stored count of 10 and room for 7 whole entries, the result is 7.
    const size_t whole = size < F::kHeaderSize ? 0 : (size - F::kHeaderSize) / F::kFieldSize;
    return static_cast<size_t>(stored) < whole ? stored : static_cast<int>(whole);
}

size_t CFieldList::FieldOffset(int k) const { return F::kHeaderSize + F::kFieldSize * static_cast<size_t>(k); }

std::string CFieldList::FieldName(int k) const
{
    std::string text;
    Bytes().Text(FieldOffset(k) + F::kFieldName, F::kFieldNameSize, text);
    return text;
}

std::string_view CFieldList::FieldNameView(int k) const
{
    const size_t offset = FieldOffset(k) + F::kFieldName;
    if (!Bytes().Has(offset, F::kFieldNameSize)) {
        return std::string_view();
    }
    const char* name = reinterpret_cast<const char*>(block_.data() + offset);
    size_t length = 0;
    // A name that fills its whole width has no terminator, so the width bounds the scan too.
    while (length < F::kFieldNameSize && name[length] != '\0') {
        ++length;
    }
    return std::string_view(name, length);
}

std::string CFieldList::Label(int k) const
{
    std::string text;
    Bytes().Text(FieldOffset(k) + F::kLabel, F::kLabelSize, text);
    return text;
}

int16_t CFieldList::Group(int k) const
{
    int16_t value = 0;
    Bytes().I16(FieldOffset(k) + F::kFieldGroup, value);
    return value;
}

uint32_t CFieldList::FieldId(int k) const
{
    uint32_t value = 0;
    Bytes().U32(FieldOffset(k) + F::kApplicationFieldId, value);
    return value;
}

int16_t CFieldList::Mapped(int k) const
{
    int16_t value = -1;
    Bytes().I16(FieldOffset(k) + F::kMappedField, value);
    return value;
}

void CFieldList::SetMapped(int k, int16_t value)
{
    // StoreU16 writes through a raw pointer, so this test is what keeps the write inside the
    // block.
    if (k >= 0 && k < Count()) {
        StoreU16(block_.data() + FieldOffset(k) + F::kMappedField, static_cast<uint16_t>(value));
    }
}

void CFieldList::SetAllUnmapped()
{
    const int count = Count();
    for (int k = 0; k < count; ++k) {
        // 0xFFFF reads back as -1 through Mapped().
        StoreU16(block_.data() + FieldOffset(k) + F::kMappedField, 0xFFFFu);
    }
}

void CFieldList::BuildIndexes() const
{
    if (indexed_) {
        return;
    }
    // emplace keeps the first field of every key.
    const int count = Count();
    for (int k = 0; k < count; ++k) {
        byId_.emplace(FieldId(k), k);
        byName_.emplace(FieldName(k), k);
        const std::string label = Label(k);
        const int16_t group = Group(k);
        byLabel_.emplace(std::make_pair(label, group), k);
        // Labels "Total" in field 3 and "TOTAL" in field 6 of one group share a folded key, so a
        // search ignoring case answers 3, while an exact search tells them apart.
        byFoldedLabel_.emplace(std::make_pair(FoldCase(label), group), k);
    }
    indexed_ = true;
}

int CFieldList::FindById(uint32_t id) const
{
    BuildIndexes();
    return Lookup(byId_, id);
}

int CFieldList::FindByName(const std::string& name) const
{
    BuildIndexes();
    return Lookup(byName_, name);
}

int CFieldList::FindByLabel(const std::string& label, int16_t group, bool ignoreCase) const
{
    BuildIndexes();
    return ignoreCase ? Lookup(byFoldedLabel_, std::make_pair(FoldCase(label), group))
                      : Lookup(byLabel_, std::make_pair(label, group));
}

} // namespace cu
