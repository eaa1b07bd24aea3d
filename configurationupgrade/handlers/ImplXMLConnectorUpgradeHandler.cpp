#include "configurationupgrade/handlers/ImplXMLConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/OldSettingsFile.h"
#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplXMLConnectorUpgradeHandler";
constexpr const char* kConnection = "Connection";
constexpr const char* kSyncOptions = "Sync Options";
constexpr const char* kLoginKey = "Login ID";
constexpr const char* kPasswordKey = "Password";
// The connector as the warnings of the upgrade name it.
constexpr const char* kConnectorName = "XML";
constexpr const char* kKeyHashKey = "PasswordKeyHash";
constexpr const char* kSecureSessionKey = "SecureSession";
constexpr wchar_t kLegacyFile[] = L"XML Connector\\XMLRegSettings.cfg";
constexpr const char* kLegacySection = "Default";
// Counted without the terminating NUL: a path of 259 characters is still used, one of 260 is
// treated as no file.
constexpr size_t kMaxLegacyPath = 259;
// Longest values read from the legacy file: the user name, the settings.
constexpr DWORD kMaxLegacyName = 258;
// ReadOldIniString adds room for the NUL itself, so this is the number of characters a value can
// keep; a longer one is cut.
constexpr DWORD kMaxLegacyValue = 1022;

// The settings that the legacy file holds, in their order.
constexpr const char* kLegacyKeys[] = {kLoginKey, kPasswordKey, "Server URL", "Port", "URI"};

// Tells UpgradeFromStorage how to carry a setting over. String and Integer are plain copies,
// Password is protected anew, AlwaysInteger is written even when the source has no value, and
// SyncOption takes its key from the data type at run time.
enum class XmlKind { String, Integer, Password, AlwaysInteger, SyncOption };
struct XmlSetting {
    // Null for the SyncOption entry, so only that case of the switch may leave it unused; the
    // other cases pass it on as a key.
    const char* key;
    XmlKind kind;
};
// The settings of the storage, in their order.
constexpr XmlSetting kStorageSettings[] = {
    {kLoginKey, XmlKind::String},
    {"Company Name", XmlKind::String},
    {kPasswordKey, XmlKind::Password},
    {"Server URL", XmlKind::String},
    {"Port", XmlKind::String},
    {"URI", XmlKind::String},
    {kSecureSessionKey, XmlKind::AlwaysInteger},
    {"Secure Server URL", XmlKind::String},
    {"Secure Port", XmlKind::String},
    {"Secure URI", XmlKind::String},
    {"Use Proxy Info", XmlKind::Integer},
    {"Proxy Server", XmlKind::String},
    {"Proxy Port", XmlKind::String},
    {"Use Proxy Auth", XmlKind::Integer},
    {"Proxy User", XmlKind::String},
    {"Proxy Passwd", XmlKind::Password},
    {"Use BA Auth", XmlKind::Integer},
    {"BA User", XmlKind::String},
    {"BA Passwd", XmlKind::Password},
    {nullptr, XmlKind::SyncOption},
    {"Reinitialize", XmlKind::Integer},
    {"RestartHTTPConnection", XmlKind::Integer},
    {"User Changed", XmlKind::String},
    {"Verb", XmlKind::String},
};

// The "Sync Options" key of a data type, or null for one that has none.
const char* SyncOptionKey(uint32_t dataType)
{
    switch (dataType) {
    case kDataTypeAppointments: return "Force Resync Appointments";
    case kDataTypeContacts: return "Force Resync Contacts";
    case kDataTypeTasks: return "Force Resync ToDos";
    case kDataTypeMemos: return "Force Resync Memos";
    case kDataTypeMail: return "Force Resync Emails";
    // Null makes the SyncOption step do nothing, so other data types get no entry in "Sync
    // Options".
    default: return nullptr;
    }
}

} // namespace

HRESULT ImplXMLConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplXMLConnectorUpgradeHandler>(out);
}

void ImplXMLConnectorUpgradeHandler::FreeResults()
{
    // GetOldUserName hands out a pointer into this text, so that pointer is dead from here on.
    FreeText(userName_);
}

// An empty result tells both callers to leave the legacy file out. The relative part has 32
// characters, so a directory of up to 227, its separator included, stays within the limit of 259.
std::wstring ImplXMLConnectorUpgradeHandler::LegacyFilePath() const
{
    const std::wstring path = OldProfileFilePath(sourceDirectory(), kLegacyFile);
    // A path beyond the old buffer names no legacy file.
    return path.size() <= kMaxLegacyPath ? path : std::wstring();
}

// Only the success of the read counts, not the text: a login that is stored but empty still makes
// the storage the source.
bool ImplXMLConnectorUpgradeHandler::StorageHoldsName() const
{
    std::string name;
    return Succeeded(ReadString(kConnection, kLoginKey, name));
}

