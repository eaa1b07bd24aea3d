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
// DefaultPasswordKeyMaterial.
#pragma once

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
};

// The values an installation without "passwordkeys.cfg" uses.
PasswordKeyMaterial DefaultPasswordKeyMaterial();

// The defaults, overridden by the settings of the file (a path of the platform,
// UTF-8). A missing file gives the defaults.
PasswordKeyMaterial ReadPasswordKeyMaterial(const std::string& file);

// The key material of the product that the upgrade context names: the
// defaults when the product is not registered.
PasswordKeyMaterial InstalledPasswordKeyMaterial();

} // namespace cu
