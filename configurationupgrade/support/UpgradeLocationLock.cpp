#include "configurationupgrade/support/UpgradeLocationLock.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeRecord.h"

#include <cwchar>

namespace cu {

namespace {
constexpr char kUnit[] = "UpgradeLocationLock";
} // namespace

HRESULT CUpgradeLocationLock::Acquire(const std::wstring& directory, const std::wstring& profile)
{
    Release();
    const std::wstring journal = UpgradeJournalPath(directory, profile);
    const std::string name = WideToUtf8(ConfigurationLocation::ComparablePath(journal));
    long result = mutex_.CreateForPath(name.c_str());
    if (result == 0) {
        result = mutex_.Lock(0);
    }
    if (result == CU_LEGACY_MUTEX_TIMEOUT) {
        mutex_.Close();
        const std::wstring location = journal.substr(0, journal.size() - std::wcslen(kUpgradeJournalSuffix));
        return TkSSLog_Error_S(kUnit, __LINE__,
                               ("another upgrade into " + WideToUtf8(location) + " is running").c_str(),
                               CU_E_UPGRADE_RUNNING);
    }
    if (result != 0) {
        mutex_.Close();
        return ResultFromWin32(result);
    }
    held_ = true;
    return CU_S_OK;
}

void CUpgradeLocationLock::Release() noexcept
{
    if (held_) {
        mutex_.Unlock();
        held_ = false;
    }
    mutex_.Close();
}

} // namespace cu
