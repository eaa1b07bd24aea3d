// The common base of the data upgrade steps (field maps, filters, history):
// two lookups in a table file (tables.itb) and a virtual destructor. A step is
// built on the manager's values, run once through its Upgrade operation and
// destroyed at once; every file it opens is closed before Upgrade returns and
// every temporary directory it makes is removed on every path.
#pragma once

#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/steps/CFieldList.h"
#include "configurationupgrade/steps/CSystemRecord.h"
#include "configurationupgrade/support/ProgressReport.h"

#include <windows.h>

#include <cstdint>

namespace cu {

class CUpgradeBase {
public:
    CUpgradeBase() = default;
    CUpgradeBase(const CUpgradeBase&) = delete;
    CUpgradeBase& operator=(const CUpgradeBase&) = delete;

    // Finds the field list of a table and data type and reads it into out's
    // block. *index receives its index in the field list index, -1 when none
    // matched; it is left as it was when the file has no field lists at all.
    // False when none matched or it could not be read (out is then empty).
    [[nodiscard]] virtual bool FindFieldList(TableFile& table, int16_t tableId, int16_t dataTypeId, CFieldList& out,
                                             int* index);

    // Reads the system record of tableId into *out (when given) and finds the
    // first of its data types whose id is dataTypeId (*index, when given; -1
    // when absent). 0; CU_E_OUT_OF_MEMORY when no buffer can be had; CU_E_STEP_TABLE_FILE when
    // the record cannot be read (a table id without a record included).
    [[nodiscard]] virtual HRESULT ReadSystemRecord(TableFile& table, int16_t tableId, int16_t dataTypeId,
                                                   CSystemRecord* out, int* index);

    virtual ~CUpgradeBase() = default;

    // The host's progress callback (null: none), handed in by the manager.
    void SetProgressCallback(UpgradeProgressCallback* callback) { progress_ = callback; }

protected:
    // Sends code and detail to the progress callback, when one was handed in.
    HRESULT ReportProgress(uint32_t code, uint32_t detail) const { return cu::ReportProgress(progress_, code, detail); }

    // Reads field list i (its size from the index) into out. False, out empty,
    // when it is not in use, no block can be had or the read fails.
    [[nodiscard]] static bool ReadFieldListAt(TableFile& table, int i, CFieldList& out);

private:
    UpgradeProgressCallback* progress_ = nullptr;
};

} // namespace cu
