// The contract of a connector upgrade handler. Connector libraries supply their
// own through the export "GetConnectorUpgradeHandler": a plain abstract class
// (not a COM interface) whose operations use the compiler's default member
// calling convention (__thiscall on 32-bit Windows),
// slots in this order, no destructor in the interface (Release destroys it).
#pragma once

#include <windows.h>

namespace cu {

struct IConnectorUpgradeInfo;
struct IFolder;
struct IFolderDataStorageMap;

struct IConnectorUpgradeHandler {
    virtual HRESULT Initialize(IConnectorUpgradeInfo* info) = 0;
    virtual HRESULT Uninitialize() = 0;
    // The strings stay owned by the handler until its next call or Uninitialize.
    virtual HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) = 0;
    virtual HRESULT UpgradeSettings() = 0;
    // 0: keep folder's values; 0x00043C1A: take replacement's; 0x80043C1D: drop the pair.
    virtual HRESULT UpgradeFolder(IFolder* folder, const char* folderKey,
                                                    IFolderDataStorageMap* sourceFolders, IFolder* replacement,
                                                    IFolderDataStorageMap* targetFolders) = 0;
    // 0 with *newId set; 0x80004001: stop asking this handler.
    virtual HRESULT TranslateHistoryId(const char* oldId, char** newId) = 0;
    virtual HRESULT Release() = 0;
};

// Signature of a connector library's export "GetConnectorUpgradeHandler".
typedef HRESULT(__cdecl* GetConnectorUpgradeHandlerFunction)(const GUID* connectorId,
                                                               IConnectorUpgradeHandler** out);

} // namespace cu
