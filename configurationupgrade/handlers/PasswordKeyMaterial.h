// The key material of the password protection: configuration of the product
// installation, never built into the code that uses it.
//
// The installation keeps it in "passwordkeys.cfg" in the product directory,
// section "Password Protection" (an INI file, ASCII or UTF-16 with a
// byte-order mark; texts are taken as their UTF-8 bytes):
//
//   KeyPrefix      616 hexadecimal digits: the 308-byte key prefix that the
//                  new connectors hash before the key seed
//   XmlKeySeed     the XML connector's key seed, a text
//   XmlPassPhrase  the pass phrase of the old XML connector's password store
//   TeaKey         32 hexadecimal digits: the key of the old GroupWise and of
//                  the SyncML password store, four 32-bit words, first word first
//   NotesMask      2 hexadecimal digits: the byte mask of the old Lotus Notes
//                  password store
//
// A setting that is missing, or malformed (logged with its key name, never its
// value), keeps its default; the defaults are those of
// DefaultPasswordKeyMaterial. The default key prefix and Notes mask are this
// library's placeholders: a password protected or unscrambled with one may be
// unreadable for the product's connectors, and each such use is a warning of
// the upgrade (NotePasswordWarning).
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cu {

// Size of the key prefix: a private-key blob of a 512-bit RSA key.
constexpr size_t kPasswordKeyPrefixSize = 308;

struct PasswordKeyMaterial {
    std::vector<uint8_t> keyPrefix;       // kPasswordKeyPrefixSize bytes
    std::string xmlKeySeed;
    std::string xmlPassPhrase;
    std::array<uint32_t, 4> teaKey{};
    uint8_t notesMask = 0;
    // Whether these are still the placeholders (no valid setting gave them).
    bool keyPrefixIsPlaceholder = false;
    bool notesMaskIsPlaceholder = false;
};

// What a handler tells the upgrade about one password.
enum class PasswordWarning {
    PlaceholderKeyPrefix, // protected with the placeholder key prefix
    PlaceholderNotesMask, // unscrambled with the placeholder Notes mask
    NotDeciphered,        // skipped: the old text does not decipher
};
// Notes it as a warning of the upgrade (support/UpgradeWarnings.h), naming
// the connector and the key, never a value; the first time in the upgrade it
// is also logged.
void NotePasswordWarning(const char* connector, const char* key, PasswordWarning warning);

// The values an installation without "passwordkeys.cfg" uses.
PasswordKeyMaterial DefaultPasswordKeyMaterial();

// The defaults, overridden by the settings of the file (a path of the platform,
// UTF-8). A missing file gives the defaults.
PasswordKeyMaterial ReadPasswordKeyMaterial(const std::string& file);

// The key material of a product installation: its "passwordkeys.cfg" in the
// product directory; the defaults when the product is not registered.
PasswordKeyMaterial ProductPasswordKeyMaterial(const GUID& productId);

// The key material that the handlers use: the one of the installation being
// upgraded to, as the upgrade manager sets it when it builds the handler
// registry (read once per operation); the defaults until then.
void SetInstalledPasswordKeyMaterial(const PasswordKeyMaterial& material);
PasswordKeyMaterial InstalledPasswordKeyMaterial();

} // namespace cu
