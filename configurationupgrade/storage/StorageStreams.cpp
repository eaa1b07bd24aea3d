#include "configurationupgrade/storage/StorageStreams.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CompoundFileOpen.h"
#include "configurationupgrade/support/StreamBytes.h"

#include <new>

namespace cu {

HRESULT OpenExclusiveStorage(const std::wstring& path, bool readOnly, Microsoft::WRL::ComPtr<IStorage>& root)
{
    // The platform's reader is not safe on a damaged file: the file is
    // checked first, over the handle the platform then reads, and a damaged
    // one is answered as corrupt. A file that cannot be opened (held by
    // another process) is left to the platform's answer.
    return OpenCheckedCompoundFileExclusive(path, readOnly, root);
}

HRESULT CreateExclusiveStorage(const std::wstring& path, Microsoft::WRL::ComPtr<IStorage>& root)
{
    return CreateCompoundFileExclusive(path, root);
}

HRESULT ReadStreamToEnd(IStream* stream, std::string& bytes)
{
    bytes.clear();
    LARGE_INTEGER start{};
    if (Failed(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
        return CU_S_OK;
    }
    char piece[4096];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(piece, sizeof(piece), &read);
        if (Failed(hr) || read == 0) {
            return CU_S_OK;
        }
        try {
            bytes.append(piece, read < sizeof(piece) ? read : sizeof(piece));
        } catch (const std::bad_alloc&) {
            return CU_HR_E_OUTOFMEMORY;
        }
    }
}

HRESULT WriteStreamBytes(IStream* stream, const void* data, size_t count)
{
    return WriteAllBytes(stream, data, count, STG_E_MEDIUMFULL);
}

} // namespace cu
