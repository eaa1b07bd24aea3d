/*
 * Pairs the profiles of a new configuration with those of an old one by data type. The new profile
 * file is addressed in place, while the old one is read from a copy in a temporary directory,
 * which the frame's destructor removes. Open comes before Match: it sets both paths, reads the
 * headers and keeps flags for what succeeded. Match leaves the paired records loaded in new_ and
 * old_, so these two objects carry the result, and the next call overwrites it.
 */
#include "configurationupgrade/manager/ProfileStageFrame.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/legacy/RemoveDirectoryFiles.h"
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

namespace cu {

namespace {

constexpr wchar_t kProfileFileName[] = L"cvsync.psf";

} // namespace

// GetTempFileNameW, called with 0 as its number, picks an unused name and creates an empty file
// under it. That file has to go before a directory can take the name. out is written only on
// success.
bool MakeTemporaryDirectory(std::wstring& out)
{
    wchar_t tempPath[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, tempPath);
    // GetTempPathW answers the size it needs when the buffer is too small, so a length above
    // MAX_PATH means that tempPath was not filled.
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    wchar_t name[MAX_PATH + 1] = {};
    if (::GetTempFileNameW(tempPath, L"", 0, name) == 0) {
        return false;
    }
    ::DeleteFileW(name);
    if (!::CreateDirectoryW(name, nullptr)) {
        return false;
    }
    out = name;
    return true;
}

// Without copy, only the path is set and the file itself is not looked at. With copy,
// *tempDirectory is filled before the copying starts, so the caller can remove the directory even
// when this fails. Each failure leaves object with an empty path.
bool OpenProfileFile(const wchar_t* dir, const wchar_t* profile, CCVXProfile& object, bool copy,
                     std::wstring* tempDirectory)
{
    const std::wstring path = ConfigurationDirectory(dir, profile) + L"\\" + kProfileFileName;
    if (!copy) {
        object.SetFilePath(WideToUtf8(path));
        return true;
    }
    std::wstring directory;
    // The caller owns the temporary directory and removes it: without a place
    // to name it, no copy is made.
    if (tempDirectory == nullptr || !MakeTemporaryDirectory(directory)) {
        object.SetFilePath("");
        return false;
    }
    *tempDirectory = directory;
    const std::wstring copyPath = directory + L"\\" + kProfileFileName;
    // A damaged copy is not handed to the platform's reader, which may not end on it.
    CompoundFileCheck check;
    if (!::CopyFileW(path.c_str(), copyPath.c_str(), FALSE) ||
        !check.CheckFileAndLog(copyPath, CU_E_OLD_CONFIGURATION)) {
        object.SetFilePath("");
        return false;
    }
    object.SetFilePath(WideToUtf8(copyPath));
    return true;
}

// Needs newObject's header to be read already, as its connector name and configuration number are
// the search key. Of the old versions found, the first one decides. On false, oldObject is
// unchanged.
bool SelectOldConfiguration(CCVXProfile& newObject, CCVXProfile& oldObject, const IConnectorsVersionMap* map)
{
    if (map == nullptr || newObject.header.configurationNumber == 0 || newObject.header.connectorName.empty()) {
        return false;
    }
    ConnectorVersionInfo entry;
    if (!map->FindByName(newObject.header.connectorName.c_str(), newObject.header.configurationNumber, &entry) ||
        entry.oldVersions.empty()) {
        return false;
    }
    const int32_t systemId = entry.oldVersions.front().systemId;
    if (systemId == 0) {
        return false;
    }
    oldObject.header.configurationNumber = static_cast<int16_t>(systemId);
    return true;
}

bool MatchOldProfile(CCVXProfile& newObject, int32_t newProfileId, CCVXProfile& oldObject, int32_t oldProfileCount)
{
    // A new profile whose record does not load is left alone.
    if (newObject.LoadProfile(newProfileId) != 0) {
        return false;
    }
    for (int32_t j = 0; j < oldProfileCount; ++j) {
        // A record that does not load is no partner: the reset object would
        // otherwise still carry the data type of the profile loaded before.
        if (oldObject.LoadProfile(ProfileStageFrame::kFirstProfileId + j) != 0) {
            continue;
        }
        if (oldObject.profile.dataType == newObject.profile.dataType) {
            return true;
        }
    }
    return false;
}

ProfileStageFrame::ProfileStageFrame(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                     const wchar_t* newProfile, const IConnectorsVersionMap* map)
    : oldDir_(oldDir != nullptr ? oldDir : L""),
      oldProfile_(oldProfile != nullptr ? oldProfile : L""),
      newDir_(newDir != nullptr ? newDir : L""),
      newProfile_(newProfile != nullptr ? newProfile : L""),
      map_(map)
{
}

ProfileStageFrame::~ProfileStageFrame()
{
    // Also true after a failed copy, because the name is stored as soon as the directory exists.
    if (!tempDirectory_.empty()) {
        RemoveDirectoryFiles(WideToUtf8(tempDirectory_).c_str(), "*.*", true);
    }
}

bool ProfileStageFrame::Open()
{
    OpenProfileFile(newDir_.c_str(), newProfile_.c_str(), new_, false, nullptr);
    opened_ = OpenProfileFile(oldDir_.c_str(), oldProfile_.c_str(), old_, true, &tempDirectory_);
    // Read even when the old file could not be opened, so NewProfileCount still answers after a
    // failed Open.
    newHeaderRead_ = new_.ReadWriteHeader(false);
    if (!opened_) {
        return false;
    }
    // Stands between the two header reads: it uses the new header's values and sets the old
    // header's configuration number before old_ is read. Its result is not checked, so without a
    // map entry the old header is read with the number it already had.
    SelectOldConfiguration(new_, old_, map_);
    oldHeaderRead_ = old_.ReadWriteHeader(false);
    return true;
}

int32_t ProfileStageFrame::NewProfileCount() const { return newHeaderRead_ ? new_.header.profileCount : 0; }

// index counts from 0 and is turned into a profile id by adding kFirstProfileId. True means that
// both objects hold the records of the pair.
bool ProfileStageFrame::Match(int32_t index)
{
    if (!opened_ || !oldHeaderRead_) {
        return false;
    }
    if (new_.LoadProfile(kFirstProfileId + index) != 0) {
        return false;
    }
    // The index is built on the first call that gets here, then reused. Old data types 2, 5, 5 at
    // positions 0, 1, 2 give 2 -> 0 and 5 -> 1, so a new profile of type 5 is paired with position
    // 1.
    if (!oldIndexed_) {
        const int32_t count = old_.header.profileCount;
        for (int32_t j = 0; j < count; ++j) {
            if (old_.LoadProfile(kFirstProfileId + j) == 0) {
                firstOldIndexByType_.emplace(old_.profile.dataType, j); // the first of each type stays
            }
        }
        oldIndexed_ = true;
    }
    const auto found = firstOldIndexByType_.find(new_.profile.dataType);
    // Building the index or an earlier match left another record in old_, so the partner is loaded
    // again.
    return found != firstOldIndexByType_.end() && old_.LoadProfile(kFirstProfileId + found->second) == 0;
}

} // namespace cu
