/*
 * Writes a buffer piece by piece, because IStream::Write takes a 32-bit count, and stops at the
 * first failed or short piece; earlier pieces stay written.
 */
#include "configurationupgrade/support/StreamBytes.h"

#include "configurationupgrade/ResultCodes.h"

namespace cu {

HRESULT WriteAllBytes(IStream* stream, const void* data, size_t count, HRESULT shortWrite)
{
    constexpr size_t kMaxPiece = 0x10000000u;
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        // 600 MiB, for instance, goes out as 256, 256 and 88 MiB.
        const ULONG piece = static_cast<ULONG>(count > kMaxPiece ? kMaxPiece : count);
        ULONG written = 0;
        const HRESULT hr = stream->Write(p, piece, &written);
        if (Failed(hr)) {
            return hr;
        }
        if (written != piece) {
            return shortWrite;
        }
        p += piece;
        count -= piece;
    }
    return CU_S_OK;
}

} // namespace cu
