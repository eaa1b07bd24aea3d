// The manager's check of an old profile storage file: it is a sound compound
// file and its header is readable.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/OldConfigurationProbes.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/TextConversion.h"

namespace cu {

bool ProfileFileHeaderIsReadable(const std::wstring& path)
{
    // The platform's reader is not safe on a damaged file: it is checked first.
    CompoundFileCheck check;
    if (!check.CheckFileAndLog(path, CU_E_OLD_CONFIGURATION)) return false;
    // The configuration number is not set: the file's only configuration is read.
    CCVXProfile profile;
    profile.SetFilePath(WideToUtf8(path));
    return profile.ReadWriteHeader(false);
}

} // namespace cu
