// Read-only access to user filter files for the filter code of the library:
// every file is opened once, for reading, with the record file engine, and
// stays open until the access object goes, so that loading many filters one
// by one does not read the file's directory again for each of them. Writing,
// creating and deleting are refused: reading a filter of an older form then
// keeps its converted form in memory only.
#pragma once

#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/steps/IUserFilterRecordFile.h"

#include <map>
#include <memory>
#include <string>

namespace cu {
namespace inspect {

class CReadOnlyFilterFileAccess : public IUserFilterFileAccess {
public:
    CReadOnlyFilterFileAccess() = default;
    ~CReadOnlyFilterFileAccess() override;
    CReadOnlyFilterFileAccess(const CReadOnlyFilterFileAccess&) = delete;
    CReadOnlyFilterFileAccess& operator=(const CReadOnlyFilterFileAccess&) = delete;

    // forWriting is refused with DF_NOT_WRITABLE; otherwise 0 or the engine's
    // code of the first open of path.
    long Open(const std::string& path, bool forWriting, std::unique_ptr<IUserFilterRecordFile>& out) override;
    long Create(const std::string& path, long recordCount) override;
    bool Exists(const std::string& path) override;

    // The file of path, opened as Open would; null with *code on failure.
    DataFile* File(const std::string& path, long* code);

private:
    std::map<std::string, std::unique_ptr<DataFile>> files_;
};

// The stored bytes of record n of an open filter file: 0, or the engine's
// code (DF_OUT_OF_RANGE for an empty record number).
long ReadFilterFileRecord(DataFile& file, long n, std::string& out);

} // namespace inspect
} // namespace cu