HRESULT ImplXMLConnectorUpgradeHandler::GetOldUserName(wchar_t** userName, wchar_t** secondName)
{
    if (!StartNameAnswer(userName, secondName)) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        const std::wstring file = LegacyFilePath();
        // The null test comes first so that nothing is read without a storage. The result is then
        // false, and the legacy file alone can give the answer.
        const bool nameInStorage = source() != nullptr && StorageHoldsName();
        if (!file.empty() && OldSettingsFileExists(file) && !nameInStorage) {
            // One element more than the longest name, for the NUL. The returned length leaves the
            // NUL out, and a missing key gives length 0.
            std::vector<wchar_t> buffer(kMaxLegacyName + 1, L'\0');
            const DWORD length = ::GetPrivateProfileStringW(Utf8ToWide(kLegacySection).c_str(),
                                                            Utf8ToWide(kLoginKey).c_str(), L"", buffer.data(),
                                                            kMaxLegacyName + 1, file.c_str());
            // The text must be in the member before its address is taken, because the buffer ends
            // with this block. An empty name still gives a valid pointer, to the terminator, and
            // not null.
            userName_.assign(buffer.data(), length);
            *userName = &userName_[0];
            return CU_S_OK;
        }
        // Tested only after the legacy file, so that an old configuration with nothing but that
        // file still gets its name.
        if (source() == nullptr) {
            return CU_E_NO_SETTINGS_STORAGE;
        }
        std::string name;
        *secondName = nullptr;
        // A storage without a login is an answer, not a failure: the caller sees success with a
        // null name, which differs from the empty name given below when the conversion fails.
        if (Failed(ReadString(kConnection, kLoginKey, name))) {
            *userName = nullptr;
            return CU_S_OK;
        }
        // A name that does not convert gives the empty name.
        std::wstring wide;
        IgnoreResult(CodePageToWide(name, CP_THREAD_ACP, wide));
        // The local text would die at the end of the block, so its contents move into the member
        // that the answer points to.
        userName_.swap(wide);
        *userName = &userName_[0];
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

HRESULT ImplXMLConnectorUpgradeHandler::UpgradeSettings()
{
    // Stricter than GetOldUserName: a legacy file alone is not enough here, the source storage is
    // required in either case.
    if (source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    try {
        // Fetched once and passed down, so all passwords of one run are protected with the same
        // material.
        const PasswordKeyMaterial material = InstalledPasswordKeyMaterial();
        const std::wstring file = LegacyFilePath();
        if (!file.empty() && OldSettingsFileExists(file) && !StorageHoldsName()) {
            UpgradeFromLegacyFile(file, material);
        } else {
            UpgradeFromStorage(material);
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

void ImplXMLConnectorUpgradeHandler::WriteReprotected(const char* key, const std::string& oldText,
                                                      const PasswordKeyMaterial& material) const
{
    std::string protectedText;
    uint32_t keyHash = 0;
    const HRESULT hr = ReprotectXmlPassword(oldText, material, protectedText, keyHash);
    if (Failed(hr)) {
        // Only the key is named: the value is a password.
        const std::string text = std::string("password key ") + key + " of the XML connector skipped";
        TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), hr);
        if (hr == CU_NTE_BAD_DATA) {
            NotePasswordWarning(kConnectorName, key, PasswordWarning::NotDeciphered);
        }
        return;
    }
    if (material.keyPrefixIsPlaceholder) {
        NotePasswordWarning(kConnectorName, key, PasswordWarning::PlaceholderKeyPrefix);
    }
    // Best effort, as the other settings: a failed write is not a failure of the upgrade.
    IgnoreResult(WriteString(kConnection, key, protectedText));
    IgnoreResult(WriteInt(kConnection, kKeyHashKey, static_cast<int32_t>(keyHash)));
}

void ImplXMLConnectorUpgradeHandler::UpgradeFromLegacyFile(const std::wstring& file,
                                                           const PasswordKeyMaterial& material) const
{
    // Only these five keys come from the file; the proxy, secure and "Sync Options" settings are
    // not touched on this path.
    for (const char* key : kLegacyKeys) {
        const std::string value = ReadOldIniString(file, kLegacySection, key, kMaxLegacyValue);
        // Compared as text, since comparing the two pointers would test addresses and not
        // contents.
        if (std::string(key) == kPasswordKey) {
            WriteReprotected(key, value, material);
        } else {
            // Written also when empty; each key on its own.
            IgnoreResult(WriteString(kConnection, key, value));
        }
    }
}

void ImplXMLConnectorUpgradeHandler::UpgradeFromStorage(const PasswordKeyMaterial& material) const
{
    // Each setting on its own: one that is missing or not written does not
    // stop the others.
    for (const XmlSetting& setting : kStorageSettings) {
        switch (setting.kind) {
        case XmlKind::String:
            IgnoreResult(CopySetting({kConnection, setting.key, SettingKind::String, nullptr, nullptr}));
            break;
        case XmlKind::Integer:
            IgnoreResult(CopySetting({kConnection, setting.key, SettingKind::Integer, nullptr, nullptr}));
            break;
        // A source without "SecureSession" therefore leaves an explicit 0 in the target, where a
        // plain copy would have no value to carry over.
        case XmlKind::AlwaysInteger: {
            int32_t value = 0;
            IgnoreResult(ReadInt(kConnection, setting.key, value)); // 0 when absent
            IgnoreResult(WriteInt(kConnection, setting.key, value));
            break;
        }
        case XmlKind::Password: {
            std::string value;
            // A missing password is passed over here, while the legacy path hands an empty text to
            // WriteReprotected.
            if (Succeeded(ReadString(kConnection, setting.key, value))) {
                WriteReprotected(setting.key, value, material);
            }
            break;
        }
        case XmlKind::SyncOption:
            if (const char* key = SyncOptionKey(dataType())) {
                IgnoreResult(CopySetting({kSyncOptions, key, SettingKind::Integer, nullptr, nullptr}));
            }
            break;
        }
    }
}

} // namespace cu
