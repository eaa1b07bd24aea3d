// Structured-storage access of the profile storage file: every element is
// opened read-write and share-exclusive, and created with create, read-write,
// share-exclusive access.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace profilestorage {

using Microsoft::WRL::ComPtr;

constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

HRESULT OpenRoot(const std::wstring& path, ComPtr<IStorage>& root);
HRESULT CreateRoot(const std::wstring& path, ComPtr<IStorage>& root);
HRESULT OpenStorage(IStorage* parent, const std::wstring& name, ComPtr<IStorage>& out);
HRESULT CreateStorage(IStorage* parent, const std::wstring& name, ComPtr<IStorage>& out);
HRESULT OpenStream(IStorage* parent, const std::wstring& name, ComPtr<IStream>& out);
HRESULT CreateStream(IStorage* parent, const std::wstring& name, ComPtr<IStream>& out);

// Reads at most count bytes from the stream's position; bytes holds what was read.
HRESULT ReadBytes(IStream* stream, size_t count, std::vector<uint8_t>& bytes);
// Reads exactly count bytes from the position into out; S_FALSE when the stream is shorter.
HRESULT ReadExact(IStream* stream, size_t count, uint8_t* out);
// Reads at most count bytes from the position into out, leaving the rest of
// out as it was; S_FALSE when the stream held fewer.
HRESULT ReadPrefix(IStream* stream, size_t count, uint8_t* out);
// The whole stream from its start, at most limit bytes.
HRESULT ReadAll(IStream* stream, size_t limit, std::vector<uint8_t>& bytes);
// Writes all bytes at the position (support/StreamBytes.h); a short write fails
// with STG_E_WRITEFAULT.
HRESULT WriteBytes(IStream* stream, const void* data, size_t count);
HRESULT SeekToStart(IStream* stream);
HRESULT SizeOf(IStream* stream, uint64_t& size);

// Names of the storage's elements (storages only, or all).
HRESULT ElementNames(IStorage* storage, bool storagesOnly, std::vector<std::wstring>& names);

// The configuration storage's name: "Config_%d".
std::wstring ConfigStorageName(int16_t configurationNumber);
// A profile id or map name in decimal.
std::wstring DecimalName(int32_t value);

} // namespace profilestorage
} // namespace cu
