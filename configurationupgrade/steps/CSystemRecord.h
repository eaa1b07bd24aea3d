// One system record of a table file as the data upgrade steps read it: the
// connector's table id and name, its identifiers and its data type entries.
// Every read is bounded by the bytes of the record: a field that lies outside
// a short record reads as 0 or as an empty text.
#pragma once

#include "configurationupgrade/support/ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

class CSystemRecord {
public:
    CSystemRecord() = default;

    // The record's bytes (the buffer that ReadSystemRecord fills).
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    void Clear() { bytes_.clear(); }

    // The signed 16-bit table id (the connector's system id).
    int16_t TableId() const;
    // The connector name.
    std::string Name() const;
    // The registry forms of the connector's class identifier.
    std::string FirstId() const;
    std::string SecondId() const;

    // The number of data type entries: the stored count, cut to the entries
    // that lie whole in the record (0 for a negative count).
    int DataTypeCount() const;
    // The first entry whose data type id equals id, -1 when none.
    int FindDataType(int16_t id) const;
    // Fields of data type entry i (0 / empty when i is not below DataTypeCount).
    int16_t DataTypeValue(int i) const;
    int16_t DataTypeId(int i) const;
    int16_t SubType(int i) const;
    std::string DataTypeName(int i) const;

private:
    ByteView View() const { return ByteView(bytes_.data(), bytes_.size()); }
    int16_t EntryI16(int i, size_t field) const;

    std::vector<uint8_t> bytes_;
};

} // namespace cu
