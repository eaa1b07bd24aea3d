// Independent computations of the stored password forms, for the tests: the
// CryptoAPI base provider's protection redone with Crypto++'s MD5 and RC2, and
// texts of the old stores made with Crypto++'s legacy encryptor and TEA.
#pragma once

#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/handlers/TeaCipher.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/rc2.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cutest {

// What the base provider makes of the key material: an MD5 hash whose first
// 5 bytes, with 11 zero bytes of salt, form a 40-bit RC2 key; CBC with a zero
// initialisation value and PKCS#5 padding; written as upper-case hex.
inline std::string ReferenceProtection(const std::string& plain, const std::vector<uint8_t>& material)
{
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    CryptoPP::Weak::MD5().CalculateDigest(digest, material.data(), material.size());
    CryptoPP::byte key[16] = {};
    std::copy(digest, digest + 5, key);
    const CryptoPP::byte iv[8] = {};
    CryptoPP::CBC_Mode<CryptoPP::RC2>::Encryption rc2;
    rc2.SetKey(key, sizeof(key),
               CryptoPP::MakeParameters(CryptoPP::Name::EffectiveKeyLength(), 40)(
                   CryptoPP::Name::IV(), CryptoPP::ConstByteArrayParameter(iv, sizeof(iv))));
    std::string hex;
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::StreamTransformationFilter(
                               rc2, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true)));
    return hex;
}

// The key material of a prefix and a seed.
inline std::vector<uint8_t> KeyMaterial(const std::vector<uint8_t>& prefix, const void* seed, size_t seedLength)
{
    std::vector<uint8_t> material(prefix);
    const uint8_t* bytes = static_cast<const uint8_t*>(seed);
    material.insert(material.end(), bytes, bytes + seedLength);
    return material;
}

// h = h * 31 + byte, with 0 and 1 moved to 2 and 3.
inline uint32_t ReferenceKeyHash(const std::vector<uint8_t>& material)
{
    uint32_t h = 0;
    for (const uint8_t b : material) {
        h = h * 31 + b;
    }
    return h < 2 ? h + 2 : h;
}

inline std::string HashText(uint32_t hash)
{
    char text[9];
    std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(hash));
    return text;
}

// An old XML connector password: Crypto++'s legacy encryptor, hexadecimal.
inline std::string LegacyEncrypt(const std::string& plain, const std::string& passPhrase)
{
    std::string hex;
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::LegacyEncryptorWithMAC(
                               passPhrase.c_str(), new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex))));
    return hex;
}

// An old GroupWise password: the text with its NUL, zero-padded to whole
// 8-byte blocks, each two little-endian words TEA-enciphered, written as
// words of 8 hexadecimal digits.
inline std::string GroupWiseEncipher(const std::string& plain, const std::array<uint32_t, 4>& key)
{
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    bytes.resize((plain.size() + 8) / 8 * 8, 0);
    std::string text;
    for (size_t offset = 0; offset < bytes.size(); offset += 8) {
        uint32_t block[2] = {};
        for (size_t i = 0; i < 8; ++i) {
            block[i / 4] |= uint32_t(bytes[offset + i]) << (8 * (i % 4));
        }
        cu::TeaEncipher(block, key);
        char words[17];
        std::snprintf(words, sizeof(words), "%08X%08X", static_cast<unsigned>(block[0]),
                      static_cast<unsigned>(block[1]));
        text += words;
    }
    return text;
}

// An old Lotus Notes password: each byte combined with the mask.
inline std::string NotesScramble(const std::string& plain, uint8_t mask)
{
    std::string stored(plain);
    for (char& c : stored) {
        c = static_cast<char>(static_cast<uint8_t>(c) ^ mask);
    }
    return stored;
}

} // namespace cutest
