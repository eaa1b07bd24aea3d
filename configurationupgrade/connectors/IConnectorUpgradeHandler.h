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
    [[nodiscard]] virtual HRESULT Initialize(IConnectorUpgradeInfo* info) = 0;
    [[nodiscard]] virtual HRESULT Uninitialize() = 0;
    // The strings stay owned by the handler until its next call or Uninitialize.
    [[nodiscard]] virtual HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) = 0;
    [[nodiscard]] virtual HRESULT UpgradeSettings() = 0;
    // 0: keep folder's values; CU_S_USE_REPLACEMENT_FOLDER: take replacement's; CU_E_DROP_SYNC_PAIR: drop the pair.
    [[nodiscard]] virtual HRESULT UpgradeFolder(IFolder* folder, const char* folderKey,
                                                IFolderDataStorageMap* sourceFolders, IFolder* replacement,
                                                IFolderDataStorageMap* targetFolders) = 0;
    // 0 with *newId set; CU_HR_E_NOTIMPL: stop asking this handler.
    [[nodiscard]] virtual HRESULT TranslateHistoryId(const char* oldId, char** newId) = 0;
    virtual HRESULT Release() = 0;
};

// Signature of a connector library's export "GetConnectorUpgradeHandler".
typedef HRESULT(__cdecl* GetConnectorUpgradeHandlerFunction)(const GUID* connectorId,
                                                               IConnectorUpgradeHandler** out);

} // namespace cu
