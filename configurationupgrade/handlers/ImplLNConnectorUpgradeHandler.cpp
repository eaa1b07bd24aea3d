#include "configurationupgrade/handlers/ImplLNConnectorUpgradeHandler.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/support/Log.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplLNConnectorUpgradeHandler";
constexpr const char* kDefault = "";
constexpr const char* kMailSection = "EMAILSECTION";
constexpr const char* kNotesSection = "LNSECTIONKEY";
constexpr const char* kVersionKey = "NOTESVER";
constexpr const char* kPasswordKey = "LNPassword";
// The connector as the warnings of the upgrade name it.
constexpr const char* kConnectorName = "Lotus Notes";
constexpr const char* kKeyHashKey = "PASSWORDKEYHASH";
// Tested before the real data type, so a row with this value is copied whatever the handler's data
// type is.
constexpr uint32_t kAnyDataType = 0xFFFFFFFFu;

// A setting copied as it is, for every data type or for one only.
struct NotesSetting {
    const char* section;
    const char* key;
    // Either kAnyDataType or the one data type the row is for; "Names.nsf", for example, is copied
    // for contacts and skipped for memos.
    uint32_t onlyFor;
};

// Copied before the version number and the password...
constexpr NotesSetting kLeadingSettings[] = {
    {kDefault, "TRACEVERBOSITY", kAnyDataType},
    {kDefault, "IMAP4DOMAIN", kAnyDataType},
    {kDefault, "TEXTINDICATOR", kAnyDataType},
    {kDefault, "MAILROUTERKEY", kAnyDataType},
    {kMailSection, "UNIVERSALID", kAnyDataType},
    {kMailSection, "FOLDERNAME", kAnyDataType},
    {kDefault, "LNIniFile", kAnyDataType},
    {kDefault, "Names.nsf", kDataTypeContacts},
    {kDefault, "LNADDRESSDB", kDataTypeContacts},
    {kDefault, "Journal.nsf", kDataTypeMemos},
    {kDefault, "LNJOURNALDB", kDataTypeMemos},
    {kDefault, "LNOKTOSAVEPASSWORD", kAnyDataType},
    {kDefault, "SHOWPWDOPTIONCB", kAnyDataType},
    {kDefault, "INITDEFAULTS", kAnyDataType},
};
// ...and after them.
constexpr NotesSetting kTrailingSettings[] = {
    {kNotesSection, "LNUSERNAMEKEY", kAnyDataType},
    {kNotesSection, "LNMAILFILESERVERNAMEKEY", kAnyDataType},
    {kNotesSection, "LNMAILFILENAMEKEY", kAnyDataType},
    {kNotesSection, "LNLOCATIONSETTINGKEY", kAnyDataType},
};

constexpr size_t kHistoryIdParts = 4;
constexpr size_t kMaxHistoryIdLength = 199;
// Five groups of eight hexadecimal digits and the closing NUL: 5 * 8 + 1 = 41.
constexpr size_t kHistoryIdBufferSize = 41;
constexpr uint32_t kHistoryIdMarker = 0x4E525054;

// True only for a non-empty text of the characters 0 to 9; signs, blanks and the empty text are
// refused, so callers can convert the text without further checks.
bool AllDigits(const std::string& text)
{
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

} // namespace

HRESULT ImplLNConnectorUpgradeHandler::Create(IConnectorUpgradeHandler** out)
{
    return CreateBuiltInHandler<ImplLNConnectorUpgradeHandler>(out);
}

ImplLNConnectorUpgradeHandler::~ImplLNConnectorUpgradeHandler() = default;

std::string ImplLNConnectorUpgradeHandler::ConvertNotesVersion(const std::string& old)
{
    if (old.size() == 2) {
        return old + "00";
    }
    // The digit check must come before std::stoul, which throws on text that is not a number, and
    // UpgradeSettings catches only std::bad_alloc.
    if (old.size() != 3 || !AllDigits(old)) {
        return old;
    }
    const unsigned n = static_cast<unsigned>(std::stoul(old));
    // The integer division picks out 650 to 659. Others move the hundreds up one place and keep
    // the last two digits: 702 gives (702 - 2) * 10 + 2 = 7002.
    const unsigned converted = n / 10 == 65 ? 6500 + n % 10 : (n - n % 100) * 10 + n % 100;
    return std::to_string(converted);
}

