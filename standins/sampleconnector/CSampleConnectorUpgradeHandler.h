// The sample connector's own upgrade handler, supplied by its library.
//
// Settings (the connector's user storage of each side):
//   section "", key "Username"       string, copied
//   section "Sample", key "Server"   string, copied
//   section "Sample", key "PollMinutes" (old, integer minutes) becomes
//   section "Sample", key "PollSeconds" (new, integer seconds)
//   section "Sample", key "UpgradedBy" is written with "sampleconnector", so
//   that a reader can tell that this handler (not a built-in one) ran.
// The old user name is "Username" of section "" (text of the ANSI code page).
//
// Folders: UpgradeFolder decides by the folder key text of the pair side:
//   "drop:..."        0x80043C1D, the caller drops the pair;
//   "move:NAME"       the replacement folder receives the folder's number, flag,
//                     data and value and the name NAME (the folder's own name
//                     when NAME is empty); 0x00043C1A, the caller takes it;
//   "rename:NAME"     the folder itself is renamed to NAME; 0 (keep it);
//   anything else     0, the folder is kept unchanged.
// History identifiers are not translated (0x80004001).
#pragma once

#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/storage/StorageInterfaces.h"

#include <windows.h>

#include <string>

namespace cu {

class CSampleConnectorUpgradeHandler : public IConnectorUpgradeHandler {
public:
    CSampleConnectorUpgradeHandler() = default;
    CSampleConnectorUpgradeHandler(const CSampleConnectorUpgradeHandler&) = delete;
    CSampleConnectorUpgradeHandler& operator=(const CSampleConnectorUpgradeHandler&) = delete;

    HRESULT Initialize(IConnectorUpgradeInfo* info) override;
    HRESULT Uninitialize() override;
    HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    HRESULT UpgradeSettings() override;
    HRESULT UpgradeFolder(IFolder* folder, const char* folderKey,
                                            IFolderDataStorageMap* sourceFolders, IFolder* replacement,
                                            IFolderDataStorageMap* targetFolders) override;
    HRESULT TranslateHistoryId(const char* oldId, char** newId) override;
    HRESULT Release() override;

    virtual ~CSampleConnectorUpgradeHandler();

private:
    void ReleaseStorages();

    IConnectorUpgradeInfo* info_ = nullptr;  // not owned
    uint32_t dataType_ = 0;
    IUserDataStorage2* source_ = nullptr;     // one reference each, or null
    IUserDataStorage2* target_ = nullptr;
    std::wstring userName_;
    wchar_t empty_[1] = {L'\0'};
};

} // namespace cu
