// One field list record of a table file, held in the movable memory block it
// was read into, with the lookups the data upgrade steps make in it.
//
// The field count is the record's own count, cut to the entries that lie whole
// in the block: a record whose count claims more fields than were read never
// leads to a read outside the block. Lookups answer the first field that
// matches, as a walk in field order would; they are served from indexes built
// on first use (names, labels and ids do not change while a list is held).
#pragma once

#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/MemoryBlock.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace cu {

// Application field ids of user-defined fields.
constexpr uint32_t kFieldIdApplicationSpecific = 17000;
constexpr uint32_t kFieldIdFreeField = 17001;
inline bool IsUserDefinedFieldId(uint32_t id) { return id == kFieldIdApplicationSpecific || id == kFieldIdFreeField; }

class CFieldList {
public:
    CFieldList() = default;
    CFieldList(const CFieldList&) = delete;
    CFieldList& operator=(const CFieldList&) = delete;
    CFieldList(CFieldList&&) = default;
    CFieldList& operator=(CFieldList&&) = default;

    // A zeroed block of size bytes for the record (dropping what was held).
    bool Allocate(size_t size);
    void Free();
    bool empty() const { return !block_; }

    MemoryBlock& block() { return block_; }
    ByteView Bytes() const { return ByteView(block_.data(), block_.size()); }

    int16_t TableId() const;
    int16_t DataTypeId() const;
    int Count() const;

    // Fields of entry k (k below Count()).
    std::string FieldName(int k) const;
    // The name of entry k in the held block, without a copy (valid while the block is held).
    std::string_view FieldNameView(int k) const;
    std::string Label(int k) const;
    int16_t Group(int k) const;
    uint32_t FieldId(int k) const;
    int16_t Mapped(int k) const;
    void SetMapped(int k, int16_t value);
    void SetAllUnmapped();

    // First field with this application field id; -1 when none.
    int FindById(uint32_t id) const;
    // First field whose name equals name byte for byte; -1 when none.
    int FindByName(const std::string& name) const;
    // First field whose label equals label (exactly, or without regard to
    // case) and whose field group equals group; -1 when none.
    int FindByLabel(const std::string& label, int16_t group, bool ignoreCase) const;

private:
    size_t FieldOffset(int k) const;
    void BuildIndexes() const;

    MemoryBlock block_;
    mutable bool indexed_ = false;
    mutable std::unordered_map<uint32_t, int> byId_;
    mutable std::unordered_map<std::string, int> byName_;
    mutable std::map<std::pair<std::string, int16_t>, int> byLabel_;
    mutable std::map<std::pair<std::string, int16_t>, int> byFoldedLabel_;
};

} // namespace cu
