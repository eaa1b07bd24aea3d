#include "configurationupgrade/handlers/PasswordKeyMaterial.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ProductPath.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"

#include <windows.h>

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "PasswordKeyMaterial";
constexpr wchar_t kKeyMaterialFileName[] = L"passwordkeys.cfg";
constexpr const char* kSection = "Password Protection";
// Longest value read: the prefix's hexadecimal digits and some slack, so
// that an overlong value shows as malformed instead of being cut to fit.
constexpr DWORD kMaxValueLength = 2 * kPasswordKeyPrefixSize + 16;
constexpr DWORD kProductPathCapacity = MAX_PATH;

// The default prefix: the header of a private-key blob of a 512-bit RSA
// key-exchange key (PRIVATEKEYBLOB, version 2, CALG_RSA_KEYX, "RSA2", 512
// bits, public exponent 65537), then 288 bytes of key fields, byte i being
// (i * 151 + 61) mod 256. The bytes are only hashed, never used as a key.
std::vector<uint8_t> DefaultKeyPrefix()
{
    static const uint8_t kHeader[] = {0x07, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 0x52, 0x53,
                                      0x41, 0x32, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    std::vector<uint8_t> prefix(kHeader, kHeader + sizeof(kHeader));
    for (size_t i = 0; prefix.size() < kPasswordKeyPrefixSize; ++i) {
        prefix.push_back(static_cast<uint8_t>((i * 151 + 61) & 0xFF));
    }
    return prefix;
}


// Exactly size bytes written as 2 * size hexadecimal digits.
bool ParseHexBytes(const std::string& text, size_t size, std::vector<uint8_t>& out)
{
    if (text.size() != 2 * size) {
        return false;
    }
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    out.swap(bytes);
    return true;
}

// The value of key, or nothing when the file does not hold it.
bool ReadSetting(const std::string& file, const char* key, std::string& value)
{
    // A default that no real value has tells a missing key from an empty one.
    static const char kAbsent[] = "\x01";
    value = ReadIniStringUtf8(kSection, key, kAbsent, file.c_str(), kMaxValueLength);
    return value != kAbsent;
}

void LogMalformed(const char* key)
{
    std::string text = "malformed key material setting ";
    text += key;
    text += ", the default is used";
    TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), CU_HR_E_INVALIDARG);
}

} // namespace

PasswordKeyMaterial DefaultPasswordKeyMaterial()
{
    PasswordKeyMaterial material;
    material.keyPrefix = DefaultKeyPrefix();
    material.xmlKeySeed = "Quartz Meadow 9";
    material.xmlPassPhrase = "Mild Rain Over Far Hill";
    material.teaKey = {0x5A1C7E30u, 0x9B24D6F1u, 0x0E83C75Au, 0x62F9B04Du};
    material.notesMask = 0xA5;
    material.keyPrefixIsPlaceholder = true;
    material.notesMaskIsPlaceholder = true;
    return material;
}

PasswordKeyMaterial ReadPasswordKeyMaterial(const std::string& file)
{
    PasswordKeyMaterial material = DefaultPasswordKeyMaterial();
    std::string value;
    if (ReadSetting(file, "KeyPrefix", value)) {
        if (ParseHexBytes(value, kPasswordKeyPrefixSize, material.keyPrefix)) {
            material.keyPrefixIsPlaceholder = false;
        } else {
            LogMalformed("KeyPrefix");
        }
    }
    if (ReadSetting(file, "XmlKeySeed", value)) {
        material.xmlKeySeed = value;
    }
    if (ReadSetting(file, "XmlPassPhrase", value)) {
        material.xmlPassPhrase = value;
    }
    std::vector<uint8_t> bytes;
    if (ReadSetting(file, "TeaKey", value)) {
        if (ParseHexBytes(value, 16, bytes)) {
            for (size_t word = 0; word < 4; ++word) {
                material.teaKey[word] = (uint32_t(bytes[4 * word]) << 24) | (uint32_t(bytes[4 * word + 1]) << 16) |
                                        (uint32_t(bytes[4 * word + 2]) << 8) | uint32_t(bytes[4 * word + 3]);
            }
        } else {
            LogMalformed("TeaKey");
        }
    }
    if (ReadSetting(file, "NotesMask", value)) {
        if (ParseHexBytes(value, 1, bytes)) {
            material.notesMask = bytes[0];
            material.notesMaskIsPlaceholder = false;
        } else {
            LogMalformed("NotesMask");
        }
    }
    return material;
}

void NotePasswordWarning(const char* connector, const char* key, PasswordWarning warning)
{
    try {
        std::string text = std::string("password of \"") + connector + "\" \"" + key + "\" ";
        switch (warning) {
        case PasswordWarning::PlaceholderKeyPrefix:
            text += "protected with the placeholder key prefix (no KeyPrefix in passwordkeys.cfg in the product "
                    "directory)";
            break;
        case PasswordWarning::PlaceholderNotesMask:
            text += "unscrambled with the placeholder Notes mask (no NotesMask in passwordkeys.cfg in the product "
                    "directory)";
            break;
        case PasswordWarning::NotDeciphered:
            text += "not carried: the old text does not decipher";
            break;
        }
        if (!IsUpgradeWarningNoted(text)) {
            TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), CU_S_OK);
            NoteUpgradeWarning(text);
        }
    } catch (const std::bad_alloc&) {
        // The allocation functions noted the refusal: the upgrade fails anyway.
    }
}

PasswordKeyMaterial ProductPasswordKeyMaterial(const GUID& productId)
{
    wchar_t productPath[kProductPathCapacity] = {};
    if (Failed(GetProductPath(&productId, productPath, kProductPathCapacity))) {
        return DefaultPasswordKeyMaterial();
    }
    return ReadPasswordKeyMaterial(WideToUtf8(std::wstring(productPath) + L"\\" + kKeyMaterialFileName));
}

namespace {

// The installation's key material for the operation under way; the library
// runs on its host's one thread.
PasswordKeyMaterial& InstalledMaterial()
{
    static PasswordKeyMaterial material = DefaultPasswordKeyMaterial();
    return material;
}

} // namespace

void SetInstalledPasswordKeyMaterial(const PasswordKeyMaterial& material) { InstalledMaterial() = material; }

PasswordKeyMaterial InstalledPasswordKeyMaterial() { return InstalledMaterial(); }

} // namespace cu
