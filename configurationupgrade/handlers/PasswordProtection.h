// The stored passwords of the connectors: the protection that the new Lotus
// Notes, GroupWise and XML connectors read, the readers of the forms in which
// the old versions stored them, and the conversion of the SyncML connector's
// password.
//
// Protection: the password is enciphered with the CryptoAPI base provider
// ("Microsoft Base Cryptographic Provider v1.0") under an RC2 key derived from
// the MD5 hash of the key material (the installation's key prefix followed by
// a per-connector key seed), and written as upper-case hexadecimal text. The
// key hash, stored beside it, tells a reader whether it holds the same key
// material. No salt or initialisation value varies: the same password and key
// material always give the same text.
//
// Key material comes from PasswordKeyMaterial.h. Nothing here writes a
// password, plain or protected, to the log.
#pragma once

#include "configurationupgrade/handlers/PasswordKeyMaterial.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cu {

// Capacity of the SyncML password texts (characters, with the NUL).
constexpr size_t kSyncMLPasswordCapacity = 260;

// The key hash over key material: the folder identifier hash.
uint32_t PasswordKeyHash(const std::vector<uint8_t>& keyMaterial);

// Enciphers plainLength bytes of plain under keyPrefix + keySeed. On success
// hexText holds the protected text and *keyHash (when wanted) the key hash;
// on failure hexText is empty. Answers 0 or the failure of the CryptoAPI
// (logged without the password).
[[nodiscard]] HRESULT ProtectPassword(const uint8_t* plain, size_t plainLength, const std::vector<uint8_t>& keyPrefix,
                                      const uint8_t* keySeed, size_t keySeedLength, std::string& hexText,
                                      uint32_t* keyHash);

// The plain text of an old XML connector password: hexadecimal text of the
// legacy pass-phrase scheme (DES-EDE2, SHA-1 key derivation, HMAC-SHA1 check),
// up to its first NUL. CU_NTE_BAD_DATA when the text is malformed or fails the
// check (plain empty); CU_E_OUT_OF_MEMORY when memory ran out.
[[nodiscard]] HRESULT DecryptXmlPassword(const std::string& hexText, const std::string& passPhrase, std::string& plain);

// An old XML connector password protected for the new connector under the XML
// key seed. The decryption's failure is answered as it is; a failed protection
// answers its CryptoAPI failure. hexText is empty on failure.
[[nodiscard]] HRESULT ReprotectXmlPassword(const std::string& oldText, const PasswordKeyMaterial& material,
                                           std::string& hexText, uint32_t& keyHash);

// Deciphers an old GroupWise password (groups of 8 hexadecimal digits, one
// 32-bit word each, two words a TEA block) into plain, which is zero-filled
// over plainCapacity bytes first. 0; 7013 when the text is not whole blocks;
// 7014 when the blocks do not fit plainCapacity.
long DecryptGroupWisePassword(const std::string& hexText, const std::array<uint32_t, 4>& teaKey, uint8_t* plain,
                              size_t plainCapacity);

// Converts an old SyncML password text into the new connector's form, both
// under the TEA key; newText is a buffer of kSyncMLPasswordCapacity
// characters. CU_E_INVALID_ARGUMENT for a null argument. An old text that cannot be read
// (7013, 7014) or a new one that does not fit (7014) is refused: newText is
// then empty and the refusal logged with its code, without the value; the
// answer is 0 all the same. The second form uses the installation's key
// material.
[[nodiscard]] HRESULT ConvertSyncMLPassword(const wchar_t* oldText, wchar_t* newText,
                                            const std::array<uint32_t, 4>& teaKey);
[[nodiscard]] HRESULT ConvertSyncMLPassword(const wchar_t* oldText, wchar_t* newText);

// The plain text of an old Lotus Notes password: each stored byte combined by
// exclusive or with the mask, up to the first NUL that gives.
std::string UnscrambleNotesPassword(const std::string& stored, uint8_t mask);

} // namespace cu
