// The manager's probe of an old table file.
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/legacy/OldConfigurationProbes.h"
#include "configurationupgrade/support/TextConversion.h"

namespace cu {

// A table that cannot be opened counts as having no records, so the answer does not tell an
// unreadable file from an empty one.
bool TableFileHasRecords(const std::wstring& path)
{
    TableFile table;
    if (OpenTableFile(WideToUtf8(path).c_str(), table, TF_MODE_READ) != DF_OK) {
        return false;
    }
    // Counted while the table is still open.
    const bool hasRecords = GetUsedRecordCount(table) > 0;
    CloseTableFile(table);
    return hasRecords;
}

} // namespace cu
