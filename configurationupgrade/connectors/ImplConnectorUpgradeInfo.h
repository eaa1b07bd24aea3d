// The library's connector upgrade information: the two configuration locations,
// the connector identifiers of each side, the data type and the language of one
// handler run; it opens the connector's user storage of either side.
#pragma once

#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace cu {

class INewLocationChanges;

class ImplConnectorUpgradeInfo : public IConnectorUpgradeInfo {
public:
    ImplConnectorUpgradeInfo() = default;
    ImplConnectorUpgradeInfo(const ImplConnectorUpgradeInfo&) = delete;
    ImplConnectorUpgradeInfo& operator=(const ImplConnectorUpgradeInfo&) = delete;

    // The side's directory and profile through the size negotiation (lengths in
    // characters including the NUL), and the connector's user storage of that
    // side: the source one read-only, the target one created when missing.
    [[nodiscard]] HRESULT GetSourceProfile(wchar_t* directory, uint32_t* directoryLength, wchar_t* profile,
                                           uint32_t* profileLength, IUserDataStorage2** storage) override;
    [[nodiscard]] HRESULT GetTargetProfile(wchar_t* directory, uint32_t* directoryLength, wchar_t* profile,
                                           uint32_t* profileLength, IUserDataStorage2** storage) override;
    [[nodiscard]] HRESULT GetLanguage(uint16_t* languageId) override;
    [[nodiscard]] HRESULT GetDataType(uint32_t* dataType, uint32_t* subType) override;
    [[nodiscard]] HRESULT GetConnectorIds(GUID* targetId, GUID* sourceId) override;
    HRESULT Release() override;

    // A null text becomes the empty text.
    [[nodiscard]] virtual HRESULT SetSourceProfile(const wchar_t* directory, const wchar_t* profile);
    [[nodiscard]] virtual HRESULT SetTargetProfile(const wchar_t* directory, const wchar_t* profile);
    [[nodiscard]] virtual HRESULT SetDataType(uint32_t dataType, uint32_t subType);
    [[nodiscard]] virtual HRESULT SetLanguage(uint16_t languageId);
    [[nodiscard]] virtual HRESULT SetConnectorIds(const GUID* targetId, const GUID* sourceId);
    virtual ~ImplConnectorUpgradeInfo() = default;
    // The user storage of id in the configuration directory path.
    [[nodiscard]] virtual HRESULT OpenUserStorage(const wchar_t* path, const GUID* id, bool compatibilityMode,
                                                  IUserDataStorage2** out, bool readOnly);

    // The upgrade's changes beside the configurations directory (not owned;
    // null outside an upgrade): a library-only part of the information,
    // which connector libraries never see.
    void SetNewLocationChanges(INewLocationChanges* changes) { changes_ = changes; }
    INewLocationChanges* newLocationChanges() const { return changes_; }

private:
    // One side's location and what its storage is opened with.
    struct ProfileSide {
        const std::wstring& directory;
        const std::wstring& profile;
        const GUID& id;
        bool hasStorage;  // false: the side offers no storage
        bool readOnly;
    };
    // The size negotiation of the texts, then the side's storage when asked for.
    [[nodiscard]] HRESULT AnswerProfile(const ProfileSide& side, wchar_t* directory, uint32_t* directoryLength,
                                        wchar_t* profile, uint32_t* profileLength, IUserDataStorage2** storage);

    std::wstring targetDirectory_;
    std::wstring targetProfile_;
    std::wstring sourceDirectory_;
    std::wstring sourceProfile_;
    uint32_t dataType_ = 0;
    uint32_t subType_ = 0;
    uint16_t language_ = 0;
    GUID targetId_{};
    GUID sourceId_{};
    INewLocationChanges* changes_ = nullptr;
};

// The upgrade's changes beside the configurations directory that info (the
// information a built-in handler is handed) carries; null when it carries
// none (outside an upgrade, or an information that is not the library's).
INewLocationChanges* NewLocationChangesOf(IConnectorUpgradeInfo* info);

} // namespace cu
