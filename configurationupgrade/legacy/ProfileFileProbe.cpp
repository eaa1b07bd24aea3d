// The manager's check of an old profile storage file: its header is readable.
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/OldConfigurationProbes.h"
#include "configurationupgrade/support/TextConversion.h"

namespace cu {

bool ProfileFileHeaderIsReadable(const std::wstring& path)
{
    // The configuration number is not set: the file's only configuration is read.
    CCVXProfile profile;
    profile.SetFilePath(WideToUtf8(path));
    return profile.ReadWriteHeader(false);
}

} // namespace cu
