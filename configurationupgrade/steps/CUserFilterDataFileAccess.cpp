/*
 * Creates, opens and probes filter files by path, so that callers work only with the record file
 * interface. Create makes the file but does not open it; a separate Open is needed before records
 * can be used.
 */
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"

#include "configurationupgrade/legacy/DataFile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/steps/CUserFilterDataFile.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/FileUtilities.h"

#include <new>
#include <utility>

namespace cu {

long CUserFilterDataFileAccess::Open(const std::string& path, bool forWriting,
                                     std::unique_ptr<IUserFilterRecordFile>& out)
{
    out.reset();
    // An allocation failure becomes a result code instead of an exception.
    std::unique_ptr<CUserFilterDataFile> file(new (std::nothrow) CUserFilterDataFile());
    if (!file) {
        return kUserFilterNoMemory;
    }
    const long code = file->Open(path, forWriting);
    if (code != DF_OK) {
        return code;
    }
    // Ownership passes to the caller only after a successful open; otherwise out stays null.
    out = std::move(file);
    return DF_OK;
}

long CUserFilterDataFileAccess::Create(const std::string& path, long recordCount)
{
    // Checked before the cast, which would turn -1 into 4294967295 entries.
    if (recordCount <= 0) {
        return DF_OUT_OF_RANGE;
    }
    return create(path.c_str(), static_cast<uint32_t>(recordCount));
}

bool CUserFilterDataFileAccess::Exists(const std::string& path)
{
    DWORD attributes = 0;
    return GetFileAttributesUtf8(path.c_str(), &attributes) == 0;
}

} // namespace cu
