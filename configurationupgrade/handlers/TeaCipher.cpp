#include "configurationupgrade/handlers/TeaCipher.h"

#include <cryptopp/tea.h>

namespace cu {

namespace {

// Crypto++'s TEA reads the key and the block as big-endian words.
void StoreBigEndian(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t LoadBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

template <typename Direction>
void Process(uint32_t block[2], const std::array<uint32_t, 4>& key)
{
    uint8_t keyBytes[16];
    for (size_t i = 0; i < 4; ++i) {
        StoreBigEndian(keyBytes + 4 * i, key[i]);
    }
    uint8_t bytes[8];
    StoreBigEndian(bytes, block[0]);
    StoreBigEndian(bytes + 4, block[1]);
    Direction cipher(keyBytes, sizeof(keyBytes));
    cipher.ProcessBlock(bytes);
    block[0] = LoadBigEndian(bytes);
    block[1] = LoadBigEndian(bytes + 4);
}

} // namespace

void TeaEncipher(uint32_t block[2], const std::array<uint32_t, 4>& key)
{
    Process<CryptoPP::TEA::Encryption>(block, key);
}

void TeaDecipher(uint32_t block[2], const std::array<uint32_t, 4>& key)
{
    Process<CryptoPP::TEA::Decryption>(block, key);
}

} // namespace cu
