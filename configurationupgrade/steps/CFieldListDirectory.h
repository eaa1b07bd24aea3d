// Which field list of a table file belongs to a table and data type: the
// first used entry of the field list index with that key, found once per
// table file instead of a walk of the index per lookup.
#pragma once

#include "configurationupgrade/legacy/TableFile.h"

#include <cstdint>
#include <map>
#include <utility>

namespace cu {

// Calls visit(i) for each used field list i in index order and stops when it
// answers true. The walk ends after as many used lists as the header counts,
// and never goes past the index's capacity (an old file's count is no proof
// that as many entries are in use). Answers the index visit stopped at, -1
// when it never did.
template <typename Visit>
int WalkFieldLists(TableFile& table, Visit visit)
{
    int remaining = GetUsedFieldListCount(table);
    const int capacity = GetFieldListCapacity(table);
    for (int i = 0; i < capacity && remaining > 0; ++i) {
        if (!IsFieldListUsed(table, i)) {
            continue;
        }
        --remaining;
        if (visit(i)) {
            return i;
        }
    }
    return -1;
}

class CFieldListDirectory {
public:
    // Indexes the field lists of table (replacing what was indexed).
    void Build(TableFile& table);
    // The field list index for (tableId, dataTypeId), -1 when none.
    int Find(int16_t tableId, int16_t dataTypeId) const;

private:
    std::map<std::pair<int16_t, int16_t>, int> lists_;
};

} // namespace cu
