// Conversion of a profile storage file of a version below 0x10000010: the data
// type and option code of every profile move from their old one-bit encodings
// to indexes, and every file map is rewritten with stamps. The file is backed
// up first and put back byte for byte when the conversion fails.
#include "configurationupgrade/legacy/CCVXProfile.h"

#include "configurationupgrade/legacy/CCVXProfileStorage.h"
#include "configurationupgrade/legacy/DirectoryLock.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <algorithm>
#include <new>

namespace cu {

using namespace profilestorage;

namespace {

const char* const kUnit = "ccvxprofile";

namespace P = ProfileLayout;

// Copies the file beside itself as "CV" + six characters + its extension,
// never over an existing file. Empty when no copy could be made.
std::wstring BackUp(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    const std::wstring directory = separator != std::wstring::npos ? path.substr(0, separator + 1) : L"";
    const size_t dot = path.find_last_of(L'.');
    const std::wstring extension =
        dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator) ? path.substr(dot) : L"";
    static const wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    uint32_t seed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16) ^ ::GetCurrentThreadId();
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::wstring name = directory + L"CV";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += kAlphabet[(seed >> 16) % 36];
        }
        name += extension;
        if (::CopyFileW(path.c_str(), name.c_str(), TRUE)) return name;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return std::wstring();
}

} // namespace

int CCVXProfile::BitToIndex(int value)
{
    for (int index = 0; index <= 9; ++index) {
        if (value == (1 << index)) return index;
    }
    return -1;
}

int CCVXProfile::BitToOptionIndex(int value)
{
    struct Pair {
        int oldValue;
        int newValue;
    };
    static const Pair kTable[] = {{1, 0},    {2, 1},     {4, 2},     {8, 3},     {16, 4},
                                  {32, 5},   {64, 6},    {128, 9},   {256, 10},  {512, 11},
                                  {1024, 12}, {2048, 13}, {4096, 14}, {8192, 16}, {16384, 17}};
    for (const Pair& pair : kTable) {
        if (pair.oldValue == value) return pair.newValue;
    }
    return -1;
}

long CCVXProfile::ConvertConfigStorage(IStorage* root, const std::wstring& name)
{
    StoragePtr config;
    HRESULT hr = OpenStorage(root, name, config);
    if (Failed(hr)) {
        TkSSLog_Error_S(kUnit, __LINE__, "Failed to open sub-storage.", kProfileStorageFailure);
        return hr;
    }
    int16_t count = 0;
    {
        Microsoft::WRL::ComPtr<IStream> headerStream;
        hr = OpenStream(config.Get(), ProfileFileNames::kHeader, headerStream);
        if (Failed(hr)) {
            TkSSLog_Error_S(kUnit, __LINE__, "Failed to open header stream.", kProfileStorageFailure);
            return hr;
        }
        uint8_t bytes[HeaderLayout::kSize] = {};
        if (ReadExact(headerStream.Get(), sizeof bytes, bytes) != S_OK) {
            TkSSLog_Error_S(kUnit, __LINE__, "Failed to read header stream.", kProfileStorageFailure);
            return E_FAIL;
        }
        count = static_cast<int16_t>(LoadU16(bytes + HeaderLayout::kProfileCount));
    }

    std::vector<uint8_t> defaults;
    try {
        defaults = BuildProfileRecord(DefaultProfileFields(TodayDayNumber()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (int32_t i = 0; i < count; ++i) {
        Microsoft::WRL::ComPtr<IStream> stream;
        if (Failed(OpenStream(config.Get(), DecimalName(kFirstProfileId + i), stream))) continue;
        // A short record keeps what it holds and is completed with the
        // defaults; it is written back at full length, so that every record
        // of the converted file is in the new encoding.
        std::vector<uint8_t> bytes;
        hr = ReadBytes(stream.Get(), P::kSize, bytes);
        if (Failed(hr)) return hr;
        uint8_t record[P::kSize] = {};
        std::copy(defaults.begin(), defaults.end(), record);
        std::copy(bytes.begin(), bytes.end(), record);
        // Only encodings read from the file are converted; defaults are in
        // the new encoding already.
        if (bytes.size() >= P::kDataType + 2) {
            const int dataType = static_cast<int16_t>(LoadU16(record + P::kDataType));
            StoreU16(record + P::kDataType, static_cast<uint16_t>(BitToIndex(dataType)));
        }
        if (bytes.size() >= P::kOptionCode + 2) {
            const int optionCode = static_cast<int16_t>(LoadU16(record + P::kOptionCode));
            StoreU16(record + P::kOptionCode, static_cast<uint16_t>(BitToOptionIndex(optionCode)));
        }
        hr = SeekToStart(stream.Get());
        if (Succeeded(hr)) hr = WriteBytes(stream.Get(), record, sizeof record);
        if (Failed(hr)) return hr;
    }

    // The maps go through a map of their own: the object's file map (perhaps
    // about to be saved) stays as it is.
    bool mapsFailed = false;
    for (int32_t i = 0; i < count; ++i) {
        CProfileFileMap map;
        const int32_t id = kFirstProfileId + i;
        if (ReadFileMapInto(map, id, nullptr, root, config.Get()) != 0) {
            TkSSLog_Error_S(kUnit, __LINE__, "Failed while reading file map data.", kProfileStorageFailure);
            mapsFailed = true;
            continue;
        }
        bool changed = false;
        if (WriteFileMapFrom(map, id, &changed, nullptr, root, config.Get()) != 0) {
            TkSSLog_Error_S(kUnit, __LINE__, "Failed while writing file map data.", kProfileStorageFailure);
            mapsFailed = true;
        }
    }
    return mapsFailed ? E_FAIL : S_OK;
}

long CCVXProfile::ConvertProfileFile(StoragePtr& root)
{
    LogTracef("Converting PSF file from version %0x to version %0x", static_cast<unsigned>(fileVersion),
              static_cast<unsigned>(kProfileFileVersion));
    root.Reset();
    const std::wstring path = WidePath();

    // Without a backup a failure half way could not be undone: the file is
    // then left unconverted.
    const std::wstring backup = BackUp(path);
    if (backup.empty()) {
        TkSSLog_Error_S(kUnit, __LINE__, "Failed while backing up PSF file.", kProfileStorageFailure);
        return E_FAIL;
    }

    HRESULT hr = OpenRoot(path, root);
    if (Succeeded(hr)) {
        std::vector<std::wstring> storages;
        hr = ElementNames(root.Get(), true, storages);
        for (size_t i = 0; Succeeded(hr) && i < storages.size(); ++i) {
            hr = ConvertConfigStorage(root.Get(), storages[i]);
        }
    }
    if (Succeeded(hr)) {
        Microsoft::WRL::ComPtr<IStream> version;
        hr = OpenStream(root.Get(), ProfileFileNames::kVersion, version);
        if (Failed(hr)) {
            TkSSLog_Error_S(kUnit, __LINE__, "No version stream found.", kProfileStorageFailure);
        } else {
            uint8_t bytes[4] = {};
            StoreU32(bytes, kProfileFileVersion);
            hr = WriteBytes(version.Get(), bytes, sizeof bytes);
            if (Succeeded(hr)) fileVersion = kProfileFileVersion;
        }
    }

    if (Failed(hr)) {
        root.Reset();
        if (!::MoveFileExW(backup.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(backup).c_str(), static_cast<long>(::GetLastError()),
                             kProfileStorageFailure);
        }
        return hr;
    }
    ::DeleteFileW(backup.c_str());
    return S_OK;
}

} // namespace cu
