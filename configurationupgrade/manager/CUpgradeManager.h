// The upgrade manager: runs the stages of an upgrade or a parse over the
// process-wide upgrade context. Built on the stack by each exported function
// for one operation; it keeps no state of its own between calls.
#pragma once

#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/connectors/ConnectorVersionInfo.h"
#include "configurationupgrade/support/ConfigurationPaths.h"

#include <windows.h>

#include <cstdint>

namespace cu {

struct IConfigurationXMLReader;
struct IConnectorsVersionMap;
struct IConnectorUpgradeHandler;
struct IFolderDataStorageMap;
struct FileMapEntry;
class CCVXProfile;
class CNewLocationGuard;

class CUpgradeManager {
public:
    explicit CUpgradeManager(UpgradeContext* context) : context_(context) {}

    // Slots in the order of the manager's table.
    [[nodiscard]] virtual HRESULT UpgradeConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                       const wchar_t* newDir, const wchar_t* newProfile);
    [[nodiscard]] virtual HRESULT ParseOldConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                        GUID* connectorId, wchar_t* userName, uint32_t* userNameLength);
    [[nodiscard]] virtual HRESULT Initialize();
    [[nodiscard]] virtual HRESULT Uninitialize();
    [[nodiscard]] virtual HRESULT GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out);
    virtual ~CUpgradeManager() = default;
    [[nodiscard]] virtual HRESULT BuildEmptyConfiguration(const wchar_t* dir, const wchar_t* profile);
    [[nodiscard]] virtual HRESULT SetMainConnector(const wchar_t* dir, const wchar_t* profile, const GUID* connectorId);
    [[nodiscard]] virtual HRESULT ReadMainConnectorId(const wchar_t* oldDir, const wchar_t* oldProfile, GUID* out);
    [[nodiscard]] virtual HRESULT ReadConnectorVersionMap(IConfigurationXMLReader* reader, IConnectorsVersionMap** out);
    [[nodiscard]] virtual HRESULT ReadMainConnectorIdFromTables(const wchar_t* tablesPath, GUID* out);
    [[nodiscard]] virtual HRESULT UpgradeProfiles(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                  const wchar_t* newDir, const wchar_t* newProfile,
                                                  IConnectorsVersionMap* map);
    [[nodiscard]] virtual HRESULT UpgradeConnectorSettings(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                           const wchar_t* newDir, const wchar_t* newProfile,
                                                           IConnectorsVersionMap* map);
    [[nodiscard]] virtual HRESULT OpenUpgradeDescription(const wchar_t* productDir, const wchar_t* descriptionPath,
                                                         const wchar_t* oldConfigDir, const wchar_t* newConfigDir,
                                                         IConfigurationXMLReader* reader,
                                                         IConfigurationXMLReader** out);
    [[nodiscard]] virtual HRESULT GetProductPath(wchar_t* buffer, uint32_t capacity);
    [[nodiscard]] virtual HRESULT CreateUpgradeDescriptionReader(UpgradeContext* context, const wchar_t* oldDir,
                                                                 const wchar_t* oldProfile, const wchar_t* newDir,
                                                                 const wchar_t* newProfile,
                                                                 IConfigurationXMLReader** out);
    [[nodiscard]] virtual HRESULT UpgradeConnector(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                   const wchar_t* newDir, const wchar_t* newProfile,
                                                   const GUID* targetId, const GUID* sourceId, uint32_t dataType,
                                                   uint32_t subType);
    [[nodiscard]] virtual HRESULT GetOldUserName(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                 const GUID* connectorId, const GUID* sourceId, wchar_t** userName,
                                                 wchar_t** secondName);
    [[nodiscard]] virtual HRESULT RunConnectorHandler(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                      const wchar_t* newDir, const wchar_t* newProfile,
                                                      const GUID* targetId, const GUID* sourceId, uint32_t dataType,
                                                      uint32_t subType, uint16_t languageId, uint32_t reserved,
                                                      IConnectorUpgradeHandler* handler);
    [[nodiscard]] virtual HRESULT UpgradeSyncPairs(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                   const wchar_t* newDir, const wchar_t* newProfile,
                                                   IConnectorsVersionMap* map);
    [[nodiscard]] virtual HRESULT UpgradeFieldMaps(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                   const wchar_t* newDir, const wchar_t* newProfile,
                                                   IConnectorsVersionMap* map);
    [[nodiscard]] virtual HRESULT UpgradeFilters(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                 const wchar_t* newDir, const wchar_t* newProfile,
                                                 IConnectorsVersionMap* map, uint16_t languageId);
    [[nodiscard]] virtual HRESULT UpgradeHistory(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                 const wchar_t* newDir, const wchar_t* newProfile,
                                                 IConnectorsVersionMap* map);
    [[nodiscard]] virtual HRESULT RebuildConfiguration(const wchar_t* newDir, const wchar_t* newProfile);
    [[nodiscard]] virtual HRESULT ActivatePalmOs(const wchar_t* newDir, const wchar_t* newProfile);
    [[nodiscard]] virtual HRESULT CopyProductInfo(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                  const wchar_t* newDir, const wchar_t* newProfile);
    [[nodiscard]] virtual HRESULT Rollback(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                           const wchar_t* newProfile);
    [[nodiscard]] virtual HRESULT CheckOldConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile);

    // Connector lookups over a version map: each walks the entries in order and
    // answers a copy of the first hit. Names compare without regard to case.
    [[nodiscard]] static bool FindConnector(const IConnectorsVersionMap* map, const char* name, int32_t systemId,
                                            ConnectorVersionInfo* out);
    [[nodiscard]] static bool FindOldVersion(const IConnectorsVersionMap* map, const char* name, int32_t systemId,
                                             ConnectorVersionInfo* out);
    // The identifier by which an old version is handed to a handler as the
    // source connector: its own, or its translator identifier when it has none.
    static GUID SourceIdOf(const ConnectorVersionInfo& oldVersion);
    [[nodiscard]] static bool FindConnectorOfOldVersion(const IConnectorsVersionMap* map, const char* name,
                                                        int32_t systemId, ConnectorVersionInfo* out);
    [[nodiscard]] static bool FindConnectorForOldId(const IConnectorsVersionMap* map, const GUID* oldId,
                                                    ConnectorVersionInfo* out);

    // The folder operations of the sync pair stage (outside the table).
    // The folder storage map of connectorId in {dir}\{profile}.CFG.
    [[nodiscard]] static HRESULT OpenFolderStorageMap(const wchar_t* dir, const wchar_t* profile,
                                                      const GUID* connectorId, IFolderDataStorageMap** out);
    // Copies the folder area files of oldId's directory of the old configuration
    // into newId's directory of the new one, never overwriting. Answers 0.
    static HRESULT CopyFolderAreaFiles(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                       const wchar_t* newProfile, const GUID* oldId, const GUID* newId);
    // Carries one side of the loaded old profile's file map into the new
    // profile, each folder through handler; answers the last folder's result.
    [[nodiscard]] static HRESULT UpgradeFolders(IConnectorUpgradeHandler* handler, bool ownSide, CCVXProfile& newObject,
                                                IFolderDataStorageMap* newFolders, CCVXProfile& oldObject,
                                                IFolderDataStorageMap* oldFolders);
    // Lets handler upgrade one folder entry in place.
    [[nodiscard]] static HRESULT UpgradeFolderEntry(IConnectorUpgradeHandler* handler, bool ownSide,
                                                    FileMapEntry* entry, IFolderDataStorageMap* newFolders,
                                                    IFolderDataStorageMap* oldFolders);

protected:
    UpgradeContext* context() const { return context_; }
    // Sends code and detail to the context's progress callback, when one is set.
    HRESULT ReportProgress(uint32_t code, uint32_t detail) const
    {
        return cu::ReportProgress(context_ != nullptr ? context_->progressCallback : nullptr, code, detail);
    }

private:
    // The first two stages of an upgrade or a parse: the old configuration
    // checked, then its main connector identifier read.
    [[nodiscard]] HRESULT CheckOldMainConnector(const wchar_t* oldDir, const wchar_t* oldProfile, GUID* oldMainId);
    // The stages from the empty configuration to the product information file.
    [[nodiscard]] HRESULT UpgradeNewConfiguration(const wchar_t* oldDir, const wchar_t* oldProfile,
                                                  const wchar_t* newDir, const wchar_t* newProfile,
                                                  const GUID& oldMainId);

    UpgradeContext* context_;
    // The new location of the upgrade in progress, for the roll-back and the
    // handlers' changes beside the configurations directory; set only while
    // UpgradeConfiguration runs.
    CNewLocationGuard* newLocation_ = nullptr;
};

} // namespace cu
