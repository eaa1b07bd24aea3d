/*
 * Runs one 64-bit block through Crypto++'s TEA in place: both public functions pass the wanted
 * direction to one shared template, which turns words into bytes and back.
 */
#include "configurationupgrade/handlers/TeaCipher.h"

#include "configurationupgrade/support/ByteOrder.h"

#include <cryptopp/tea.h>

namespace cu {

namespace {

// Crypto++'s TEA reads the key and the block as big-endian words.
template <typename Direction>
void Process(uint32_t block[2], const std::array<uint32_t, 4>& key)
{
    uint8_t keyBytes[16];
    for (size_t i = 0; i < 4; ++i) {
        // Storing each word big-endian keeps its value inside the cipher: 0x01020304 goes in as
        // bytes 01 02 03 04 and is read as 0x01020304 again.
        StoreU32BigEndian(keyBytes + 4 * i, key[i]);
    }
    uint8_t bytes[8];
    StoreU32BigEndian(bytes, block[0]);
    StoreU32BigEndian(bytes + 4, block[1]);
    Direction cipher(keyBytes, sizeof(keyBytes));
    cipher.ProcessBlock(bytes);
    block[0] = LoadU32BigEndian(bytes);
    block[1] = LoadU32BigEndian(bytes + 4);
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