HRESULT ImplLNConnectorUpgradeHandler::UpgradeSettings()
{
    if (target() == nullptr || source() == nullptr) {
        return CU_E_NO_SETTINGS_STORAGE;
    }
    try {
        const auto copy = [this](const NotesSetting& setting) {
            if (setting.onlyFor == kAnyDataType || setting.onlyFor == dataType()) {
                // Each setting on its own: a missing one does not stop the others.
                IgnoreResult(CopySetting({setting.section, setting.key, SettingKind::String, nullptr, nullptr}));
            }
        };
        for (const NotesSetting& setting : kLeadingSettings) {
            copy(setting);
        }
        std::string version;
        // Without an old version number nothing is written, so the target keeps what it has.
        if (Succeeded(ReadString(kDefault, kVersionKey, version))) {
            IgnoreResult(WriteString(kDefault, kVersionKey, ConvertNotesVersion(version)));
        }
        UpgradePassword();
        for (const NotesSetting& setting : kTrailingSettings) {
            copy(setting);
        }
    } catch (const std::bad_alloc&) {
        // What was written before memory ran out stays in the target; nothing is rolled back here.
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

void ImplLNConnectorUpgradeHandler::UpgradePassword()
{
    std::string stored;
    if (Failed(ReadString(kDefault, kPasswordKey, stored))) {
        return;
    }
    // The key seed is the new connector's identifier, in memory order.
    GUID targetId{};
    GUID sourceId{};
    // Without the identifiers the seed stays the null identifier.
    IgnoreResult(info()->GetConnectorIds(&targetId, &sourceId));
    const PasswordKeyMaterial material = InstalledPasswordKeyMaterial();
    std::string plain = UnscrambleNotesPassword(stored, material.notesMask);
    if (!stored.empty() && material.notesMaskIsPlaceholder) {
        NotePasswordWarning(kConnectorName, kPasswordKey, PasswordWarning::PlaceholderNotesMask);
    }
    std::string protectedText;
    uint32_t keyHash = 0;
    // The NUL is enciphered with the password. A failure leaves protectedText
    // empty, which is checked below.
    IgnoreResult(ProtectPassword(reinterpret_cast<const uint8_t*>(plain.c_str()), plain.size() + 1, material.keyPrefix,
                                 reinterpret_cast<const uint8_t*>(&targetId), sizeof(targetId), protectedText,
                                 &keyHash));
    if (!plain.empty()) {
        ::SecureZeroMemory(&plain[0], plain.size());
    }
    if (protectedText.empty()) {
        TkSSLog_Error_S(kUnit, __LINE__, "LNPassword not carried over: it could not be protected", CU_HR_E_FAIL);
        return;
    }
    if (material.keyPrefixIsPlaceholder) {
        NotePasswordWarning(kConnectorName, kPasswordKey, PasswordWarning::PlaceholderKeyPrefix);
    }
    if (Succeeded(WriteString(kDefault, kPasswordKey, protectedText))) {
        char hashText[9];
        std::snprintf(hashText, sizeof(hashText), "%x", static_cast<unsigned>(keyHash));
        // Best effort, as the other settings.
        IgnoreResult(WriteString(kDefault, kKeyHashKey, hashText));
    }
}

HRESULT ImplLNConnectorUpgradeHandler::TranslateHistoryId(const char* oldId, char** newId)
{
    if (oldId == nullptr || newId == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    // The previous identifier is given up before the new text is looked at, so its pointer ends
    // even when this call fails or finds no "|".
    historyId_.reset();
    if (std::strchr(oldId, '|') == nullptr) {
        return CU_S_OK;
    }
    uint32_t parts[kHistoryIdParts] = {};
    HRESULT hr = ParseHistoryId(oldId, parts);
    if (Failed(hr)) {
        return hr;
    }
    char* formatted = nullptr;
    hr = FormatHistoryId(dataType(), parts[0], parts[1], parts[2], parts[3], &formatted);
    if (Failed(hr)) {
        return hr;
    }
    // The handler owns the buffer from here on; the caller only borrows *newId and must not free
    // it.
    historyId_.reset(formatted);
    *newId = formatted;
    return CU_S_OK;
}

// The numbers are stored as they are read, so after a failure the first entries of parts may
// already be changed.
HRESULT ImplLNConnectorUpgradeHandler::ParseHistoryId(const char* text, uint32_t parts[4])
{
    if (text == nullptr || parts == nullptr) {
        return CU_HR_E_FAIL;
    }
    const size_t length = std::strlen(text);
    if (length == 0 || length > kMaxHistoryIdLength) {
        return CU_HR_E_FAIL;
    }
    // The added "|" closes the last field, so all four are found the same way. "1|2|3|4" passes;
    // "1|2|3|" gets an empty fourth field and is refused.
    const std::string id = std::string(text, length) + "|";
    size_t start = 0;
    for (size_t i = 0; i < kHistoryIdParts; ++i) {
        const size_t end = id.find('|', start);
        if (end == std::string::npos) {
            return CU_HR_E_FAIL;  // fewer than four fields
        }
        const std::string field = id.substr(start, end - start);
        if (!AllDigits(field)) {
            return CU_HR_E_FAIL;  // empty, or not decimal digits
        }
        // Numbers beyond 32 bits keep their low 32 bits.
        uint32_t value = 0;
        // Unsigned arithmetic wraps without an error: 4294967301 ends up as 5.
        for (const char c : field) {
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        parts[i] = value;
        start = end + 1;
    }
    return CU_S_OK;
}

// The data type is only checked and does not appear in the text. *out is set on success alone.
HRESULT ImplLNConnectorUpgradeHandler::FormatHistoryId(uint32_t dataType, uint32_t a, uint32_t b, uint32_t c,
                                                       uint32_t d, char** out)
{
    if (out == nullptr || (dataType != kDataTypeContacts && dataType != kDataTypeMemos && dataType != kDataTypeMail)) {
        return CU_HR_E_FAIL;
    }
    char* buffer = static_cast<char*>(::CoTaskMemAlloc(kHistoryIdBufferSize));
    if (buffer == nullptr) {
        return CU_HR_E_OUTOFMEMORY;
    }
    std::memset(buffer, 0, kHistoryIdBufferSize);
    // The casts match "%08lx", and each 32-bit value fills exactly eight lower-case digits: 1, 2,
    // 3 and 255 give "000000010000000200000003000000ff", followed by the marker.
    std::snprintf(buffer, kHistoryIdBufferSize, "%08lx%08lx%08lx%08lx%08lx", static_cast<unsigned long>(a),
                  static_cast<unsigned long>(b), static_cast<unsigned long>(c), static_cast<unsigned long>(d),
                  static_cast<unsigned long>(kHistoryIdMarker));
    *out = buffer;
    return CU_S_OK;
}

} // namespace cu
