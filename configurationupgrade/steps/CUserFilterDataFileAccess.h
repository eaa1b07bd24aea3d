// How the user filter code reaches filter files on disk: through the record
// file engine (CUserFilterDataFile).
#pragma once

#include "configurationupgrade/steps/IUserFilterRecordFile.h"

#include <memory>
#include <string>

namespace cu {

class CUserFilterDataFileAccess : public IUserFilterFileAccess {
public:
    long Open(const std::string& path, bool forWriting, std::unique_ptr<IUserFilterRecordFile>& out) override;
    long Create(const std::string& path, long recordCount) override;
    bool Exists(const std::string& path) override;
};

} // namespace cu
