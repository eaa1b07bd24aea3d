// The sync pair stage: each paired profile's file map (the folders of both
// sides of the pair) carried into the new profile, every folder through the
// upgrade handler of its side's connector, with the side's folder area files.
#include "configurationupgrade/manager/CUpgradeManager.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/CHandlerRun.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/manager/FolderAreaFiles.h"
#include "configurationupgrade/manager/OldFolderAreaCopies.h"
#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/storage/CFolderImpl.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/storage/OldUserAreaShare.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ProgressReport.h"
#include "configurationupgrade/support/TextConversion.h"

#include <wrl/client.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace cu {

namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* kUnit = "CUpgradeManagerSyncPairs";
// A folder key holding this marker names its folder by the folder number.
constexpr const char kSectionMarker[] = "__SECTION__";
constexpr char kFolderIdSeparator = ';';

uint32_t Widened(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

// The handler of one side of a pair and the information it is initialised
// with; without a handler the side's folders are carried over unchanged. A
// side whose Initialize was called is uninitialized at its end, as the folder
// order of the handler contract has it. The information names the old
// connector as the source, as in the connector settings stage, so that a
// handler that looks at the old settings when it converts folders finds them
// (the new connector's identifier would name no storage of the old version).
class PairSide : public CHandlerRun {
public:
    PairSide() : CHandlerRun(AfterFailedInitialize::Uninitialize) {}

    HRESULT SetUp(CUpgradeManager& manager, const GUID& id, const GUID& sourceId, const wchar_t* oldDir,
                  const wchar_t* oldProfile, const wchar_t* newDir, const wchar_t* newProfile, uint32_t dataType,
                  uint32_t subType, uint16_t languageId)
    {
        HRESULT hr = manager.GetConnectorUpgradeHandler(&id, put());
        if (Succeeded(hr)) {
            hr = Describe(oldDir, oldProfile, newDir, newProfile, &id, &sourceId, dataType, subType, languageId);
        }
        return hr;
    }
};

// The old and new folder storage maps of one side, only when a handler looks
// at the folders; then the handler is initialised and the side's folders
// are carried into the new profile.
HRESULT UpgradeSide(PairSide& side, bool ownSide, const GUID& id, OldFolderAreaCopies& oldFolderAreas,
                    const wchar_t* newDir, const wchar_t* newProfile, CCVXProfile& newFile, CCVXProfile& oldFile)
{
    ComPtr<IFolderDataStorageMap> oldFolders;
    ComPtr<IFolderDataStorageMap> newFolders;
    HRESULT hr = CU_S_OK;
    if (side.handler() != nullptr) {
        // A handler is never handed a missing map.
        hr = oldFolderAreas.OpenFolderStorageMap(&id, oldFolders.GetAddressOf());
        if (Succeeded(hr)) {
            hr = CUpgradeManager::OpenFolderStorageMap(newDir, newProfile, &id, newFolders.GetAddressOf());
        }
        if (Succeeded(hr)) {
            hr = side.Initialize();
        }
    }
    if (Succeeded(hr)) {
        hr = CUpgradeManager::UpgradeFolders(side.handler(), ownSide, newFile, newFolders.Get(), oldFile,
                                             oldFolders.Get());
    }
    return hr;
}

// The two folder descriptions handed to a handler for one entry: the folder
// built from the entry and the empty replacement. They are made once and
// filled again for the next entry, unless the handler kept a reference to one
// of them (then that one is made afresh, and the handler's stays as it left it).
class EntryFolders {
public:
    // Fills both for entry; false when one could not be made.
    bool Prepare(const FileMapEntry& entry)
    {
        FolderRecordFields fields;
        fields.name = entry.name1.c_str();
        fields.folderIdText = entry.name3.c_str();
        fields.flag = entry.value;
        fields.folderValue = static_cast<uint32_t>(entry.stamp & 0xFFFFFFFFu);
        fields.folderValueExtension = static_cast<uint32_t>(entry.stamp >> 32);
        return Fill(folder_, &fields) && Fill(replacement_, nullptr);
    }
    CFolderImpl& folder() const { return *folder_.Get(); }
    CFolderImpl& replacement() const { return *replacement_.Get(); }

private:
    // Holds the one reference of the stage's side.
    static bool Fill(ComPtr<CFolderImpl>& held, const FolderRecordFields* fields)
    {
        if (held && !held->IsShared()) {
            held->Assign(fields, 0);
            return true;
        }
        held = new (std::nothrow) CFolderImpl(fields, 0);
        return held != nullptr;
    }

    ComPtr<CFolderImpl> folder_;
    ComPtr<CFolderImpl> replacement_;
};

// A new profile's map keeps the two sides apart: the own side's folders in
// list A, the partner's in list B, each as its own handler converted them.
// An old map of one list (flag 0) serves both sides from that list; copying
// its flag would make the new map one list too, in which every partner entry
// is refused as a duplicate of the own entry of the same name and the partner
// handler's conversions are lost. A new profile without folders (as the
// engine makes it, flag 0) is therefore given two lists.
void SeparateLists(CCVXProfile& newFile)
{
    if (newFile.fileMap().ListBEmpty() && newFile.fileMap().ListAEmpty()) {
        newFile.SetTwoListFlag(1);
    }
}

// A pair whose handler asked for it to be dropped loses its partner and its folders.
void DropPartner(CCVXProfile& newFile)
{
    newFile.profile.partnerSystemId = 0;
    newFile.profile.textA.clear();
    newFile.ClearFileMaps();
    newFile.ClearFileMap();
    newFile.profile.option10 = 0; // and with them its history
}

// UpgradeFolderEntry with the folder descriptions of the caller (handler not null).
HRESULT UpgradeEntry(EntryFolders& folders, IConnectorUpgradeHandler* handler, bool ownSide, FileMapEntry& entry,
                     IFolderDataStorageMap* newFolders, IFolderDataStorageMap* oldFolders)
{
    if (!folders.Prepare(entry)) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }

    const HRESULT r =
        handler->UpgradeFolder(&folders.folder(), entry.name2.c_str(), oldFolders, &folders.replacement(), newFolders);
    if (r == CU_E_DROP_SYNC_PAIR) {
        return r;
    }
    const bool replaced = r == CU_S_USE_REPLACEMENT_FOLDER;
    const CFolderImpl& source = replaced ? folders.replacement() : folders.folder();
    // Handlers set only the low byte of the flag; the folder built from the
    // entry keeps the entry's upper bytes, the replacement has none.
    const uint32_t upperFlag = replaced ? 0 : (entry.value & ~0xFFu);
    entry.value = upperFlag | source.Flag();
    entry.name1 = source.Name();
    entry.stamp =
        static_cast<uint64_t>(source.FolderValue()) | (static_cast<uint64_t>(source.FolderValueExtension()) << 32);

    if (entry.name2.find(kSectionMarker) != std::string::npos) {
        const std::string digits = std::to_string(source.FolderNumber());
        if (ownSide) {
            // The old identifier's leading type character, when it has one;
            // without one the identifier is ";" and the number, so that the
            // number is not lost.
            entry.name3 = entry.name3.substr(0, 1) + kFolderIdSeparator + digits;
        } else {
            entry.name3 = digits;
        }
        entry.name2 = digits;
    }
    return r;
}

} // namespace

