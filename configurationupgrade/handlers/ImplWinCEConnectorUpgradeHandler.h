// Upgrade handler of the Windows Mobile connector. The connector keeps two
// files of its own in the directory "Windows Mobile Connector" beside the
// configurations directory, and a few options in its settings storage; the
// handler copies both into the new installation. Configurations of the older
// connector that kept no settings storage name the device in an INI-style
// options file instead, and their e-mail pairs are dropped.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"

#include <string>

namespace cu {

// The identifier text of the older Windows Mobile connector, in the letter
// case under which that connector named its options files (configuration
// data of the installation: the hash of exactly this spelling names the file).
inline constexpr const char CLSID_WinCEConnectorOld[] = "{2ceef60e-8416-44cc-866e-c898a5faf189}";

class ImplWinCEConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The connector's directory, beside the configurations directory.
    static constexpr const wchar_t* kConnectorDirectoryName = L"Windows Mobile Connector";

    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // With old settings: "DataSourceName" of section "General" in both
    // outputs (its read failure is the result). Without them: "DeviceName" of
    // section "General" of the old options file in userName. The names are
    // valid until Uninitialize; CU_E_INVALID_ARGUMENT for a missing out-pointer.
    [[nodiscard]] HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // Copies the connector's two files into the new connector directory, then
    // the settings of the pair side's data type. CU_E_NO_SETTINGS_STORAGE without a target
    // storage, or (after the files) without a source storage; CU_E_CONNECTOR_DIRECTORY when
    // there is no connector directory for the profile directories or a directory on the
    // new one's way is missing; CU_E_LINK_IN_NEW_LOCATION when a link stands where the
    // directory would be. A directory that cannot be made for another reason leaves the
    // two files out (a warning of the upgrade) and the settings are carried.
    [[nodiscard]] HRESULT UpgradeSettings() override;
    // Without old settings the e-mail pairs are dropped (CU_E_DROP_SYNC_PAIR); every
    // other folder is kept (0).
    [[nodiscard]] HRESULT UpgradeFolder(IFolder* folder, const char* folderKey, IFolderDataStorageMap* sourceFolders,
                                        IFolder* replacement, IFolderDataStorageMap* targetFolders) override;

    // The text whose connector file hash names the old options file of a
    // connector: the registry form of id, or the fixed spelling of a known
    // identifier that equals it ignoring case.
    static std::string OptionsFileIdentifierText(const GUID& id);

    ImplWinCEConnectorUpgradeHandler() = default;

private:
    void FreeResults() override;
    // "DeviceName" of the old options file ("" when there is none).
    [[nodiscard]] HRESULT ReadDeviceName(std::wstring& name) const;
    // The profile directory of the new side ("" when the information has none).
    std::wstring TargetDirectory() const;

    std::wstring userName_;
    std::wstring secondName_;
};

} // namespace cu
