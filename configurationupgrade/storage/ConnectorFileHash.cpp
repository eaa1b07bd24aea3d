/*
 * Computes two 32-bit polynomial text hashes that differ in how they read bytes above 0x7F and in
 * which results they allow.
 */
#include "configurationupgrade/storage/ConnectorFileHash.h"

#include <cstdio>

namespace cu {

uint32_t ConnectorFileHash(const char* text, size_t length)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        // The byte as a signed value, sign-extended before the addition.
        const int32_t c = static_cast<int32_t>(static_cast<signed char>(text[i]));
        // Unsigned arithmetic wraps modulo 2^32: "AB" gives 65 * 31 + 66 = 2081, and a single byte
        // 0xFF, read as -1, gives 0xFFFFFFFF.
        h = h * 31u + static_cast<uint32_t>(c);
    }
    return h;
}

uint32_t ConnectorFileHash(const std::string& text) { return ConnectorFileHash(text.data(), text.size()); }

std::string ConnectorFileHashText(const std::string& text)
{
    char digits[16] = {};
    std::snprintf(digits, sizeof(digits), "%lX", static_cast<unsigned long>(ConnectorFileHash(text)));
    return digits;
}

uint32_t FolderIdentifierHash(const char* text, size_t length)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = h * 31u + static_cast<uint32_t>(static_cast<unsigned char>(text[i]));
    }
    // Empty text hashes to 0 and so returns 2.
    if (h == 0 || h == 1) {
        h += 2;
    }
    return h;
}

uint32_t FolderIdentifierHash(const std::string& text) { return FolderIdentifierHash(text.data(), text.size()); }

} // namespace cu
