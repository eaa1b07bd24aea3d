#include "configurationupgrade/manager/CUpgradeManager.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"
#include "configurationupgrade/connectors/IConfigurationXMLReader.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/BuiltInHandlerTable.h"
#include "configurationupgrade/connectors/CHandlerRun.h"
#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/OldConfigurationProbes.h"
#include "configurationupgrade/manager/CEmptyConfigurationBuilder.h"
#include "configurationupgrade/manager/CNewLocationGuard.h"
#include "configurationupgrade/steps/OldProfileSet.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/DataTypeCodes.h"
#include "configurationupgrade/support/GuardedResult.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/SilentFaults.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstring>
#include <memory>
#include <string>

namespace cu {

namespace {

// The profile name of the working configuration that Initialize builds in a temporary directory.
constexpr wchar_t kWorkingName[] = L"CVDATA";
constexpr wchar_t kDescriptionFileName[] = L"configurationupgrade.xml";
constexpr uint32_t kPathCapacity = MAX_PATH;
// In characters, terminator included. One buffer serves all calls, so a name must be copied before
// the next GetOldUserName overwrites it.
constexpr size_t kUserNameCapacity = 1024;

// The user name handed out by GetOldUserName lives here, so that it stays
// valid after the handler that produced it is released.
wchar_t g_userNameBuffer[kUserNameCapacity];

// Leaves room for the terminator: with MAX_PATH at 260, a path of 259 characters fits and one of
// 260 does not.
bool FitsPath(const std::wstring& path) { return path.size() < kPathCapacity; }

// A file of that name does not count, nor does a path whose attributes cannot be read.
bool DirectoryExists(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A directory of that name does not count as the file.
bool FileExists(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Owner of a version map or reader created by one operation.
struct VersionMapDeleter {
    void operator()(IConnectorsVersionMap* map) const { delete map; }
};
using VersionMapPtr = std::unique_ptr<IConnectorsVersionMap, VersionMapDeleter>;

struct ReaderDeleter {
    void operator()(IConfigurationXMLReader* reader) const { delete reader; }
};
using ReaderPtr = std::unique_ptr<IConfigurationXMLReader, ReaderDeleter>;

// Reads the version map through a fresh upgrade description reader; the
// reader lives only for this call.
HRESULT LoadVersionMap(CUpgradeManager& manager, UpgradeContext* context, const wchar_t* oldDir,
                       const wchar_t* oldProfile, const wchar_t* newDir, const wchar_t* newProfile,
                       VersionMapPtr& map)
{
    IConfigurationXMLReader* rawReader = nullptr;
    HRESULT hr = manager.CreateUpgradeDescriptionReader(context, oldDir, oldProfile, newDir, newProfile, &rawReader);
    // Takes ownership before the result is looked at, so the reader is freed on each way out.
    ReaderPtr reader(rawReader);
    if (Failed(hr)) {
        return hr;
    }
    IConnectorsVersionMap* rawMap = nullptr;
    hr = manager.ReadConnectorVersionMap(reader.get(), &rawMap);
    // Taken over even when reading failed, so that a map handed out along with a failure is still
    // freed. Callers look at the result first.
    map.reset(rawMap);
    return hr;
}

// An old-version record with this name (any letter case) and system id.
struct OldVersionNamed {
    // Only the pointer is kept; the text must stay valid for as long as the search runs.
    const char* name;
    int32_t systemId;
    bool operator()(const ConnectorVersionInfo& old) const
    {
        return old.systemId == systemId && EqualsNoCase(old.name, name);
    }
};

// Walks the old-version records of every entry in order; on the first match
// answers the record itself, or the entry that owns it when answerOwner is set.
template <typename Match>
bool FindInOldVersions(const IConnectorsVersionMap* map, Match match, bool answerOwner, ConnectorVersionInfo* out)
{
    // A missing map is treated as one without entries.
    if (map == nullptr) {
        return false;
    }
    const uint32_t count = map->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        // Made anew for each round, so nothing of the entry before it lingers.
        ConnectorVersionInfo entry;
        // An entry that cannot be read is passed over, and the search goes on with the next.
        if (Failed(map->GetAt(i, &entry))) {
            continue;
        }
        for (const ConnectorVersionInfo& old : entry.oldVersions) {
            if (match(old)) {
                // out may be null when only the yes or no matters. If entry A lists old versions B
                // and C, a search that matches C gives A with answerOwner set and C without it.
                if (out != nullptr) {
                    *out = answerOwner ? entry : old;
                }
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The identifier is read only after the old configuration has passed its check; when the check
// fails, oldMainId is left as it was.
HRESULT CUpgradeManager::CheckOldMainConnector(const wchar_t* oldDir, const wchar_t* oldProfile, GUID* oldMainId)
{
    HRESULT hr = CheckOldConfiguration(oldDir, oldProfile);
    if (Succeeded(hr)) {
        hr = ReadMainConnectorId(oldDir, oldProfile, oldMainId);
    }
    return hr;
}

HRESULT CUpgradeManager::UpgradeConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile,
                                              const wchar_t* newDir, const wchar_t* newProfile)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    // A part that ran out of memory or did not get a file's lock may have
    // done without what it asked for and gone on: counted from the start, so
    // that the checks and the set-up before the stages count too.
    const SilentFaultCounts faultsBefore = CurrentSilentFaults();
    // Both locations are checked before anything is read or created: the
    // roll-back of a failed upgrade removes the new directories, so they must
    // be plain names inside newDir and apart from the old configuration.
    const ConfigurationLocation oldLocation(oldDir, oldProfile);
    const ConfigurationLocation newLocation(newDir, newProfile);
    HRESULT hr = oldLocation.Check("old");
    if (Succeeded(hr)) hr = newLocation.Check("new");
    if (Succeeded(hr)) hr = ConfigurationLocation::CheckApart(oldLocation, newLocation);
    // The old configuration's directories are checked for links once for the
    // upgrade, each file it reads then on its own.
    OldDirectoryChecks oldDirectories;
    // The old profiles, copied (for the check first) and loaded once for all the stages.
    OldProfileSet oldProfiles(oldDir, oldProfile, true);
    GUID oldMainId{};
    if (Succeeded(hr)) hr = CheckOldMainConnector(oldDir, oldProfile, &oldMainId);
    if (Failed(hr)) {
        return hr;
    }
    // The engine is loaded once for the builders of this upgrade.
    const UniqueModule engine = CEmptyConfigurationBuilder::HoldEngineLibrary(*context_);
    // The new location is the upgrade's from here on: locked, with an
    // interrupted upgrade undone and an earlier configuration set aside, and
    // every change recorded in its journal.
    CNewLocationGuard guard(oldLocation, newLocation);
    hr = GuardedResult([&]() { return guard.Begin(); });
    if (Failed(hr)) {
        guard.RollBack();
        return hr;
    }
    newLocation_ = &guard;
    hr = GuardedResult([&]() { return UpgradeNewConfiguration(oldDir, oldProfile, newDir, newProfile, oldMainId); });
    if (Succeeded(hr)) {
        // Its result does not change the upgrade's.
        IgnoreResult(GuardedResult([&]() { return ActivatePalmOs(newDir, newProfile); }));
    }
    if (Succeeded(hr)) {
        hr = ResultOfSilentFaultsSince(faultsBefore, "CUpgradeManager", __LINE__);
    }
    // A change beside the configurations directory that was refused fails
    // the upgrade; else the journal becomes the configuration's record.
    if (Succeeded(hr)) {
        hr = GuardedResult([&]() { return guard.Complete(); });
    }
    if (Failed(hr)) {
        // The upgrade's failure is the answer; the roll-back logs its own.
        IgnoreResult(GuardedResult([&]() { return Rollback(oldDir, oldProfile, newDir, newProfile); }));
        guard.RollBack();
    }
    newLocation_ = nullptr;
    return hr;
}

// Runs the stages in a fixed order and stops at the first failure. It cleans up nothing itself: a
// half-built configuration is left for the caller to roll back.
HRESULT CUpgradeManager::UpgradeNewConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                 const wchar_t* newDir, const wchar_t* newProfile,
                                                 const GUID& oldMainId)
{
    // Comes first because the description reader is then opened on the directory of the new
    // configuration as well.
    HRESULT hr = BuildEmptyConfiguration(newDir, newProfile);
    // Owned here for the whole run; the stages borrow it as a plain pointer.
    VersionMapPtr map;
    if (Succeeded(hr)) {
        hr = LoadVersionMap(*this, context_, oldDir, oldProfile, newDir, newProfile, map);
    }
    if (Failed(hr)) {
        return hr;
    }

    // A registry that could not be built finds no handler: the settings stay as they are.
    IgnoreResult(CConnectorHandlerFactory::BuildHandlerRegistry(map.get(), &context_->productId, BuiltInHandlers()));
    SetInstalledPasswordKeyMaterial(ProductPasswordKeyMaterial(context_->productId));

    ConnectorVersionInfo mainEntry;
    // When no entry lists the old main connector among its old versions, the call is skipped and
    // hr stays a success, so the empty configuration keeps the main connector it was built with.
    if (map && FindConnectorForOldId(map.get(), &oldMainId, &mainEntry)) {
        hr = SetMainConnector(newDir, newProfile, &mainEntry.id);
    }
    if (Succeeded(hr)) hr = UpgradeProfiles(oldDir, oldProfile, newDir, newProfile, map.get());
    if (Succeeded(hr)) hr = UpgradeConnectorSettings(oldDir, oldProfile, newDir, newProfile, map.get());
    // Rebuilt between the connector settings and the sync pairs, so the stages from here on work
    // on the rebuilt configuration.
    if (Succeeded(hr)) hr = RebuildConfiguration(newDir, newProfile);
    if (Succeeded(hr)) hr = UpgradeSyncPairs(oldDir, oldProfile, newDir, newProfile, map.get());
    if (Succeeded(hr)) hr = UpgradeFieldMaps(oldDir, oldProfile, newDir, newProfile, map.get());
    if (Succeeded(hr)) hr = UpgradeFilters(oldDir, oldProfile, newDir, newProfile, map.get(), context_->languageId);
    if (Succeeded(hr)) hr = UpgradeHistory(oldDir, oldProfile, newDir, newProfile, map.get());
    if (Succeeded(hr)) hr = CopyProductInfo(oldDir, oldProfile, newDir, newProfile);
    return hr;
}

HRESULT CUpgradeManager::ParseOldConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile, GUID* connectorId,
                                               wchar_t* userName, uint32_t* userNameLength)
{
    if (oldDir == nullptr || oldProfile == nullptr || connectorId == nullptr || userName == nullptr ||
        userNameLength == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    OldDirectoryChecks oldDirectories;
    GUID oldMainId{};
    HRESULT hr = ConfigurationLocation(oldDir, oldProfile).Check("old");
    if (Succeeded(hr)) hr = CheckOldMainConnector(oldDir, oldProfile, &oldMainId);
    if (Failed(hr)) {
        return hr;
    }
    // The working configuration stands in for the new one.
    VersionMapPtr map;
    hr = LoadVersionMap(*this, context_, oldDir, oldProfile, context_->workingDirectory.c_str(),
                        context_->workingName.c_str(), map);
    if (Failed(hr)) {
        return hr;
    }
    // A registry that could not be built finds no handler: the settings stay as they are.
    IgnoreResult(CConnectorHandlerFactory::BuildHandlerRegistry(map.get(), &context_->productId, BuiltInHandlers()));
    SetInstalledPasswordKeyMaterial(ProductPasswordKeyMaterial(context_->productId));

    GUID resultId = oldMainId;
    ConnectorVersionInfo entry;
    if (map && FindConnectorForOldId(map.get(), &oldMainId, &entry)) {
        resultId = entry.id;
    }
    *connectorId = resultId;

    wchar_t* name = nullptr;
    wchar_t* second = nullptr;
    hr = GetOldUserName(oldDir, oldProfile, &resultId, &oldMainId, &name, &second);
    if (Succeeded(hr) && name != nullptr) {
        const size_t needed = std::wcslen(name) + 1;
        if (*userNameLength < needed) {
            *userNameLength = static_cast<uint32_t>(needed);
            return CU_E_BUFFER_TOO_SMALL;
        }
        std::memcpy(userName, name, needed * sizeof(wchar_t));
        *userNameLength = static_cast<uint32_t>(needed);
    }
    return hr;
}

HRESULT CUpgradeManager::Initialize()
{
    // What earlier processes of the library left in the temporary path when
    // they were stopped goes first; a directory of a running one stays.
    RemoveAbandonedTemporaryDirectories();
    // The working directory is made under a fresh name of the library's own
    // form, in one step: no name is reserved and given up before the engine
    // builds the working configuration in it.
    std::wstring directory;
    if (!MakeOwnedTemporaryDirectory(directory)) {
        const long error = static_cast<long>(::GetLastError());
        return ResultFromWin32(error != 0 ? error : ERROR_PATH_NOT_FOUND);
    }
    context_->workingDirectory = directory;
    context_->workingName = kWorkingName;
    const HRESULT hr = BuildEmptyConfiguration(context_->workingDirectory.c_str(), context_->workingName.c_str());
    if (Failed(hr)) {
        // Best effort: the directory was made for the working configuration alone.
        IgnoreResult(RemoveTreeWithoutLinks(directory));
    }
    return hr;
}

HRESULT CUpgradeManager::Uninitialize()
{
    const std::string directory = WideToUtf8(context_->workingDirectory);
    if (directory.find(':') != std::string::npos) {
        // Best effort: a working directory left behind is not an error of the
        // host (a later process removes it once this one has ended).
        IgnoreResult(RemoveTreeWithoutLinks(context_->workingDirectory));
    }
    return CU_S_OK;
}

// Finds only what BuildHandlerRegistry has registered, so the registry has to be built before the
// first call.
HRESULT CUpgradeManager::GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out)
{
    return CConnectorHandlerFactory::GetConnectorUpgradeHandler(connectorId, out);
}

// The builder lives for this call only, so the engine library is loaded and let go again each
// time; the other builder calls in this class do the same.
HRESULT CUpgradeManager::BuildEmptyConfiguration(const wchar_t* dir, const wchar_t* profile)
{
    CEmptyConfigurationBuilder builder(context_);
    return builder.BuildConfiguration(dir, profile);
}

HRESULT CUpgradeManager::SetMainConnector(const wchar_t* dir, const wchar_t* profile, const GUID* connectorId)
{
    CEmptyConfigurationBuilder builder(context_);
    return builder.SetMainConnector(dir, profile, connectorId);
}

// Does not check the location itself; CheckOldMainConnector has the old configuration checked
// first.
HRESULT CUpgradeManager::ReadMainConnectorId(const wchar_t* oldDir, const wchar_t* oldProfile, GUID* out)
{
    const std::wstring tablesPath = ConfigurationDirectory(oldDir, oldProfile) + L"\\" + kTableFileName;
    return ReadMainConnectorIdFromTables(tablesPath.c_str(), out);
}

// Closes the reader whether or not the map was read, so it serves for one map. The reader still
// belongs to the caller, who also becomes the owner of the map.
HRESULT CUpgradeManager::ReadConnectorVersionMap(IConfigurationXMLReader* reader, IConnectorsVersionMap** out)
{
    if (reader == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    const HRESULT hr = reader->ReadConnectorVersionMap(out);
    // The reader only read the table files: the map is the answer.
    IgnoreResult(reader->Close());
    return hr;
}

// On success out receives the same pointer as reader, not a second object, so ownership stays
// where it was. On failure out is not written.
HRESULT CUpgradeManager::OpenUpgradeDescription(const wchar_t* productDir, const wchar_t* descriptionPath,
                                                const wchar_t* oldConfigDir, const wchar_t* newConfigDir,
                                                IConfigurationXMLReader* reader, IConfigurationXMLReader** out)
{
    if (productDir == nullptr || descriptionPath == nullptr || oldConfigDir == nullptr || newConfigDir == nullptr ||
        reader == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    HRESULT hr = reader->Open(productDir, descriptionPath, oldConfigDir, newConfigDir);
    if (Succeeded(hr)) {
        *out = reader;
    }
    return hr;
}

HRESULT CUpgradeManager::GetProductPath(wchar_t* buffer, uint32_t capacity)
{
    // The cu:: is needed: without it the name would find this member function and not the free
    // one.
    return cu::GetProductPath(&context_->productId, buffer, capacity);
}

// On success the caller owns an opened reader and must delete it. On failure out is not written,
// so callers set it to null beforehand.
HRESULT CUpgradeManager::CreateUpgradeDescriptionReader(UpgradeContext* context, const wchar_t* oldDir,
                                                        const wchar_t* oldProfile, const wchar_t* newDir,
                                                        const wchar_t* newProfile, IConfigurationXMLReader** out)
{
    if (context == nullptr || oldDir == nullptr || oldProfile == nullptr || newDir == nullptr ||
        newProfile == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    wchar_t productDir[kPathCapacity] = {};
    std::wstring descriptionPath;
    // When the product path cannot be had, both texts stay empty but not null, and it is left to
    // the reader's Open to give the answer.
    if (Succeeded(GetProductPath(productDir, kPathCapacity))) {
        descriptionPath = std::wstring(productDir) + L"\\" + kDescriptionFileName;
    }
    const std::wstring oldConfigDir = ConfigurationDirectory(oldDir, oldProfile);
    const std::wstring newConfigDir = ConfigurationDirectory(newDir, newProfile);

    IConfigurationXMLReader* rawReader = nullptr;
    HRESULT hr = CreateConfigurationXMLReader(&rawReader);
    if (Failed(hr)) {
        return hr;
    }
    // Owned from here until it is released to the caller, so a failed opening deletes it.
    ReaderPtr reader(rawReader);
    IConfigurationXMLReader* opened = nullptr;
    hr = OpenUpgradeDescription(productDir, descriptionPath.c_str(), oldConfigDir.c_str(), newConfigDir.c_str(),
                                reader.get(), &opened);
    if (Failed(hr)) {
        return hr;
    }
    *out = reader.release();
    return hr;
}

// Looks up the handler by the target identifier and runs it. When there is none, the lookup's
// result is returned as it is, and it is for the caller to decide whether that matters.
HRESULT CUpgradeManager::UpgradeConnector(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                          const wchar_t* newProfile, const GUID* targetId, const GUID* sourceId,
                                          uint32_t dataType, uint32_t subType)
{
    if (oldDir == nullptr || oldProfile == nullptr || newDir == nullptr || newProfile == nullptr ||
        targetId == nullptr || sourceId == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    IConnectorUpgradeHandler* handler = nullptr;
    HRESULT hr = GetConnectorUpgradeHandler(targetId, &handler);
    if (Failed(hr)) {
        return hr;
    }
    // The handler is handed over here and must not be used afterwards.
    return RunConnectorHandler(oldDir, oldProfile, newDir, newProfile, targetId, sourceId, dataType, subType,
                               context_->languageId, 0, handler);
}

// The name returned points into the shared buffer and is not to be freed. secondName is set to
// null once the arguments have passed the check.
HRESULT CUpgradeManager::GetOldUserName(const wchar_t* oldDir, const wchar_t* oldProfile, const GUID* connectorId,
                                        const GUID* sourceId, wchar_t** userName, wchar_t** secondName)
{
    if (userName == nullptr || secondName == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    CHandlerRun run;
    HRESULT hr = GetConnectorUpgradeHandler(connectorId, run.put());
    if (Succeeded(hr)) {
        // The new location is null because this run only asks about the old configuration and
        // upgrades nothing.
        hr = run.Describe(oldDir, oldProfile, nullptr, nullptr, connectorId, sourceId, kDataTypeWholeConnector,
                          kDataTypeWholeConnector, context_->languageId);
    }
    if (Succeeded(hr)) {
        hr = run.Initialize();
    }
    if (Succeeded(hr)) {
        hr = run.handler()->GetOldUserName(userName, secondName);
        if (Succeeded(hr) && *userName != nullptr) {
            // Cut to the buffer, always terminated.
            const size_t length = std::wcslen(*userName);
            // At most 1023 characters are copied, which leaves the last place for the terminator:
            // a name of 1030 characters loses its last 7.
            const size_t copy = length < kUserNameCapacity - 1 ? length : kUserNameCapacity - 1;
            std::memcpy(g_userNameBuffer, *userName, copy * sizeof(wchar_t));
            g_userNameBuffer[copy] = L'\0';
            *userName = g_userNameBuffer;
        }
    }
    // The second name belongs to the handler, which ends with the run: it is
    // not handed out as a pointer that would dangle.
    *secondName = nullptr;
    // On failure the caller gets null, not a pointer that a handler may have written before it
    // failed.
    if (Failed(hr)) {
        *userName = nullptr;
    }
    return hr;
}

HRESULT CUpgradeManager::RunConnectorHandler(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                             const wchar_t* newProfile, const GUID* targetId, const GUID* sourceId,
                                             uint32_t dataType, uint32_t subType, uint16_t /*languageId*/,
                                             uint32_t /*reserved*/, IConnectorUpgradeHandler* handler)
{
    if (handler == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    CHandlerRun run;
    run.Adopt(handler);
    // The built-in handlers that keep files beside the configurations
    // directory make and change them through the upgrade's guard.
    HRESULT hr = run.Describe(oldDir, oldProfile, newDir, newProfile, targetId, sourceId, dataType, subType,
                              context_->languageId, newLocation_ != nullptr ? &newLocation_->changes() : nullptr);
    if (Succeeded(hr)) {
        hr = run.Initialize();
    }
    if (Succeeded(hr)) {
        hr = run.handler()->UpgradeSettings();
    }
    return hr;
}

HRESULT CUpgradeManager::RebuildConfiguration(const wchar_t* newDir, const wchar_t* newProfile)
{
    CEmptyConfigurationBuilder builder(context_);
    return builder.RebuildConfiguration(newDir, newProfile);
}

// Works on the finished new configuration, searching in one session and activating in another.
// UpgradeConfiguration ignores the result, since a configuration may have no such entry.
HRESULT CUpgradeManager::ActivatePalmOs(const wchar_t* newDir, const wchar_t* newProfile)
{
    CEmptyConfigurationBuilder builder(context_);
    bool found = false;
    GUID entryId{};
    // A search that fails leaves found false.
    IgnoreResult(builder.FindPalmOs(newDir, newProfile, &found, &entryId));
    // found decides and not the search's result, which can be a failure even though the entry was
    // found.
    if (!found) {
        return CU_HR_E_FAIL;
    }
    return builder.ActivateEntry(newDir, newProfile, &entryId);
}

HRESULT CUpgradeManager::CopyProductInfo(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                         const wchar_t* newProfile)
{
    const std::wstring source = ConfigurationDirectory(oldDir, oldProfile) + L"\\" + kProductInfoFileName;
    const std::wstring target = ConfigurationDirectory(newDir, newProfile) + L"\\" + kProductInfoFileName;
    // An old file that is a link is not read (the log and the warnings say so).
    if (FitsPath(source) && FitsPath(target) && !IsOldEntryLinkChecked(oldDir, source) &&
        !::CopyFileW(source.c_str(), target.c_str(), TRUE)) {
        // No old file to carry, or an existing file of the new configuration,
        // which stays; any other failure is a file that could not be written.
        const long error = static_cast<long>(::GetLastError());
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS) {
            return TkSSLog_Error_S("CUpgradeManager", __LINE__, WideToUtf8(target).c_str(), ResultFromWin32(error));
        }
    }
    return CU_S_OK;
}

HRESULT CUpgradeManager::Rollback(const wchar_t* /*oldDir*/, const wchar_t* /*oldProfile*/,
                                  const wchar_t* /*newDir*/, const wchar_t* /*newProfile*/)
{
    // Only what this upgrade's journal lists is undone; without an upgrade in
    // progress nothing is known to be its own, and nothing is removed.
    if (newLocation_ != nullptr) {
        newLocation_->RollBack();
    }
    return CU_S_OK;
}

HRESULT CUpgradeManager::CheckOldConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile)
{
    if (oldDir == nullptr || oldProfile == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    const std::wstring configDir = ConfigurationDirectory(oldDir, oldProfile);
    const std::wstring tablesPath = configDir + L"\\" + kTableFileName;
    const std::wstring profilePath = configDir + L"\\" + kProfileFileName;
    if (!FitsPath(tablesPath) || !FitsPath(profilePath) || !DirectoryExists(configDir)) {
        return CU_E_OLD_CONFIGURATION;
    }
    // The old configuration is not read through a link: one in place of a
    // file it needs leaves nothing to read.
    for (const std::wstring* required : {&configDir, &tablesPath, &profilePath}) {
        if (ExamineOldPath(oldDir, *required) == PathEntry::Link) {
            return TkSSLog_Error_S("CUpgradeManager", __LINE__,
                                   (WideToUtf8(*required) + " of the old configuration is a link; not read").c_str(),
                                   CU_E_OLD_CONFIGURATION);
        }
    }
    if (!FileExists(tablesPath) || !TableFileHasRecords(tablesPath)) {
        return CU_E_OLD_CONFIGURATION;
    }
    if (!FileExists(profilePath)) {
        return CU_E_OLD_CONFIGURATION;
    }

    // The header is read from a temporary copy: opening a profile storage file
    // of an older version converts it, and the old one must stay as it is. The
    // copy is that of the upgrade's old profile set when one is current (the
    // stages use it next), else a set of the check's own.
    std::unique_ptr<OldProfileSet> ownSet;
    OldProfileSet* set = OldProfileSet::CurrentFor(oldDir, oldProfile);
    if (set == nullptr) {
        ownSet.reset(new OldProfileSet(oldDir, oldProfile, false));
        set = ownSet.get();
    }
    CCVXProfile copy;
    const bool readable = set->Open(copy) && ProfileFileHeaderIsReadable(Utf8ToWide(copy.filePath()));
    return readable ? CU_S_OK : CU_E_OLD_CONFIGURATION;
}

// Searches the entries themselves and not their old versions. Name and system identifier must both
// match, letter case does not count, and the first match wins.
bool CUpgradeManager::FindConnector(const IConnectorsVersionMap* map, const char* name, int32_t systemId,
                                    ConnectorVersionInfo* out)
{
    if (map == nullptr || name == nullptr) {
        return false;
    }
    const uint32_t count = map->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        ConnectorVersionInfo entry;
        if (Succeeded(map->GetAt(i, &entry)) && entry.systemId == systemId && EqualsNoCase(entry.name, name)) {
            if (out != nullptr) *out = entry;
            return true;
        }
    }
    return false;
}

// Gives the old-version record itself; FindConnectorOfOldVersion runs the same search but gives
// the entry that lists the record.
bool CUpgradeManager::FindOldVersion(const IConnectorsVersionMap* map, const char* name, int32_t systemId,
                                     ConnectorVersionInfo* out)
{
    return name != nullptr && FindInOldVersions(map, OldVersionNamed{name, systemId}, false, out);
}

// An old version without an identifier of its own goes by its translator's identifier.
GUID CUpgradeManager::SourceIdOf(const ConnectorVersionInfo& oldVersion)
{
    const GUID none{};
    return IsEqualGUID(oldVersion.id, none) ? oldVersion.translatorId : oldVersion.id;
}

// Answers which present connector took the place of an old one known by name and system
// identifier.
bool CUpgradeManager::FindConnectorOfOldVersion(const IConnectorsVersionMap* map, const char* name, int32_t systemId,
                                                ConnectorVersionInfo* out)
{
    return name != nullptr && FindInOldVersions(map, OldVersionNamed{name, systemId}, true, out);
}

// Answers which present connector took the place of an old one known by its identifier. On no
// match out is not written, so callers keep a default of their own.
bool CUpgradeManager::FindConnectorForOldId(const IConnectorsVersionMap* map, const GUID* oldId,
                                            ConnectorVersionInfo* out)
{
    if (oldId == nullptr) {
        return false;
    }
    auto matches = [oldId](const ConnectorVersionInfo& old) {
        // Both identifiers are compared because an old configuration may name a connector by
        // either, in keeping with the choice made in SourceIdOf.
        return IsEqualGUID(old.id, *oldId) || IsEqualGUID(old.translatorId, *oldId);
    };
    return FindInOldVersions(map, matches, true, out);
}

} // namespace cu
