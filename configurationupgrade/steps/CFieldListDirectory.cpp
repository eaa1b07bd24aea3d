#include "configurationupgrade/steps/CFieldListDirectory.h"

namespace cu {

void CFieldListDirectory::Build(TableFile& table)
{
    lists_.clear();
    WalkFieldLists(table, [&](int i) {
        // emplace keeps the first list of a key, as a walk would find it.
        lists_.emplace(std::make_pair(GetFieldListTableId(table, i), GetFieldListDataTypeId(table, i)), i);
        return false;
    });
}

int CFieldListDirectory::Find(int16_t tableId, int16_t dataTypeId) const
{
    const auto it = lists_.find(std::make_pair(tableId, dataTypeId));
    return it != lists_.end() ? it->second : -1;
}

} // namespace cu
