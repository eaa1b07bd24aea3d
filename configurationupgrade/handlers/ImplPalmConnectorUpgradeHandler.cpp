/*
 * Copies a fixed table of settings from the old storage to the new one under unchanged sections
 * and keys, and reads the old handheld user name for callers that ask for it. Both jobs use the
 * base class's storages and its typed read and copy helpers. The name is kept in two member
 * strings, which the handed-out pointers refer to.
 */
#include "configurationupgrade/handlers/ImplPalmConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"


namespace cu {

namespace {

constexpr const char* kOptionsSection = "Options";
constexpr const char* kUserNameKey = "PilotUserName";

// The settings copied, in this order.
struct PalmSetting {
    const char* section;
    const char* key;
    bool isInteger;
    // A mail handler copies all seven rows, a handler of another data type only the first five.
    bool mailOnly;
};
constexpr PalmSetting kSettings[] = {
    {kOptionsSection, kUserNameKey, false, false},
    {"Adaptor", "KEY", false, false},
    {"Enable PalmDesktop", "UseRedirector", false, false},
    {kOptionsSection, "OptionChange", true, false},
    {kOptionsSection, "TextIndicator", true, false},
    {kOptionsSection, "TextSizeLimit", true, true},
    {kOptionsSection, "RemoveDeletedRecords", true, true},
};

} // namespace

HRESULT ImplPalmConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplPalmConnectorUpgradeHandler>(out);
}

void ImplPalmConnectorUpgradeHandler::FreeResults()
{
    // Pointers handed out by GetOldUserName point into these strings and must not be used
    // afterwards.
    FreeText(userName_);
    FreeText(secondName_);
}

HRESULT ImplPalmConnectorUpgradeHandler::GetOldUserName(wchar_t** userName, wchar_t** secondName)
{
    if (!StartNameAnswer(userName, secondName)) {
        return CU_E_INVALID_ARGUMENT;
    }
    if (source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    std::wstring name;
    const HRESULT hr = ReadAnsiValue(kOptionsSection, kUserNameKey, name);
    if (hr == CU_E_OUT_OF_MEMORY) {
        return hr;
    }
    if (Failed(hr)) {
        // No handheld user recorded: no name at all.
        *userName = nullptr;
        *secondName = nullptr;
        return CU_S_OK;
    }
    try {
        // The copy, which can throw, comes before the swap, which cannot; userName_ is therefore
        // untouched when memory runs out.
        secondName_ = name;
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    userName_.swap(name);
    *userName = &userName_[0];
    *secondName = &secondName_[0];
    return CU_S_OK;
}

HRESULT ImplPalmConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr || source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    // Must stay in scope until the loop ends, so that it spans every copy.
    const TargetSaveBatch batch(*this);
    for (const PalmSetting& setting : kSettings) {
        if (setting.mailOnly && dataType() != kDataTypeMail) {
            continue;
        }
        // A setting that the old configuration lacks is skipped.
        if (setting.isInteger) {
            IgnoreResult(CopyIntValue(setting.section, setting.key));
        } else {
            IgnoreResult(CopyStringValue(setting.section, setting.key));
        }
    }
    return CU_S_OK;
}

} // namespace cu
