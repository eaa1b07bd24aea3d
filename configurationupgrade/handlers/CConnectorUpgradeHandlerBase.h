// The skeleton that the built-in connector upgrade handlers share: the state
// taken from the upgrade information at Initialize (the information itself, the
// data type of the pair side, the connector's settings storage of the old and
// of the new configuration, the old profile location) and the default answers
// of the operations that a handler does not need.
//
// Calling orders (one caller, one thread): Initialize, then GetOldUserName, or
// UpgradeSettings, or UpgradeFolder per folder, or TranslateHistoryId per
// history item; then Uninitialize and Release. Callers may call Uninitialize
// after a failed Initialize as well: every handler must survive it (the base
// releases whatever it holds, which may be nothing).
//
// A new handler: derive from this class, choose the side order in the
// constructor, override the operations the connector needs, and read and write
// settings through the helpers below, which hand back std::string and free the
// storages' memory themselves.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/storage/StorageInterfaces.h"

#include <windows.h>
#include <wrl/client.h>

#include "configurationupgrade/support/DataTypeCodes.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace cu {

class CDataStorage;

class CConnectorUpgradeHandlerBase : public IConnectorUpgradeHandler {
public:
    CConnectorUpgradeHandlerBase(const CConnectorUpgradeHandlerBase&) = delete;
    CConnectorUpgradeHandlerBase& operator=(const CConnectorUpgradeHandlerBase&) = delete;

    // 0; CU_E_INVALID_ARGUMENT without info; CU_E_HANDLER_DATA_TYPE when the data type cannot be had;
    // CU_E_NO_SETTINGS_STORAGE when the target side cannot be opened. Missing old settings
    // are no failure: the source storage then stays null.
    [[nodiscard]] HRESULT Initialize(IConnectorUpgradeInfo* info) override;
    // Frees the handler's results, releases the source and then the target storage.
    [[nodiscard]] HRESULT Uninitialize() override;
    // Default: 0, the out-parameters untouched.
    [[nodiscard]] HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override;
    // Default: 0, the caller keeps the folder's values.
    [[nodiscard]] HRESULT UpgradeFolder(IFolder* folder, const char* folderKey, IFolderDataStorageMap* sourceFolders,
                                        IFolder* replacement, IFolderDataStorageMap* targetFolders) override;
    // Default: CU_HR_E_NOTIMPL, the caller stops asking.
    [[nodiscard]] HRESULT TranslateHistoryId(const char* oldId, char** newId) override;
    // Destroys the handler.
    HRESULT Release() override;

    virtual ~CConnectorUpgradeHandlerBase();

protected:
    // Which side Initialize opens first and Uninitialize releases first.
    // SourceFirst: the old side (its failure ignored), then the new side;
    // Uninitialize releases the source, then the target. TargetFirst: the new
    // side first (on its failure the old side is not asked), then the old one;
    // Uninitialize forgets the information and releases the target first.
    enum class SideOrder { SourceFirst, TargetFirst };

    explicit CConnectorUpgradeHandlerBase(SideOrder order = SideOrder::SourceFirst) : order_(order) {}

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
    [[nodiscard]] HRESULT CopyStringValue(const char* section, const char* key);
    [[nodiscard]] HRESULT CopyIntValue(const char* section, const char* key);
    // The value of section/key of the source storage, converted from the
    // thread's ANSI code page (the old version's settings are stored in it).
    [[nodiscard]] HRESULT ReadAnsiValue(const char* section, const char* key, std::wstring& value);

    // Reads of the source storage: the value without its NUL, empty on failure.
    // Each answers the storage's failure (CU_E_NO_SETTINGS_STORAGE without a source storage,
    // CU_E_OUT_OF_MEMORY when memory ran out).
    [[nodiscard]] HRESULT ReadString(const char* section, const char* key, std::string& value) const;
    // The default section through GetDefaultValue (its block of the process heap freed here).
    [[nodiscard]] HRESULT ReadDefaultString(const char* key, std::string& value) const;
    [[nodiscard]] HRESULT ReadInt(const char* section, const char* key, int32_t& value) const;
    // Writes of the target storage; CU_E_NO_SETTINGS_STORAGE without a target storage.
    [[nodiscard]] HRESULT WriteString(const char* section, const char* key, const std::string& value) const;
    [[nodiscard]] HRESULT WriteInt(const char* section, const char* key, int32_t value) const;

    // One setting that moves from the old to the new storage: read from
    // oldSection/oldKey, written to newSection/newKey (null: the old names).
    enum class SettingKind { String, Integer };
    struct SettingCopy {
        const char* oldSection;
        const char* oldKey;
        SettingKind kind;
        const char* newSection;
        const char* newKey;
    };
    // Copies one setting when its read succeeds; answers the read's or the
    // write's failure. Both storages must be present.
    [[nodiscard]] HRESULT CopySetting(const SettingCopy& setting) const;
    // Copies every setting of a table, in order, each on its own: a setting
    // that the old configuration lacks is skipped. Answers how many were
    // written.
    size_t CopySettings(const SettingCopy* settings, size_t count) const;

    // The target storage's changes made while an object of this class lives
    // are saved once at its end (a storage not of this library saves each).
    // A save that fails there is logged, and noted by the storage as a fault
    // of the upgrade, which then fails and rolls back.
    class TargetSaveBatch {
    public:
        explicit TargetSaveBatch(const CConnectorUpgradeHandlerBase& handler);
        ~TargetSaveBatch();
        TargetSaveBatch(const TargetSaveBatch&) = delete;
        TargetSaveBatch& operator=(const TargetSaveBatch&) = delete;

    private:
        CDataStorage* storage_ = nullptr;  // one reference, or null
    };
    template <size_t N>
    size_t CopySettings(const SettingCopy (&settings)[N]) const
    {
        return CopySettings(settings, N);
    }

private:
    typedef HRESULT (IConnectorUpgradeInfo::*ProfileQuery)(wchar_t*, uint32_t*, wchar_t*,
                                                                           uint32_t*, IUserDataStorage2**);
    [[nodiscard]] HRESULT OpenSource(IConnectorUpgradeInfo* info);
    [[nodiscard]] HRESULT OpenTarget(IConnectorUpgradeInfo* info);
    // One side through buffers of 260 characters: its storage and location.
    [[nodiscard]] static HRESULT OpenSide(IConnectorUpgradeInfo* info, ProfileQuery query,
                                          Microsoft::WRL::ComPtr<IUserDataStorage2>& storage, std::wstring& directory,
                                          std::wstring& profile);

    const SideOrder order_;
    IConnectorUpgradeInfo* info_ = nullptr;  // not owned
    uint32_t dataType_ = 0;
    uint32_t subType_ = 0;
    Microsoft::WRL::ComPtr<IUserDataStorage2> source_;
    Microsoft::WRL::ComPtr<IUserDataStorage2> target_;
    std::wstring sourceDirectory_;
    std::wstring sourceProfile_;
};

// The built-in creators: a new handler of class Handler in *out, null (and
// CU_E_OUT_OF_MEMORY) when memory ran out.
[[nodiscard]] HRESULT AnswerCreatedHandler(IConnectorUpgradeHandler* handler, IConnectorUpgradeHandler** out);

template <typename Handler>
[[nodiscard]] HRESULT CreateBuiltInHandler(IConnectorUpgradeHandler** out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    return AnswerCreatedHandler(new (std::nothrow) Handler(), out);
}

} // namespace cu
