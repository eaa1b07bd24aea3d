/*
 * Looks up field lists and system records in an open table file for the steps derived from it. A
 * field list is found by walking the index for a matching pair of ids, then read into a block
 * sized from that index. A system record is addressed directly by table id, and the data type is
 * then searched inside the bytes read. Output objects are emptied first, so a failure never leaves
 * an earlier result in them.
 */
#include "configurationupgrade/steps/CUpgradeBase.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/steps/CFieldListDirectory.h"

#include <new>
#include <utility>

namespace cu {

bool CUpgradeBase::ReadFieldListAt(TableFile& table, int i, CFieldList& out)
{
    out.Free();
    const uint32_t size = GetFieldListSize(table, i);
    // The block is zeroed: a stored record shorter than its index entry
    // claims leaves zeros, not stale memory, in the fields it lacks.
    if (size == 0 || !out.Allocate(size)) {
        return false;
    }
    if (ReadFieldList(table, i, out.block().data(), size) != DF_OK) {
        out.Free();
        return false;
    }
    return true;
}

bool CUpgradeBase::FindFieldList(TableFile& table, int16_t tableId, int16_t dataTypeId, CFieldList& out, int* index)
{
    out.Free();
    if (GetUsedFieldListCount(table) <= 0) {
        return false;
    }
    // The walk compares index values only; no list is read until one matches.
    const int found = WalkFieldLists(table, [&](int i) {
        return GetFieldListTableId(table, i) == tableId && GetFieldListDataTypeId(table, i) == dataTypeId;
    });
    if (found < 0) {
        if (index != nullptr) {
            *index = -1;
        }
        return false;
    }
    // A match that cannot be read returns false with *index unchanged, as it is set only after the
    // read.
    if (!ReadFieldListAt(table, found, out)) {
        return false;
    }
    if (index != nullptr) {
        *index = found;
    }
    return true;
}

HRESULT CUpgradeBase::ReadSystemRecord(TableFile& table, int16_t tableId, int16_t dataTypeId, CSystemRecord* out,
                                       int* index)
{
    CSystemRecord local;
    // Callers that want only the index pass no record; the bytes then go to a local one.
    CSystemRecord& record = out != nullptr ? *out : local;
    record.Clear();
    if (index != nullptr) {
        *index = -1;
    }
    const uint32_t size = GetRecordLength(table, tableId);
    if (size == 0) {
        return CU_E_STEP_TABLE_FILE;
    }
    try {
        record.bytes().assign(size, 0);
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    if (ReadTableRecord(table, tableId, record.bytes().data(), size) != DF_OK) {
        record.Clear();
        return CU_E_STEP_TABLE_FILE;
    }
    // An absent data type is not a failure: the result is still CU_S_OK, with *index at -1.
    if (index != nullptr) {
        *index = record.FindDataType(dataTypeId);
    }
    return CU_S_OK;
}

} // namespace cu
