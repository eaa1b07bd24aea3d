/*
 * Wraps structured-storage calls so that callers get elements as ComPtr and failures as HRESULT. A
 * caller opens or creates the root, descends through storages to a stream, and then reads or
 * writes at that stream's current position. The bounded reads share one loop and differ in what
 * they do with a short stream. Nothing here commits or keeps state, so element lifetime rests with
 * the callers' pointers.
 */
#include "configurationupgrade/legacy/CCVXProfileStorage.h"

#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/legacy/CompoundFileOpen.h"
#include "configurationupgrade/support/StreamBytes.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <algorithm>
#include <new>

namespace cu {
namespace profilestorage {

// The file opened and created with the modes above, over a handle of its own,
// with the blocks read kept: every lookup of a profile's elements walks the
// file's directory.
HRESULT OpenRoot(const std::wstring& path, ComPtr<IStorage>& root)
{
    return OpenCompoundFileExclusive(path, false, root, true);
}

HRESULT CreateRoot(const std::wstring& path, ComPtr<IStorage>& root)
{
    return CreateCompoundFileExclusive(path, root, true);
}

HRESULT OpenStorage(IStorage* parent, const std::wstring& name, ComPtr<IStorage>& out)
{
    // Released before the open because elements are share-exclusive: if out still held this same
    // element, opening it again would be refused. The parent must therefore not be kept alive by
    // out alone.
    out.Reset();
    if (parent == nullptr) return E_POINTER;
    return parent->OpenStorage(name.c_str(), nullptr, kOpenMode, nullptr, 0, out.GetAddressOf());
}

HRESULT CreateStorage(IStorage* parent, const std::wstring& name, ComPtr<IStorage>& out)
{
    out.Reset();
    if (parent == nullptr) return E_POINTER;
    // The create mode replaces an element that already has this name, so its former content is
    // lost.
    return parent->CreateStorage(name.c_str(), kCreateMode, 0, 0, out.GetAddressOf());
}

HRESULT OpenStream(IStorage* parent, const std::wstring& name, ComPtr<IStream>& out)
{
    out.Reset();
    if (parent == nullptr) return E_POINTER;
    return parent->OpenStream(name.c_str(), nullptr, kOpenMode, 0, out.GetAddressOf());
}

HRESULT CreateStream(IStorage* parent, const std::wstring& name, ComPtr<IStream>& out)
{
    out.Reset();
    if (parent == nullptr) return E_POINTER;
    return parent->CreateStream(name.c_str(), kCreateMode, 0, 0, out.GetAddressOf());
}

HRESULT ReadBytes(IStream* stream, size_t count, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    size_t done = 0;
    while (done < count) {
        // Read takes a 32-bit count, so large requests are split: 0x18000000 bytes go as
        // 0x10000000 and then 0x08000000.
        ULONG chunk = static_cast<ULONG>(count - done > 0x10000000u ? 0x10000000u : count - done);
        ULONG read = 0;
        HRESULT hr = stream->Read(bytes.data() + done, chunk, &read);
        if (Failed(hr)) {
            bytes.clear();
            return hr;
        }
        // Zero bytes means the end of the stream. That is still a success, and callers detect it
        // from the size of bytes.
        if (read == 0) break;
        done += read;
    }
    bytes.resize(done);
    return S_OK;
}

HRESULT ReadExact(IStream* stream, size_t count, uint8_t* out)
{
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadBytes(stream, count, bytes);
    if (Failed(hr)) return hr;
    // A short stream leaves out untouched, though the stream position has already moved on.
    if (bytes.size() != count) return S_FALSE;
    if (count != 0) std::copy(bytes.begin(), bytes.end(), out);
    return S_OK;
}

HRESULT ReadPrefix(IStream* stream, size_t count, uint8_t* out)
{
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadBytes(stream, count, bytes);
    if (Failed(hr)) return hr;
    // Copies only what arrived: with count 8 and 5 bytes left, out[0] to out[4] change, out[5] to
    // out[7] keep the caller's values, and the result is S_FALSE.
    std::copy(bytes.begin(), bytes.end(), out);
    return bytes.size() == count ? S_OK : S_FALSE;
}

HRESULT ReadAll(IStream* stream, size_t limit, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    uint64_t size = 0;
    HRESULT hr = SizeOf(stream, size);
    if (Succeeded(hr)) hr = SeekToStart(stream);
    if (Failed(hr)) return hr;
    // The comparison is made in 64 bits before the cast, so the size is narrowed only when it is
    // below limit. A 5000-byte stream with limit 1018 gives 1018 bytes and S_OK; the cut is not
    // reported.
    return ReadBytes(stream, size < limit ? static_cast<size_t>(size) : limit, bytes);
}

HRESULT WriteBytes(IStream* stream, const void* data, size_t count)
{
    return WriteAllBytes(stream, data, count, STG_E_WRITEFAULT);
}

HRESULT SeekToStart(IStream* stream)
{
    LARGE_INTEGER zero{};
    return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

HRESULT SizeOf(IStream* stream, uint64_t& size)
{
    STATSTG stat{};
    // Without the name, Stat allocates no string that would have to be freed here.
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (Succeeded(hr)) size = stat.cbSize.QuadPart;
    return hr;
}

HRESULT ElementNames(IStorage* storage, bool storagesOnly, std::vector<std::wstring>& names)
{
    names.clear();
    ComPtr<IEnumSTATSTG> elements;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.GetAddressOf());
    if (Failed(hr)) return hr;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = elements->Next(1, &stat, &fetched);
        // A failure midway leaves the names gathered so far in the list, so callers must look at
        // the result first.
        if (Failed(hr)) return hr;
        if (hr != S_OK || fetched == 0) break;
        // The enumerator allocates each name for the caller. Taking ownership before the type
        // filter frees it on every way out of the pass, including continue.
        UniqueCoTaskMem name(stat.pwcsName);
        if (storagesOnly && stat.type != STGTY_STORAGE) continue;
        try {
            names.emplace_back(stat.pwcsName != nullptr ? stat.pwcsName : L"");
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

std::wstring ConfigStorageName(int16_t configurationNumber)
{
    // Number 5 gives "Config_5"; the sign is kept, so -1 gives "Config_-1".
    return std::wstring(ProfileFileNames::kConfigPrefix) + L"_" + std::to_wstring(configurationNumber);
}

std::wstring DecimalName(int32_t value) { return std::to_wstring(value); }

} // namespace profilestorage
} // namespace cu
