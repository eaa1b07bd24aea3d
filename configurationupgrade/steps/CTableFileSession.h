// A table file opened for the duration of one step: closed on every path out
// of the step. Closing a file opened for writing stores its changes (records
// appended since the open lie where the old directory was, so a file that was
// written to must be closed, never just dropped).
#pragma once

#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/support/ConfigurationPaths.h"

#include <windows.h>

#include <string>

namespace cu {

class CTableFileSession {
public:
    CTableFileSession() = default;
    ~CTableFileSession() { Close(); }
    CTableFileSession(const CTableFileSession&) = delete;
    CTableFileSession& operator=(const CTableFileSession&) = delete;

    // Opens path (UTF-8) with TF_MODE_READ or TF_MODE_READWRITE: the engine's code.
    int Open(const std::string& path, int mode);
    // Closes (storing the changes of a writable file): the engine's code, 0
    // when nothing was open.
    int Close();

    bool IsOpen() const { return open_; }
    TableFile& table() { return table_; }

private:
    TableFile table_;
    bool open_ = false;
};

// Opens two table files for reading (a step's old and new tables.itb). 0, or
// CU_E_STEP_TABLE_FILE with a log line of unit naming the file that did not open.
[[nodiscard]] HRESULT OpenTableFilesForReading(const char* unit, const std::string& oldPath,
                                               CTableFileSession& oldTable, const std::string& newPath,
                                               CTableFileSession& newTable);

} // namespace cu
