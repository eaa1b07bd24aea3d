#include "configurationupgrade/storage/CConfigRuntimeSettingsManager.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/StorageStreams.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ResultMacros.h"
#include "configurationupgrade/support/SilentFaults.h"
#include "configurationupgrade/support/TextConversion.h"

#include <wrl/client.h>

#include <new>

using Microsoft::WRL::ComPtr;

namespace cu {

namespace {

constexpr const char* kUnit = "CConfigRuntimeSettingsManager";
constexpr const wchar_t* kHeaderStreamName = L"HeaderStream";

std::wstring SectionStreamName(uint32_t section) { return L"Section_" + std::to_wstring(section); }

// The whole content of the stream name, opened read-only and exclusively.
HRESULT ReadNamedStream(IStorage* root, const std::wstring& name, std::string& bytes)
{
    // A stream of a compound file can only be opened with exclusive sharing. A missing stream
    // comes back as a failure, which makes Load fail too: only a missing file counts as empty
    // settings.
    ComPtr<IStream> stream;
    const HRESULT hr =
        root->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.GetAddressOf());
    if (Failed(hr)) {
        return hr;
    }
    return ReadStreamToEnd(stream.Get(), bytes);
}

// Creates (replacing) the stream name, writes bytes, commits the stream and
// then the root storage.
HRESULT WriteWholeStream(IStorage* root, const std::wstring& name, const ByteBuffer& bytes)
{
    ComPtr<IStream> stream;
    HRESULT hr = root->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.GetAddressOf());
    if (Succeeded(hr)) {
        hr = WriteStreamBytes(stream.Get(), bytes.bytes().data(), bytes.size());
    }
    if (Succeeded(hr)) {
        hr = stream->Commit(STGC_DEFAULT);
    }
    // The stream is released before the root is committed, so nothing here still holds it open
    // when the storage is made permanent. After a failed step hr keeps the first error and the
    // root commit is skipped.
    stream.Reset();
    if (Succeeded(hr)) {
        hr = root->Commit(STGC_DEFAULT);
    }
    return hr;
}

// (key, value) pairs until count is reached or the data ends; the pairs read
// so far stay.
void ReadPairs(ByteReader& reader, CConfigRuntimeSettingsManager::Pairs& pairs)
{
    // The count is only an upper limit, since reading stops at the end of the data. With a count
    // of 3 and 20 bytes left, two pairs (16 bytes) are stored, the third key is read from the last
    // 4 bytes and, lacking its value, is dropped. A repeated key keeps its last value, and pairs
    // already in the map under other keys stay.
    uint32_t count = 0;
    if (!reader.U32(count)) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint32_t value = 0;
        if (!reader.U32(key) || !reader.U32(value)) {
            return;
        }
        pairs[key] = value;
    }
}

void AppendPairs(ByteBuffer& bytes, const CConfigRuntimeSettingsManager::Pairs& pairs)
{
    bytes.AppendU32(static_cast<uint32_t>(pairs.size()));
    for (const auto& pair : pairs) {
        bytes.AppendU32(pair.first);
        bytes.AppendU32(pair.second);
    }
}

