#include "configurationupgrade/connectors/ImplConnectorUpgradeInfo.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/storage/OldUserAreaShare.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstring>
#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplConnectorUpgradeInfo";

// Checks both lengths (a length equal to the text's length is too small) and
// stores the needed lengths of the short ones; copies the texts when both fit.
HRESULT NegotiateTexts(const std::wstring& directoryText, const std::wstring& profileText, wchar_t* directory,
                       uint32_t* directoryLength, wchar_t* profile, uint32_t* profileLength)
{
    bool shortage = false;
    if (*directoryLength <= directoryText.size()) {
        *directoryLength = static_cast<uint32_t>(directoryText.size() + 1);
        shortage = true;
    }
    if (*profileLength <= profileText.size()) {
        *profileLength = static_cast<uint32_t>(profileText.size() + 1);
        shortage = true;
    }
    if (shortage) {
        return CU_E_BUFFER_TOO_SMALL;
    }
    if (directory != nullptr) {
        std::memcpy(directory, directoryText.c_str(), (directoryText.size() + 1) * sizeof(wchar_t));
    }
    std::memcpy(profile, profileText.c_str(), (profileText.size() + 1) * sizeof(wchar_t));
    return CU_S_OK;
}

// A location's two texts; a null text becomes the empty text.
HRESULT AssignLocation(const wchar_t* directory, const wchar_t* profile, std::wstring& directoryField,
                       std::wstring& profileField)
{
    try {
        directoryField = directory != nullptr ? directory : L"";
        profileField = profile != nullptr ? profile : L"";
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

// {directory}\{profile}.CFG
HRESULT ConfigurationPath(const std::wstring& directory, const std::wstring& profile, std::wstring& path)
{
    try {
        path = directory + L"\\" + profile + L".CFG";
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

} // namespace

HRESULT ImplConnectorUpgradeInfo::GetSourceProfile(wchar_t* directory, uint32_t* directoryLength,
                                                                     wchar_t* profile, uint32_t* profileLength,
                                                                     IUserDataStorage2** storage)
{
    if (storage == nullptr && (directoryLength == nullptr || profile == nullptr || profileLength == nullptr)) {
        return CU_E_INVALID_ARGUMENT;
    }
    // An information without a source location has no storage to offer.
    const ProfileSide side{sourceDirectory_, sourceProfile_, sourceId_, !sourceDirectory_.empty(), true};
    return AnswerProfile(side, directory, directoryLength, profile, profileLength, storage);
}

HRESULT ImplConnectorUpgradeInfo::GetTargetProfile(wchar_t* directory, uint32_t* directoryLength,
                                                                     wchar_t* profile, uint32_t* profileLength,
                                                                     IUserDataStorage2** storage)
{
    if (storage == nullptr &&
        (directory == nullptr || directoryLength == nullptr || profile == nullptr || profileLength == nullptr)) {
        return CU_E_INVALID_ARGUMENT;
    }
    // The old-user-name run has no target side: no profile, no storage.
    const ProfileSide side{targetDirectory_, targetProfile_, targetId_, !targetProfile_.empty(), false};
    return AnswerProfile(side, directory, directoryLength, profile, profileLength, storage);
}

HRESULT ImplConnectorUpgradeInfo::AnswerProfile(const ProfileSide& side, wchar_t* directory,
                                                uint32_t* directoryLength, wchar_t* profile, uint32_t* profileLength,
                                                IUserDataStorage2** storage)
{
    // Cleared on both sides, so that a caller never mistakes what it held
    // before for a storage when the side has none.
    if (storage != nullptr) {
        *storage = nullptr;
    }
    if (directoryLength != nullptr && profile != nullptr && profileLength != nullptr) {
        const HRESULT hr =
            NegotiateTexts(side.directory, side.profile, directory, directoryLength, profile, profileLength);
        if (Failed(hr)) {
            return hr;
        }
    }
    if (storage == nullptr || !side.hasStorage) {
        return CU_S_OK;
    }
    std::wstring path;
    const HRESULT hr = ConfigurationPath(side.directory, side.profile, path);
    if (Failed(hr)) {
        return hr;
    }
    return OpenUserStorage(path.c_str(), &side.id, false, storage, side.readOnly);
}

HRESULT ImplConnectorUpgradeInfo::GetLanguage(uint16_t* languageId)
{
    if (languageId == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *languageId = language_;
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::GetDataType(uint32_t* dataType, uint32_t* subType)
{
    if (dataType == nullptr || subType == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *dataType = dataType_;
    *subType = subType_;
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::GetConnectorIds(GUID* targetId, GUID* sourceId)
{
    if (targetId != nullptr) {
        *targetId = targetId_;
    }
    if (sourceId != nullptr) {
        *sourceId = sourceId_;
    }
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::Release()
{
    delete this;
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::SetSourceProfile(const wchar_t* directory, const wchar_t* profile)
{
    return AssignLocation(directory, profile, sourceDirectory_, sourceProfile_);
}

HRESULT ImplConnectorUpgradeInfo::SetTargetProfile(const wchar_t* directory, const wchar_t* profile)
{
    return AssignLocation(directory, profile, targetDirectory_, targetProfile_);
}

HRESULT ImplConnectorUpgradeInfo::SetDataType(uint32_t dataType, uint32_t subType)
{
    dataType_ = dataType;
    subType_ = subType;
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::SetLanguage(uint16_t languageId)
{
    language_ = languageId;
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::SetConnectorIds(const GUID* targetId, const GUID* sourceId)
{
    if (targetId == nullptr || sourceId == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    targetId_ = *targetId;
    sourceId_ = *sourceId;
    return CU_S_OK;
}

HRESULT ImplConnectorUpgradeInfo::OpenUserStorage(const wchar_t* path, const GUID* id, bool compatibilityMode,
                                                  IUserDataStorage2** out, bool readOnly)
{
    if (path == nullptr || id == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    // The source side belongs to the old configuration, which is only read:
    // a storage that is not there is answered as missing before the factory
    // would make the storage's directory for it. Within a stage that shares
    // the old user areas, the share answers.
    if (readOnly) {
        try {
            std::string file;
            if (!CStorageFactory::UserAreaPath(WideToUtf8(path), *id, compatibilityMode, file)) {
                return CU_E_INVALID_ARGUMENT;
            }
            // The old configuration is not read through a link: a user area
            // that is one counts as missing (logged, and a warning). The
            // share checks a file when it first reads it.
            OldUserAreaShare* share = OldUserAreaShare::Current();
            if (share != nullptr && !compatibilityMode) {
                return share->Open(path, file, out);
            }
            if (IsOldEntryLinkChecked(path, Utf8ToWide(file))) {
                return CU_STG_E_FILENOTFOUND;
            }
            if (!OldUserAreaShare::UserAreaExists(file)) {
                return CU_STG_E_FILENOTFOUND;
            }
        } catch (const std::bad_alloc&) {
            return CU_E_OUT_OF_MEMORY;
        }
    }
    CStorageFactory factory;
    return factory.CreateUserDataStorage(path, id, compatibilityMode, out, readOnly);
}

INewLocationChanges* NewLocationChangesOf(IConnectorUpgradeInfo* info)
{
    // Only the library's own information carries them; one that a test or a
    // caller made is not it.
    const auto* own = dynamic_cast<ImplConnectorUpgradeInfo*>(info);
    return own != nullptr ? own->newLocationChanges() : nullptr;
}

HRESULT CreateConnectorUpgradeInfo(const wchar_t* sourceDir, const wchar_t* sourceProfile, const wchar_t* targetDir,
                                   const wchar_t* targetProfile, const GUID* targetId, const GUID* sourceId,
                                   uint32_t dataType, uint32_t subType, uint16_t languageId,
                                   IConnectorUpgradeInfo** out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    ImplConnectorUpgradeInfo* info = new (std::nothrow) ImplConnectorUpgradeInfo();
    if (info == nullptr) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    // A missing identifier leaves both null; the storages then belong to the
    // null identifier, which no connector uses.
    // These setters refuse nothing.
    IgnoreResult(info->SetConnectorIds(targetId, sourceId));
    IgnoreResult(info->SetLanguage(languageId));
    // A location that could not be stored would send the handler to the wrong
    // (empty) place: only memory can make these fail.
    if (Failed(info->SetSourceProfile(sourceDir, sourceProfile)) ||
        Failed(info->SetTargetProfile(targetDir, targetProfile))) {
        info->Release();
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    IgnoreResult(info->SetDataType(dataType, subType));
    *out = info;
    return CU_S_OK;
}

} // namespace cu
