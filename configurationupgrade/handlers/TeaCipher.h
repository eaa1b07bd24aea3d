// TEA, the 64-bit block cipher of the old GroupWise and the SyncML password
// stores: 32 rounds, round constant 0x9E3779B9, a 128-bit key of four 32-bit
// words. Blocks are handled as two 32-bit words (v0, v1); how the words are
// laid out in bytes is the caller's business.
#pragma once

#include <array>
#include <cstdint>

namespace cu {

void TeaEncipher(uint32_t block[2], const std::array<uint32_t, 4>& key);
void TeaDecipher(uint32_t block[2], const std::array<uint32_t, 4>& key);

} // namespace cu