HRESULT CUpgradeManager::OpenFolderStorageMap(const wchar_t* dir, const wchar_t* profile, const GUID* connectorId,
                                              IFolderDataStorageMap** out)
{
    if (dir == nullptr || profile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    CStorageFactory factory;
    return factory.CreateFolderDataStorageMap(ConfigurationDirectory(dir, profile).c_str(), connectorId, out);
}

HRESULT CUpgradeManager::CopyFolderAreaFiles(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                             const wchar_t* newProfile, const GUID* oldId, const GUID* newId)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr || oldId == nullptr ||
        newId == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    const std::wstring source = ConfigurationDirectory(oldDir, oldProfile) + L"\\" + ConnectorDirectoryName(*oldId);
    const std::wstring target = ConfigurationDirectory(newDir, newProfile) + L"\\" + ConnectorDirectoryName(*newId);
    for (const std::wstring& file : ListFolderAreaFiles(source)) {
        const std::wstring base = file.substr(0, file.rfind(L'.'));
        const std::wstring from = source + L"\\" + base + L".CFG";
        const std::wstring to = target + L"\\" + base + L".CFG";
        // A file of the new configuration is never overwritten; a copy that
        // fails is left out, and logged unless the file or the target
        // directory is not there yet (the next profile's copy may then make it).
        if (from.size() >= MAX_PATH || to.size() >= MAX_PATH) {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(from).c_str(), CU_HR_E_INVALIDARG);
        } else if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_PATH_NOT_FOUND &&
                error != ERROR_FILE_NOT_FOUND) {
                TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(from).c_str(), ResultFromWin32(static_cast<long>(error)));
            }
        }
    }
    return CU_S_OK;
}

