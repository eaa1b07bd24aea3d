// One open user filter file (FILTERS.CV) over the record file engine: record
// n of the filter code is directory entry n of the data file. Closing (Close
// or destruction) writes the directory back when something changed.
#pragma once

#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/steps/IUserFilterRecordFile.h"

#include <string>

namespace cu {

class CUserFilterDataFile : public IUserFilterRecordFile {
public:
    CUserFilterDataFile() = default;
    ~CUserFilterDataFile() override;
    CUserFilterDataFile(const CUserFilterDataFile&) = delete;
    CUserFilterDataFile& operator=(const CUserFilterDataFile&) = delete;

    // Opens path (UTF-8) for reading or for reading and writing: the engine's code.
    long Open(const std::string& path, bool forWriting);

    long RecordCount() const override;
    bool IsRecordPresent(long n) const override;
    long ReadRecord(long n, std::string& out) override;
    long WriteRecord(long n, const std::string& record) override;
    long FindFreeRecord() override;
    long DeleteRecord(long n, bool* keyDeleted) override;
    long Close() override;

private:
    DataFile file_;
};

} // namespace cu
