#include "configurationupgrade/handlers/ImplAcmeConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/UniqueHandle.h"


namespace cu {

namespace {

constexpr const char* kDefaultSection = "";
constexpr const char* kUserNameKey = "Username";
constexpr const char* kPasswordKey = "Password";
constexpr const char* kAttachmentFilteringKey = "Attachments_Filtering_Enabled";
constexpr const char* kAttachmentSizeLimitKey = "Attachments_Filtering_Size_Limit";
// The old size limit counts bytes, the new one kilobytes.
constexpr int32_t kBytesPerKilobyte = 1024;
// The caller copies user names into a buffer of 1024 characters.
constexpr size_t kMaxUserNameLength = 1023;

} // namespace

HRESULT ImplAcmeConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplAcmeConnectorUpgradeHandler>(out);
}

void ImplAcmeConnectorUpgradeHandler::FreeResults()
{
    FreeText(userName_);
}

HRESULT ImplAcmeConnectorUpgradeHandler::GetOldUserName(wchar_t** userName, wchar_t** secondName)
{
    if (!StartNameAnswer(userName, secondName)) {
        return CU_E_INVALID_ARGUMENT;
    }
    if (source() == nullptr) {
        return CU_S_OK;
    }
    std::wstring name;
    const HRESULT hr = ReadAnsiValue(kDefaultSection, kUserNameKey, name);
    if (Failed(hr)) {
        return hr;
    }
    if (name.size() > kMaxUserNameLength) {
        name.resize(kMaxUserNameLength);
    }
    userName_.swap(name);
    *userName = &userName_[0];
    return CU_S_OK;
}

HRESULT ImplAcmeConnectorUpgradeHandler::UpgradeSettings()
{
    // Without a target (an information without a new side) there is nowhere
    // to write to either.
    if (source() == nullptr || target() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    // Each setting on its own: a missing one does not stop the others.
    IgnoreResult(CopyStringValue(kDefaultSection, kUserNameKey));
    {
        // The password moves as stored (it is never decoded here).
        char* data = nullptr;
        uint32_t size = 0;
        const HRESULT hr = source()->GetValue(kDefaultSection, kPasswordKey, &data, &size);
        UniqueCoTaskMem owner(data);
        if (Succeeded(hr)) {
            IgnoreResult(target()->SetDefaultValue(kPasswordKey, data, size));
        }
    }
    if (dataType() == kDataTypeMail) {
        int32_t value = 0;
        if (Succeeded(source()->GetDefaultInt(kAttachmentFilteringKey, &value))) {
            IgnoreResult(target()->SetDefaultInt(kAttachmentFilteringKey, value));
        }
        if (Succeeded(source()->GetDefaultInt(kAttachmentSizeLimitKey, &value))) {
            IgnoreResult(target()->SetDefaultInt(kAttachmentSizeLimitKey, value / kBytesPerKilobyte));
        }
    }
    return CU_S_OK;
}

} // namespace cu
