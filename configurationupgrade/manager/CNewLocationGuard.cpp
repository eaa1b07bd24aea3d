#include "configurationupgrade/manager/CNewLocationGuard.h"

#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/RemoveDirectoryFiles.h"
#include "configurationupgrade/support/FileUtilities.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/NewLocationChanges.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cwchar>

namespace cu {

namespace {

constexpr char kUnit[] = "CNewLocationGuard";
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Never throws: putting an earlier configuration back must not stop halfway
// for want of memory for a log line.
void LogMove(int line, const std::wstring& from, const char* what, const std::wstring& to, long code) noexcept
{
    try {
        TkSSLog_Error_S(kUnit, line, (WideToUtf8(from) + what + WideToUtf8(to)).c_str(), code);
    } catch (...) {
        TkSSLog_Error_S(kUnit, line, what, code);
    }
}

} // namespace

CNewLocationGuard::CNewLocationGuard(const ConfigurationLocation& location) : directory_(location.directory())
{
    entries_[0].path = location.ProfileDirectory();
    entries_[1].path = location.ConfigurationDirectory();
}

HRESULT CNewLocationGuard::SetAsideEarlierConfiguration()
{
    if (!Exists(entries_[0].path) && !Exists(entries_[1].path)) {
        return CU_S_OK;
    }
    // One stamp for both, free for both.
    const std::wstring suffix = FreeSetAsideSuffix({entries_[0].path, entries_[1].path});
    if (suffix.empty()) {
        return TkSSLog_Error_S(kUnit, __LINE__,
                               ("no free name to set aside " + WideToUtf8(entries_[1].path) + ".").c_str(),
                               CU_E_SET_ASIDE_FAILED);
    }
    for (Entry& entry : entries_) {
        if (!Exists(entry.path)) {
            continue;
        }
        const std::wstring aside = entry.path + suffix;
        if (!::MoveFileW(entry.path.c_str(), aside.c_str())) {
            const long error = static_cast<long>(::GetLastError());
            LogMove(__LINE__, entry.path, " cannot be set aside to ", aside, error);
            RestoreEarlierConfiguration();
            return CU_E_SET_ASIDE_FAILED;
        }
        entry.aside = aside;
        LogMove(__LINE__, entry.path, " was there before the upgrade; set aside to ", aside, CU_S_OK);
    }
    return CU_S_OK;
}

void CNewLocationGuard::RecordExisting()
{
    for (Entry& entry : entries_) {
        entry.existed = Exists(entry.path);
        entry.recorded = true;
    }
    directoryExisted_ = Exists(directory_);
}

void CNewLocationGuard::RemoveCreated() const
{
    for (const Entry& entry : entries_) {
        if (!entry.recorded || entry.existed) {
            continue;
        }
        const DWORD attributes = ::GetFileAttributesW(entry.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ::DeleteFileW(entry.path.c_str());
        } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link: what it points at was not made here.
            ::RemoveDirectoryW(entry.path.c_str());
        } else {
            const std::string utf8 = WideToUtf8(entry.path);
            // Best effort: what cannot be removed is taken by the pass below.
            IgnoreResult(DeleteTree(utf8.c_str()));
            RemoveDirectoryFiles(utf8.c_str(), "*.*", true);
        }
    }
    if (!directoryExisted_) {
        // Fails, as it should, when anything is left in it.
        ::RemoveDirectoryW(directory_.c_str());
    }
}

void CNewLocationGuard::RestoreEarlierConfiguration() noexcept
{
    for (Entry& entry : entries_) {
        if (entry.aside.empty()) {
            continue;
        }
        if (::MoveFileW(entry.aside.c_str(), entry.path.c_str())) {
            LogMove(__LINE__, entry.aside, " put back to ", entry.path, CU_S_OK);
            entry.aside.clear();
        } else {
            const long error = static_cast<long>(::GetLastError());
            LogMove(__LINE__, entry.path, " cannot be put back; the earlier configuration stays at ", entry.aside,
                    error);
        }
    }
}

void CNewLocationGuard::KeepEarlierConfiguration() const
{
    for (const Entry& entry : entries_) {
        if (!entry.aside.empty()) {
            LogMove(__LINE__, entry.path, " before the upgrade stays at ", entry.aside, CU_S_OK);
        }
    }
}

} // namespace cu
