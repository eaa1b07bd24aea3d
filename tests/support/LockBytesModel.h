// A check of an ILockBytes against a plain array of bytes: reads, writes and
// size changes at pseudo-random offsets (the same sequence every run), each
// answered as the array answers it.
#pragma once

#include <objbase.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cutest {

// size bytes that differ from their neighbours, for the start of a file.
std::vector<uint8_t> PatternedBytes(size_t size);

// Runs steps operations on bytes and the same on expected (the bytes it holds
// at the start), at offsets below range, of up to longest bytes now and then
// (else about a sector); gtest failures name the step.
void ExpectLockBytesLikeAnArray(ILockBytes& bytes, std::vector<uint8_t>& expected, uint64_t range, uint32_t longest,
                                int steps);

} // namespace cutest