// UTF-16 little-endian bytes as text, up to the first NUL character; an odd
// last byte forms a character with a zero high byte.
std::wstring WideTextFromBytes(const uint8_t* bytes, size_t count)
{
    std::wstring text;
    for (size_t i = 0; i < count; i += 2) {
        // The low byte comes first: 41 00 42 gives 0x0041 from the first two bytes and 0x0042 from
        // the odd last one, so the text is "AB".
        const wchar_t c = static_cast<wchar_t>(bytes[i] | (i + 1 < count ? bytes[i + 1] << 8 : 0));
        if (c == L'\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

} // namespace

CConfigRuntimeSettingsManager& CConfigRuntimeSettingsManager::Instance()
{
    static CConfigRuntimeSettingsManager instance;
    return instance;
}

CConfigRuntimeSettingsManager::CConfigRuntimeSettingsManager() = default;

CConfigRuntimeSettingsManager::~CConfigRuntimeSettingsManager() = default;

HRESULT CConfigRuntimeSettingsManager::Load(const wchar_t* directory, const wchar_t* fileName)
{
    if (directory == nullptr || fileName == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    if (loaded_) {
        return S_OK;
    }
    ComPtr<IStorage> root;
    HRESULT hr = OpenStorage(directory, fileName, root.GetAddressOf());
    if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) {
        // No settings saved yet: nothing to read.
        loaded_ = true;
        return S_OK;
    }
    CU_RETURN_IF_FAILED_MSG(hr, WideToUtf8(filePath_).c_str());
    try {
        std::vector<uint32_t> sections;
        hr = ReadHeader(root.Get(), &sections);
        for (size_t i = 0; Succeeded(hr) && i < sections.size(); ++i) {
            hr = ReadSection(sections[i], root.Get());
        }
    } catch (const std::bad_alloc&) {
        hr = CU_HR_E_OUTOFMEMORY;
    }
    root.Reset();
    // After a failure loaded_ stays false, so a following Save writes nothing and the file that
    // could not be read is left as it is. Entries read before the failure remain in the maps.
    CU_RETURN_IF_FAILED_MSG(hr, WideToUtf8(filePath_).c_str());
    loaded_ = true;
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::Save(int32_t write)
{
    if (!loaded_) {
        return S_OK;
    }
    HRESULT hr = S_OK;
    if (write == 1) {
        try {
            ComPtr<IStorage> root;
            hr = CreateStorage(filePath_.c_str(), root.GetAddressOf());
            std::vector<uint32_t> written;
            for (auto it = sections_.begin(); Succeeded(hr) && it != sections_.end(); ++it) {
                hr = WriteSection(it->first, root.Get());
                written.push_back(it->first);
            }
            if (Succeeded(hr)) {
                hr = WriteHeader(root.Get(), written);
            }
            if (Succeeded(hr)) {
                hr = root->Commit(STGC_DEFAULT);
            }
        } catch (const std::bad_alloc&) {
            hr = CU_HR_E_OUTOFMEMORY;
        }
        if (Failed(hr)) {
            // Its caller goes on without them: noted, so that the upgrade fails.
            NoteWriteFailed();
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(filePath_).c_str(), hr);
        }
    }
    loaded_ = false;
    return hr;
}

HRESULT CConfigRuntimeSettingsManager::SetSectionValue(uint32_t section, uint32_t key, uint32_t value)
{
    try {
        sections_[section][key] = value;
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::GetSectionValue(uint32_t section, uint32_t key, uint32_t* value)
{
    if (value == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    *value = 0;
    try {
        // operator[] may insert the section and so allocate, hence the catch in a getter. The
        // empty section is also written by the next Save(1), as a stream holding a count of 0.
        const Pairs& pairs = sections_[section];
        const auto it = pairs.find(key);
        if (it != pairs.end()) {
            *value = it->second;
        }
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::SetString(uint32_t key, const wchar_t* text)
{
    if (text == nullptr) {
        strings_.erase(key);
        return S_OK;
    }
    try {
        strings_[key] = text;
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::SetGlobalValue(uint32_t key, uint32_t value)
{
    try {
        globals_[key] = value;
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::GetString(uint32_t key, const wchar_t** text)
{
    if (text == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    // The answer points into the map. Entries of a std::map do not move when others are added, but
    // SetString or a Load that reads this key may invalidate it.
    const auto it = strings_.find(key);
    *text = it == strings_.end() ? nullptr : it->second.c_str();
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::GetGlobalValue(uint32_t key, uint32_t* value)
{
    if (value == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    // find is used so that asking for an unknown key does not add it; a stored 0 and an absent key
    // look the same to the caller.
    const auto it = globals_.find(key);
    *value = it == globals_.end() ? 0 : it->second;
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::ReadSection(uint32_t section, IStorage* root)
{
    if (root == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    std::string bytes;
    const HRESULT hr = ReadNamedStream(root, SectionStreamName(section), bytes);
    if (Failed(hr)) {
        return hr;
    }
    ByteReader reader(bytes.data(), bytes.size());
    ReadPairs(reader, sections_[section]);
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::WriteSection(uint32_t section, IStorage* root)
{
    if (root == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    ByteBuffer bytes;
    AppendPairs(bytes, sections_[section]);
    return WriteWholeStream(root, SectionStreamName(section), bytes);
}

HRESULT CConfigRuntimeSettingsManager::ReadHeader(IStorage* root, std::vector<uint32_t>* sections)
{
    if (root == nullptr || sections == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    sections->clear();
    std::string bytes;
    const HRESULT hr = ReadNamedStream(root, kHeaderStreamName, bytes);
    if (Failed(hr)) {
        return hr;
    }
    // A short header keeps what was read before its end; another format tag
    // reads nothing.
    ByteReader reader(bytes.data(), bytes.size());
    // The tag is the first number, stored as the bytes 01 00 07 00. With another tag the section
    // list stays empty, so Load succeeds without reading any section.
    uint32_t tag = 0;
    if (!reader.U32(tag) || tag != kFormatTag) {
        return S_OK;
    }
    uint32_t count = 0;
    if (reader.U32(count)) {
        uint32_t number = 0;
        for (uint32_t i = 0; i < count && reader.U32(number); ++i) {
            sections->push_back(number);
        }
    }
    ReadPairs(reader, globals_);
    uint32_t stringCount = 0;
    if (!reader.U32(stringCount)) {
        return S_OK;
    }
    for (uint32_t i = 0; i < stringCount; ++i) {
        uint32_t key = 0;
        uint32_t length = 0;
        if (!reader.U32(key) || !reader.U32(length)) {
            break;
        }
        // A text cut off by the end of the data keeps its available part: a length of 10 with 6
        // bytes left gives three characters, then Skip cannot pass the 10 bytes and the loop ends.
        // The pointer is taken before Skip because Skip moves the offset past the text.
        const size_t available = reader.remaining() < length ? reader.remaining() : length;
        const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes.data()) + reader.offset();
        strings_[key] = WideTextFromBytes(text, available);
        if (!reader.Skip(length)) {
            break;
        }
    }
    return S_OK;
}

HRESULT CConfigRuntimeSettingsManager::WriteHeader(IStorage* root, const std::vector<uint32_t>& sections)
{
    if (root == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    ByteBuffer bytes;
    // One section numbered 3, without globals or strings, gives five numbers, 20 bytes in all: the
    // tag, 1, 3, 0, 0. ReadHeader takes the fields in this same order, so both have to change
    // together.
    bytes.AppendU32(kFormatTag);
    bytes.AppendU32(static_cast<uint32_t>(sections.size()));
    for (uint32_t number : sections) {
        bytes.AppendU32(number);
    }
    AppendPairs(bytes, globals_);
    bytes.AppendU32(static_cast<uint32_t>(strings_.size()));
    for (const auto& entry : strings_) {
        bytes.AppendU32(entry.first);
        // The length counts bytes, not characters, and leaves out a terminator: "ab" is stored
        // with length 4.
        bytes.AppendU32(static_cast<uint32_t>(entry.second.size() * 2));
        for (wchar_t c : entry.second) {
            bytes.AppendU16(static_cast<uint16_t>(c));
        }
    }
    return WriteWholeStream(root, kHeaderStreamName, bytes);
}

HRESULT CConfigRuntimeSettingsManager::OpenStorage(const wchar_t* directory, const wchar_t* fileName, IStorage** root)
{
    if (directory == nullptr || fileName == nullptr || root == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    *root = nullptr;
    // The path is kept even when opening fails, because after a Load that found no file Save
    // creates it under this path. The argument true below opens the storage for reading only.
    filePath_ = directory;
    filePath_ += L"\\";
    filePath_ += fileName;
    ComPtr<IStorage> opened;
    const HRESULT hr = OpenExclusiveStorage(filePath_, true, opened);
    *root = opened.Detach();
    return hr;
}

HRESULT CConfigRuntimeSettingsManager::CreateStorage(const wchar_t* path, IStorage** root)
{
    if (path == nullptr || root == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    *root = nullptr;
    ComPtr<IStorage> created;
    const HRESULT hr = CreateExclusiveStorage(path, created);
    *root = created.Detach();
    return hr;
}

bool CConfigRuntimeSettingsManager::IsLoaded() const { return loaded_; }

} // namespace cu
