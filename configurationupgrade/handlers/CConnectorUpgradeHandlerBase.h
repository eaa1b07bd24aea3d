// The skeleton that the built-in connector upgrade handlers share: the state
// taken from the upgrade information at Initialize (the information itself, the
// data type of the pair side, the connector's settings storage of the old and
// of the new configuration, the old profile location) and the default answers
// of the operations that a handler does not need.
//
// Calling orders (one caller, one thread): Initialize, then GetOldUserName, or
// UpgradeSettings, or UpgradeFolder per folder, or TranslateHistoryId per
// history item; then Uninitialize (only after a successful Initialize) and
// Release in every case.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/handlers/IConnectorUpgradeHandler.h"
#include "configurationupgrade/storage/StorageInterfaces.h"

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <new>
#include <string>

namespace cu {

class CConnectorUpgradeHandlerBase : public IConnectorUpgradeHandler {
public:
    CConnectorUpgradeHandlerBase(const CConnectorUpgradeHandlerBase&) = delete;
    CConnectorUpgradeHandlerBase& operator=(const CConnectorUpgradeHandlerBase&) = delete;

    // 0; 0x80043B1D without info; 0x80043A98 when the data type cannot be had;
    // 0x80043B17 when the target side cannot be opened. Missing old settings
    // are no failure: the source storage then stays null.
    HRESULT STDMETHODCALLTYPE Initialize(IConnectorUpgradeInfo* info) override;
    // Frees the handler's results, releases the source and then the target storage.
    HRESULT STDMETHODCALLTYPE Uninitialize() override;
    // Default: 0, the out-parameters untouched.
    HRESULT STDMETHODCALLTYPE GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // Default: 0, the caller keeps the folder's values.
    HRESULT STDMETHODCALLTYPE UpgradeFolder(IFolder* folder, const char* folderKey,
                                            IFolderDataStorageMap* sourceFolders, IFolder* replacement,
                                            IFolderDataStorageMap* targetFolders) override;
    // Default: 0x80004001, the caller stops asking.
    HRESULT STDMETHODCALLTYPE TranslateHistoryId(const char* oldId, char** newId) override;
    // Destroys the handler.
    HRESULT STDMETHODCALLTYPE Release() override;

    virtual ~CConnectorUpgradeHandlerBase();

protected:
    CConnectorUpgradeHandlerBase() = default;

    // Which side is opened (and released) first.
    enum class SideOrder { SourceFirst, TargetFirst };

    // The two variants of Initialize and Uninitialize.
    HRESULT InitializeSides(IConnectorUpgradeInfo* info, SideOrder order);
    HRESULT UninitializeSides(SideOrder order);
    // Frees what GetOldUserName handed out; called first by Uninitialize.
    virtual void FreeResults() {}

    IConnectorUpgradeInfo* info() const { return info_; }
    uint32_t dataType() const { return dataType_; }
    uint32_t subType() const { return subType_; }
    IUserDataStorage2* source() const { return source_.Get(); }
    IUserDataStorage2* target() const { return target_.Get(); }
    // The old configuration's directory and profile name as the information
    // reported them (empty when it could not report them).
    const std::wstring& sourceDirectory() const { return sourceDirectory_; }
    const std::wstring& sourceProfile() const { return sourceProfile_; }

    // Checks the two out-pointers of GetOldUserName and points both at the
    // empty text; false when one is missing.
    static bool StartNameAnswer(wchar_t** userName, wchar_t** secondName);
    // Empties a result text and gives its memory back.
    static void FreeText(std::wstring& text);

    // Copies section/key from the source to the target storage with
    // GetValue/SetValue (strings) or GetInt/SetInt (integers), only when the
    // read succeeds; answers the read's or the write's failure. Both storages
    // must be present.
    HRESULT CopyStringValue(const char* section, const char* key);
    HRESULT CopyIntValue(const char* section, const char* key);
    // The value of section/key of the source storage, converted from the
    // thread's ANSI code page (the old version's settings are stored in it).
    HRESULT ReadAnsiValue(const char* section, const char* key, std::wstring& value);

private:
    typedef HRESULT (STDMETHODCALLTYPE IConnectorUpgradeInfo::*ProfileQuery)(wchar_t*, uint32_t*, wchar_t*,
                                                                           uint32_t*, IUserDataStorage2**);
    HRESULT OpenSource(IConnectorUpgradeInfo* info);
    HRESULT OpenTarget(IConnectorUpgradeInfo* info);
    // One side through buffers of 260 characters: its storage and location.
    static HRESULT OpenSide(IConnectorUpgradeInfo* info, ProfileQuery query,
                            Microsoft::WRL::ComPtr<IUserDataStorage2>& storage, std::wstring& directory,
                            std::wstring& profile);

    IConnectorUpgradeInfo* info_ = nullptr;  // not owned
    uint32_t dataType_ = 0;
    uint32_t subType_ = 0;
    Microsoft::WRL::ComPtr<IUserDataStorage2> source_;
    Microsoft::WRL::ComPtr<IUserDataStorage2> target_;
    std::wstring sourceDirectory_;
    std::wstring sourceProfile_;
};

// The built-in creators: a new handler of class Handler in *out, null (and
// 0x80043AA0) when memory ran out.
HRESULT AnswerCreatedHandler(IConnectorUpgradeHandler* handler, IConnectorUpgradeHandler** out);

template <typename Handler>
HRESULT CreateBuiltInHandler(IConnectorUpgradeHandler** out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    return AnswerCreatedHandler(new (std::nothrow) Handler(), out);
}

} // namespace cu