HRESULT CUpgradeManager::UpgradeFolderEntry(IConnectorUpgradeHandler* handler, bool ownSide, FileMapEntry* entry,
                                            IFolderDataStorageMap* newFolders, IFolderDataStorageMap* oldFolders)
{
    if (handler == nullptr) {
        return CU_S_OK;
    }
    if (entry == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    EntryFolders folders;
    return UpgradeEntry(folders, handler, ownSide, *entry, newFolders, oldFolders);
}

HRESULT CUpgradeManager::UpgradeFolders(IConnectorUpgradeHandler* handler, bool ownSide, CCVXProfile& newObject,
                                        IFolderDataStorageMap* newFolders, CCVXProfile& oldObject,
                                        IFolderDataStorageMap* oldFolders)
{
    HRESULT r = CU_S_OK;
    EntryFolders folders;
    // Each old entry is copied into this one, handed to the handler and moved
    // into the new map, which gives it back the room of an entry it let go:
    // after the first profile no entry allocates.
    FileMapEntry entry;
    oldObject.fileMap().VisitEntriesByKey(!ownSide, [&](const FileMapEntry& old) {
        entry.key = old.key;
        entry.name1.assign(old.name1);
        entry.name2.assign(old.name2);
        entry.name3.assign(old.name3);
        entry.value = old.value;
        entry.stamp = old.stamp;
        r = handler != nullptr ? UpgradeEntry(folders, handler, ownSide, entry, newFolders, oldFolders) : CU_S_OK;
        if (r == CU_E_DROP_SYNC_PAIR) {
            return false;
        }
        if (ownSide) {
            newObject.AddFileMapEntry(std::move(entry));
        } else {
            newObject.AddNewFileMapEntry(std::move(entry));
        }
        return true;
    });
    return r;
}

HRESULT CUpgradeManager::UpgradeSyncPairs(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                          const wchar_t* newProfile, IConnectorsVersionMap* map)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        // The old connectors' user areas, which the handlers open when they
        // are initialised, are read once for all the runs of the stage.
        OldUserAreaShare oldUserAreas;
        ProfileStageFrame frame(oldDir, oldProfile, newDir, newProfile, map, true);
        // Without the old file no profile pairs: the stage then carries nothing.
        IgnoreResult(frame.Open());
        // The new profile storage file stays open, under its lock, for the
        // stage: every paired profile loads and saves its record and map in
        // it. Nothing else opens it meanwhile. The handlers called here are
        // given folder storage maps and folders (the folder area files of the
        // connector directories), never the profile file; the built-in
        // handlers do not open it, and a connector library's handler has no
        // part of its contract that asks it to build that file's path. The
        // engine does not run in this stage. The stage rewrites every paired
        // profile's map, most of the file: it works on a copy of the file,
        // which takes the file's place once at the end.
        frame.HoldNewFile(true);
        CCVXProfile& newFile = frame.NewFile();
        CCVXProfile& oldFile = frame.OldFile();

        ConnectorVersionInfo ownEntry;
        if (!FindConnector(map, newFile.header.connectorName.c_str(), newFile.header.configurationNumber, &ownEntry)) {
            return TkSSLog_Error_S(kUnit, __LINE__, newFile.header.connectorName.c_str(), CU_E_UNKNOWN_PAIR_CONNECTOR);
        }
        // The old version of the own connector, as the source of its handler's runs.
        ConnectorVersionInfo ownOldVersion;
        const GUID ownSourceId = FindOldVersion(map, oldFile.header.connectorName.c_str(),
                                                oldFile.header.configurationNumber, &ownOldVersion)
                                     ? SourceIdOf(ownOldVersion)
                                     : ownEntry.id;
        OldFolderAreaCopies oldFolderAreas(ConfigurationDirectory(oldDir, oldProfile));

        // The result is that of the last profile processed.
        HRESULT hr = CU_S_OK;
        std::vector<int32_t> keys;
        const int32_t count = frame.NewProfileCount();
        for (int32_t i = 0; i < count; ++i) {
            if (!frame.Match(i)) {
                continue;
            }
            ReportProgress(kProgressSyncPairs, 0);
            if (oldFile.GetFileMapKeys(keys) <= 0) {
                continue;
            }
            SeparateLists(newFile);
            const uint32_t dataType = Widened(newFile.profile.dataType);
            const uint32_t subType = Widened(newFile.profile.optionCode);

            PairSide own;
            own.SetUp(*this, ownEntry.id, ownSourceId, oldDir, oldProfile, newDir, newProfile, dataType, subType,
                      context_->languageId);
            // Copied for every paired profile: the new connector directory
            // may appear during the stage, and files already there stay.
            CopyFolderAreaFiles(oldDir, oldProfile, newDir, newProfile, &ownEntry.id, &ownEntry.id);

            PairSide partner;
            ConnectorVersionInfo partnerEntry;
            if (!oldFile.profile.textA.empty() &&
                FindConnector(map, newFile.profile.textA.c_str(), newFile.profile.partnerSystemId, &partnerEntry)) {
                ConnectorVersionInfo partnerOldVersion;
                const GUID partnerSourceId = FindOldVersion(map, oldFile.profile.textA.c_str(),
                                                            oldFile.profile.partnerSystemId, &partnerOldVersion)
                                                 ? SourceIdOf(partnerOldVersion)
                                                 : partnerEntry.id;
                partner.SetUp(*this, partnerEntry.id, partnerSourceId, oldDir, oldProfile, newDir, newProfile, dataType,
                              subType, context_->languageId);
            }
            CopyFolderAreaFiles(oldDir, oldProfile, newDir, newProfile, &partnerEntry.id, &partnerEntry.id);

            hr = UpgradeSide(own, true, ownEntry.id, oldFolderAreas, newDir, newProfile, newFile, oldFile);
            if (Succeeded(hr)) {
                hr = UpgradeSide(partner, false, partnerEntry.id, oldFolderAreas, newDir, newProfile, newFile, oldFile);
                partner.Uninitialize();
            }
            // The own handler ends first (Uninitialize, Release), then the
            // partner's is released.
            own.End();
            partner.End();

            if (hr == CU_E_DROP_SYNC_PAIR) {
                DropPartner(newFile);
                hr = CU_S_OK;
            }
            const long saved = newFile.SaveProfile(ProfileStageFrame::kFirstProfileId + i);
            if (saved != 0) {
                TkSSLog_Error_S(kUnit, __LINE__, newFile.filePath().c_str(), saved);
            }
        }
        // The saves reach the file here (a failure is logged where it happens).
        // A file that someone else wrote meanwhile is not overwritten: that
        // writer's change stays and the stage fails.
        const long released = newFile.ReleaseFile();
        if (released == CU_E_PROFILE_FILE_CHANGED) {
            return CU_E_PROFILE_FILE_CHANGED;
        }
        if (released != 0) {
            return CU_STG_E_WRITEFAULT;
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

} // namespace cu
