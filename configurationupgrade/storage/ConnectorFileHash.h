// The two 32-bit text hashes of the configuration layout.
//
// Connector file hash: h = h * 31 + c over the bytes of a text, each byte taken
// as a signed 8-bit value, modulo 2^32; written as upper-case hexadecimal
// without leading zeros ("%lX"). It names connector settings files (over the
// registry-form identifier text) and, over an upper-cased path, mutexes.
//
// Folder identifier hash: the same over the bytes taken unsigned, with the
// results 0 and 1 moved to 2 and 3 (0 and 1 have a meaning of their own where
// the hash is stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cu {

uint32_t ConnectorFileHash(const char* text, size_t length);
uint32_t ConnectorFileHash(const std::string& text);
// The hash as "%lX" text, e.g. "A9E2D0AD".
std::string ConnectorFileHashText(const std::string& text);

uint32_t FolderIdentifierHash(const char* text, size_t length);
uint32_t FolderIdentifierHash(const std::string& text);

} // namespace cu
