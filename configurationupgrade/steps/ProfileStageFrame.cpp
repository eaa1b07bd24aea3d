#include "configurationupgrade/steps/ProfileStageFrame.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/legacy/RemoveDirectoryFiles.h"
#include "configurationupgrade/steps/OldProfileSet.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cwchar>

namespace cu {

bool MakeTemporaryDirectory(std::wstring& out)
{
    // The library's own form, which a later process recognises and removes
    // when this one ends without removing it.
    return MakeOwnedTemporaryDirectory(out);
}

void RemoveTemporaryDirectory(const std::wstring& directory) noexcept
{
    if (!directory.empty()) {
        // Best effort: what cannot be removed (a link planted inside) stays, and is logged.
        IgnoreResult(RemoveTreeWithoutLinks(directory));
    }
}

bool OpenProfileFile(const wchar_t* dir, const wchar_t* profile, CCVXProfile& object, bool copy,
                     std::wstring* tempDirectory)
{
    const std::wstring path = ConfigurationDirectory(dir, profile) + L"\\" + kProfileFileName;
    // Without a copy only the path is set; whether the file exists shows when the object first
    // reads it.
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
    // Handed over without an allocation: from here on the caller removes it.
    tempDirectory->swap(directory);
    const std::wstring copyPath = *tempDirectory + L"\\" + kProfileFileName;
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

// On every false return oldObject keeps the configuration number it had.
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

ProfileStageFrame::ProfileStageFrame(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                     const wchar_t* newProfile, const IConnectorsVersionMap* map, bool withFileMaps)
    : oldDir_(oldDir != nullptr ? oldDir : L""),
      oldProfile_(oldProfile != nullptr ? oldProfile : L""),
      newDir_(newDir != nullptr ? newDir : L""),
      newProfile_(newProfile != nullptr ? newProfile : L""),
      map_(map),
      withFileMaps_(withFileMaps)
{
}

ProfileStageFrame::~ProfileStageFrame() = default;

bool ProfileStageFrame::Open()
{
    OpenProfileFile(newDir_.c_str(), newProfile_.c_str(), new_, false, nullptr);
    set_ = OldProfileSet::CurrentFor(oldDir_, oldProfile_);
    if (set_ == nullptr) {
        ownSet_.reset(new OldProfileSet(oldDir_.c_str(), oldProfile_.c_str(), false));
        set_ = ownSet_.get();
    }
    opened_ = set_->Open(old_);
    // The new header is read even when the old copy failed, so NewProfileCount and HoldNewFile
    // still work after Open has answered false.
    newHeaderRead_ = new_.ReadWriteHeader(false);
    if (!opened_) {
        return false;
    }
    // This must stand between the two header reads: it needs the connector name and number from
    // the new header, and it sets the number by which ReadHeader picks the old configuration.
    SelectOldConfiguration(new_, old_, map_);
    oldHeaderRead_ = set_->ReadHeader(old_);
    // The old file is the upgrade's private copy: a stage that loads old
    // profiles with their maps keeps it open.
    if (withFileMaps_ && oldHeaderRead_) {
        old_.HoldFile();
    }
    return true;
}

void ProfileStageFrame::HoldNewFile(bool rewrite)
{
    if (newHeaderRead_) {
        if (rewrite) {
            new_.HoldFileForRewrite();
        } else {
            new_.HoldFile();
        }
    }
}

void ProfileStageFrame::ReadNewRecords()
{
    const int32_t count = NewProfileCount();
    // Every slot starts as false and turns true only when its record loads, so indexes stay
    // aligned with profile ids despite gaps. A negative count gives an empty list.
    newRecords_.assign(count > 0 ? static_cast<size_t>(count) : 0, {false, ProfileRecordFields()});
    // If the hold fails, the loads below still run, each on its own; only a hold taken here is let
    // go afterwards.
    const bool held = newHeaderRead_ && !new_.holdsFile() && new_.HoldFile() == 0;
    for (int32_t i = 0; i < count; ++i) {
        if (new_.LoadProfile(kFirstProfileId + i, false) == 0) {
            newRecords_[static_cast<size_t>(i)] = {true, new_.profile};
        }
    }
    if (held) {
        new_.ReleaseFile();
    }
    newRecordsRead_ = true;
}

int32_t ProfileStageFrame::NewProfileCount() const { return newHeaderRead_ ? new_.header.profileCount : 0; }

bool ProfileStageFrame::Match(int32_t index)
{
    if (!opened_ || !oldHeaderRead_) {
        return false;
    }
    // Both branches must leave the new record in new_.profile, since its data type drives the
    // search below.
    if (newRecordsRead_) {
        if (index < 0 || static_cast<size_t>(index) >= newRecords_.size()) {
            return false;
        }
        const auto& record = newRecords_[static_cast<size_t>(index)];
        if (!record.first) {
            return false;
        }
        new_.PlaceProfile(kFirstProfileId + index, record.second);
    } else if (new_.LoadProfile(kFirstProfileId + index, withFileMaps_) != 0) {
        return false;
    }
    // For example, new index 2 has id 112; if the first old profile of its data type is at index
    // 4, old id 114 is its partner. Several new profiles of one type share the same old one.
    const int32_t found = set_->FirstOfType(old_, new_.profile.dataType);
    if (found < 0) {
        return false;
    }
    if (!withFileMaps_) {
        set_->Place(old_, found);
        return true;
    }
    // The stages only read the old profile and its map: one that is loaded
    // already is not loaded again for the next new profile of its type.
    if (oldLoaded_ == found) {
        return true;
    }
    // A failed load stores -1, so the next new profile of this type tries the load again instead
    // of taking old_ as filled.
    oldLoaded_ = old_.LoadProfile(kFirstProfileId + found) == 0 ? found : -1;
    return oldLoaded_ >= 0;
}

} // namespace cu
