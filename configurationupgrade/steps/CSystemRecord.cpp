/*
 * Decodes the fields of one system record from its bytes on each call, keeping no decoded copy.
 * Fixed fields come first, then a run of equal-sized data type entries. Entry readers check their
 * index against DataTypeCount, so an index outside it gives 0 or empty text.
 */
#include "configurationupgrade/steps/CSystemRecord.h"

#include "configurationupgrade/legacy/TableFileLayout.h"

namespace cu {

namespace S = SystemRecordLayout;

namespace {

// Does no range check: callers test i first, since a negative i would convert to a huge offset.
size_t EntryOffset(int i) { return S::kDataTypes + S::kDataTypeSize * static_cast<size_t>(i); }

} // namespace

int16_t CSystemRecord::TableId() const
{
    int16_t id = 0;
    View().I16(S::kSystemNumber, id);
    return id;
}

std::string CSystemRecord::Name() const
{
    std::string text;
    View().Text(S::kName, S::kNameSize, text);
    return text;
}

std::string CSystemRecord::FirstId() const
{
    std::string text;
    View().Text(S::kFirstId, S::kIdSize, text);
    return text;
}

std::string CSystemRecord::SecondId() const
{
    std::string text;
    View().Text(S::kSecondId, S::kIdSize, text);
    return text;
}

int CSystemRecord::DataTypeCount() const
{
    int16_t stored = 0;
    if (!View().I16(S::kDataTypeCount, stored) || stored <= 0) {
        return 0;
    }
    // Counts only entries wholly present: a stored 5 with bytes for three and a half entries gives
    // 3. The size test comes first because the unsigned subtraction would wrap on a short record.
    const size_t whole = bytes_.size() < S::kDataTypes ? 0 : (bytes_.size() - S::kDataTypes) / S::kDataTypeSize;
    return static_cast<size_t>(stored) < whole ? stored : static_cast<int>(whole);
}

int CSystemRecord::FindDataType(int16_t id) const
{
    const int count = DataTypeCount();
    for (int i = 0; i < count; ++i) {
        // With duplicate ids the lowest index wins.
        if (DataTypeId(i) == id) {
            return i;
        }
    }
    return -1;
}

int16_t CSystemRecord::EntryI16(int i, size_t field) const
{
    // This 0 also answers a bad index, so callers cannot tell it from a stored 0.
    int16_t value = 0;
    if (i >= 0 && i < DataTypeCount()) {
        View().I16(EntryOffset(i) + field, value);
    }
    return value;
}

int16_t CSystemRecord::DataTypeValue(int i) const { return EntryI16(i, S::kDataTypeValue); }
int16_t CSystemRecord::DataTypeId(int i) const { return EntryI16(i, S::kDataTypeId); }
int16_t CSystemRecord::SubType(int i) const { return EntryI16(i, S::kDataTypeSubType); }

std::string CSystemRecord::DataTypeName(int i) const
{
    std::string text;
    if (i >= 0 && i < DataTypeCount()) {
        View().Text(EntryOffset(i) + S::kDataTypeText40, S::kDataTypeLongTextSize, text);
    }
    return text;
}

} // namespace cu
