#include "configurationupgrade/storage/CDataStorage.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/ComObjectHelpers.h"
#include "configurationupgrade/storage/DecimalText.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/storage/StorageStreams.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ResultMacros.h"
#include "configurationupgrade/support/SilentFaults.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstdio>
#include <cstring>
#include <new>

using Microsoft::WRL::ComPtr;

namespace cu {

namespace {

constexpr const char* kUnit = "CDataStorage";
constexpr const char kVersionText[] = "CDataStorage Version 1.0";
constexpr const char* kNormalDefaultSection = "";
constexpr const char* kCompatibilityDefaultSection = "Default";
// A compatibility-mode read answers this default text for a missing key.
constexpr const char* kMissingIniValue = "DONE";
// Bytes of the buffer of a compatibility-mode read, terminator included.
constexpr DWORD kIniValueBufferSize = 1560;

void AppendField(std::string& record, const std::string& text)
{
    record += text;
    record.push_back(',');
}

void AppendNumber(std::string& record, size_t number) { AppendField(record, std::to_string(number)); }

// Calls write(record) for the header, every section record and every value
// record in stream order; stops at the first failed write and answers it.
template <typename Write>
HRESULT ForEachRecord(const std::string& versionText, const CDataStorage::Values& values, Write write)
{
    // A section "Net" with "Port" = "80" gives the header "CDataStorage Version 1.0,1,", the
    // section record "0,3,Net," and the value record "0,4,Port,2,80,". The lengths count bytes,
    // which lets names and values contain commas.
    std::string record;
    AppendField(record, versionText);
    AppendNumber(record, values.size());
    HRESULT hr = write(record);
    size_t index = 0;
    for (auto it = values.begin(); Succeeded(hr) && it != values.end(); ++it, ++index) {
        record.clear();
        AppendNumber(record, index);
        AppendNumber(record, it->first.size());
        AppendField(record, it->first);
        hr = write(record);
    }
    // Value records name their section only by its position. Both passes walk the same unchanged
    // map, so the index counted here matches the one declared in the first pass; changing the map
    // in write would break that.
    index = 0;
    for (auto it = values.begin(); Succeeded(hr) && it != values.end(); ++it, ++index) {
        for (auto entry = it->second.begin(); Succeeded(hr) && entry != it->second.end(); ++entry) {
            record.clear();
            AppendNumber(record, index);
            AppendNumber(record, entry->first.size());
            AppendField(record, entry->first);
            AppendNumber(record, entry->second.size());
            AppendField(record, entry->second);
            hr = write(record);
        }
    }
    return hr;
}

// The states of the value stream reader: which field comes next.
enum class StreamField { Version, SectionCount, Index, NameLength, Name, KeyLength, Key, ValueLength, Value };

bool IsLengthField(StreamField field)
{
    return field == StreamField::NameLength || field == StreamField::KeyLength || field == StreamField::ValueLength;
}

// Deletes a file on destruction unless released.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!path_.empty()) {
            ::DeleteFileW(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void release() { path_.clear(); }

private:
    std::wstring path_;
};

} // namespace

CDataStorage::CDataStorage() : versionText_(kVersionText), streamName_(DataStorageStreamName) {}

CDataStorage::~CDataStorage() = default;

HRESULT STDMETHODCALLTYPE CDataStorage::QueryInterface(REFIID iid, void** out)
{
    // IUnknown, IDataStorage and IDataStorage2 are answered through the same base pointer, so a
    // caller gets one identity for the object, as COM requires.
    if (out != nullptr &&
        (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataStorage) || IsEqualIID(iid, IID_IDataStorage2))) {
        return AnswerInterface(static_cast<IDataStorage2*>(this), out);
    }
    // This id yields the class pointer itself rather than an interface, so the caller must treat
    // the result as a CDataStorage*. It carries a reference of its own, to be given back with
    // Release.
    if (out != nullptr && IsEqualIID(iid, kObjectId)) {
        AddRef();
        *out = this;
        return S_OK;
    }
    return RefuseInterface(out);
}

ULONG STDMETHODCALLTYPE CDataStorage::AddRef() { return AddReference(refCount_); }

ULONG STDMETHODCALLTYPE CDataStorage::Release() { return ReleaseReference(refCount_, this); }

const char* CDataStorage::DefaultSection() const
{
    return iniPath_.empty() ? kNormalDefaultSection : kCompatibilityDefaultSection;
}

HRESULT STDMETHODCALLTYPE CDataStorage::GetDefaultValue(const char* key, char** data, uint32_t* size)
{
    if (data != nullptr) {
        *data = nullptr;
    }
    char* value = nullptr;
    uint32_t valueSize = 0;
    const HRESULT hr = GetValue(DefaultSection(), key, data == nullptr ? nullptr : &value, size == nullptr ? nullptr : &valueSize);
    if (Failed(hr)) {
        return hr;
    }
    UniqueCoTaskMem taskMemory(value);
    // The process heap: a caller built with Microsoft's runtime frees the
    // buffer with its delete[], which gives it back there, and the library's
    // own callers free it there too (UniqueProcessHeapMemory).
    char* copy = static_cast<char*>(::HeapAlloc(::GetProcessHeap(), 0, valueSize));
    if (copy == nullptr) {
        // Counted like a refused allocation of the runtime's heap.
        NoteAllocationRefused();
        return CU_HR_E_OUTOFMEMORY;
    }
    std::memcpy(copy, value, valueSize);
    *data = copy;
    *size = valueSize;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDataStorage::GetDefaultInt(const char* key, int32_t* value)
{
    return GetInt(DefaultSection(), key, value);
}

HRESULT STDMETHODCALLTYPE CDataStorage::SetDefaultValue(const char* key, const char* data, uint32_t size)
{
    return SetValue(DefaultSection(), key, data, size);
}

HRESULT STDMETHODCALLTYPE CDataStorage::SetDefaultInt(const char* key, int32_t value)
{
    return SetInt(DefaultSection(), key, value);
}

HRESULT STDMETHODCALLTYPE CDataStorage::GetValue(const char* section, const char* key, char** data, uint32_t* size)
{
    if (data != nullptr) {
        *data = nullptr;
    }
    // *data is cleared before this check, so a caller who passed it sees null after a failure;
    // *size is set only on success.
    if (section == nullptr || key == nullptr || data == nullptr || size == nullptr || !loaded_) {
        return CU_HR_E_INVALIDARG;
    }
    if (!iniPath_.empty()) {
        UniqueCoTaskMem buffer(::CoTaskMemAlloc(kIniValueBufferSize));
        if (!buffer) {
            return CU_HR_E_OUTOFMEMORY;
        }
        char* text = static_cast<char*>(buffer.get());
        ReadIniStringUtf8(section, key, kMissingIniValue, text, kIniValueBufferSize, iniPath_.c_str());
        if (std::strcmp(text, kMissingIniValue) == 0) {
            return CU_STG_E_FILENOTFOUND;
        }
        *size = static_cast<uint32_t>(std::strlen(text) + 1);
        *data = static_cast<char*>(buffer.release());
        return S_OK;
    }
    const auto sectionIt = values_.find(section);
    if (sectionIt == values_.end()) {
        return CU_STG_E_FILENOTFOUND;
    }
    const auto entry = sectionIt->second.find(key);
    if (entry == sectionIt->second.end()) {
        return CU_STG_E_FILENOTFOUND;
    }
    const std::string& value = entry->second;
    // The extra byte holds a terminating NUL that *size includes: "80" is answered with size 3.
    // Copying by length also keeps a NUL inside a value that came from the stream.
    char* copy = static_cast<char*>(::CoTaskMemAlloc(value.size() + 1));
    if (copy == nullptr) {
        return CU_HR_E_OUTOFMEMORY;
    }
    std::memset(copy, 0, value.size() + 1);
    std::memcpy(copy, value.data(), value.size());
    *data = copy;
    *size = static_cast<uint32_t>(value.size() + 1);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDataStorage::GetInt(const char* section, const char* key, int32_t* value)
{
    if (value == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    char* text = nullptr;
    uint32_t size = 0;
    const HRESULT hr = GetValue(section, key, &text, &size);
    if (Failed(hr)) {
        return hr;
    }
    UniqueCoTaskMem taskMemory(text);
    *value = LeadingDecimalInt32(text, size > 0 ? size - 1 : 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDataStorage::SetValue(const char* section, const char* key, const char* data, uint32_t)
{
    if (section == nullptr || key == nullptr || data == nullptr || !loaded_) {
        return CU_HR_E_INVALIDARG;
    }
    if (readOnly_) {
        return TkSSLog_Error_S(kUnit, __LINE__, storagePath_.c_str(), CU_STG_E_ACCESSDENIED);
    }
    if (!iniPath_.empty()) {
        if (!WriteIniStringUtf8(section, key, data, iniPath_.c_str())) {
            NoteWriteFailed();
            return TkSSLog_Error_S(kUnit, __LINE__, iniPath_.c_str(), CU_STG_E_FILENOTFOUND);
        }
        return S_OK;
    }
    try {
        values_[section][key] = data;
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    if (deferredSaves_ > 0) {
        savePending_ = true;
        return S_OK;
    }
    return Save();
}

HRESULT STDMETHODCALLTYPE CDataStorage::SetInt(const char* section, const char* key, int32_t value)
{
    char text[128] = {};
    std::snprintf(text, sizeof(text), "%ld", static_cast<long>(value));
    return SetValue(section, key, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

HRESULT STDMETHODCALLTYPE CDataStorage::Compact()
{
    if (!loaded_ || !compactable_) {
        return S_OK;
    }
    if (readOnly_) {
        return TkSSLog_Error_S(kUnit, __LINE__, storagePath_.c_str(), CU_STG_E_ACCESSDENIED);
    }
    // The fresh file is made beside the storage, so that it replaces the
    // storage by a rename on the same volume, and the storage stays as it was
    // until the replacement has succeeded.
    const std::wstring storagePath = Utf8ToWide(storagePath_);
    std::wstring directory = DirectoryOf(storagePath);
    if (directory.empty()) {
        directory = L".";
    }
    wchar_t tempName[MAX_PATH] = {};
    // The 0 lets GetTempFileNameW pick an unused name and create the file under it, so from here
    // on the file has to be removed on each early return; the guard below does that.
    if (::GetTempFileNameW(directory.c_str(), L"Tovak", 0, tempName) == 0) {
        return TkSSLog_Error_S(kUnit, __LINE__, storagePath_.c_str(), ResultFromWin32(static_cast<long>(::GetLastError())));
    }
    TemporaryFile temporary(tempName);
    {
        // CopyTo carries over the elements in use, so space freed inside the old file is not taken
        // along. The block closes both storages before the rename, which Windows would refuse
        // while the files are open. A failure in here closes them too, and then the guard deletes
        // the temporary file.
        ComPtr<IStorage> fresh;
        CU_RETURN_IF_FAILED_MSG(CreateExclusiveStorage(tempName, fresh), storagePath_.c_str());
        ComPtr<IStorage> current;
        CU_RETURN_IF_FAILED_MSG(OpenCompoundFile(storagePath_, false, current), storagePath_.c_str());
        CU_RETURN_IF_FAILED_MSG(current->CopyTo(0, nullptr, nullptr, fresh.Get()), storagePath_.c_str());
    }
    if (!::MoveFileExW(tempName, storagePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return TkSSLog_Error_S(kUnit, __LINE__, storagePath_.c_str(), ResultFromWin32(static_cast<long>(::GetLastError())));
    }
    temporary.release();
    // A storage in compatibility mode stays in it: its values keep living in
    // the INI-style file, and only the compound file beside it was rewritten.
    const bool compatibility = !iniPath_.empty();
    const std::string path = compatibility ? iniPath_ : storagePath_;
    // Load gets the INI path in compatibility mode, since it derives the compound file's name from
    // it again. The last argument can be false because a read-only storage has returned above.
    return Load(path.c_str(), compatibility, false);
}

HRESULT STDMETHODCALLTYPE CDataStorage::GetStorage(IStorage** root)
{
    if (root == nullptr) {
        return E_POINTER;
    }
    *root = nullptr;
    // A read-only storage hands out its file opened for reading only.
    ComPtr<IStorage> opened;
    if (Failed(OpenCompoundFile(storagePath_, readOnly_, opened))) {
        return CU_HR_E_FAIL;
    }
    *root = opened.Detach();
    return S_OK;
}

HRESULT CDataStorage::Load(const char* path, bool compatibility, bool readOnly)
{
    if (path == nullptr || *path == '\0') {
        return CU_HR_E_INVALIDARG;
    }
    std::string compoundPath = path;
    std::string iniPath;
    try {
        if (compatibility) {
            // ABC.cfg is served by the compound file ABCcomp.cfg beside it.
            const std::string directory = DirectoryOf(compoundPath);
            const std::string name = FileNameOf(compoundPath);
            const size_t dot = name.rfind('.');
            const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
            const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
            iniPath = path;
            compoundPath = directory + base + "comp" + extension;
        }
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    ComPtr<IStorage> root;
    ComPtr<IStream> stream;
    HRESULT opened = OpenCompoundFile(compoundPath, readOnly, root);
    if (Succeeded(opened)) {
        opened = OpenValueStream(root.Get(), true, stream);
    }
    if (Failed(opened)) {
        if (!readOnly) {
            // A storage to be written that cannot be opened or made (a user or
            // folder area of the new configuration) loses every value meant
            // for it, and its handler goes on: noted, as a failed save is.
            NoteWriteFailed();
        }
        return TkSSLog_Error_S(kUnit, __LINE__, compoundPath.c_str(), opened);
    }
    const HRESULT hr = ReadValues(stream.Get(), compoundPath);
    stream.Reset();
    root.Reset();
    if (Failed(hr)) {
        return hr;
    }
    loaded_ = true;
    compactable_ = true;
    readOnly_ = readOnly;
    storagePath_.swap(compoundPath);
    iniPath_.swap(iniPath);
    return S_OK;
}

HRESULT CDataStorage::EndDeferredSaves()
{
    // The order of the tests matters: a call without an open deferral must not take the counter
    // below zero, and only the outermost end saves. With two open, the first call goes from 2 to 1
    // and returns; the second reaches 0 and saves if a value was set meanwhile.
    if (deferredSaves_ == 0 || --deferredSaves_ > 0 || !savePending_) {
        return S_OK;
    }
    savePending_ = false;
    return Save();
}

void CDataStorage::TakeLoadedState(const CDataStorage& other)
{
    // Whatever can run out of memory is copied first; the swaps and flag assignments cannot fail,
    // so this object is changed completely or not at all. Deferral, version text and stream name
    // are not taken over.
    Values values = other.values_;
    std::string storagePath = other.storagePath_;
    std::string iniPath = other.iniPath_;
    values_.swap(values);
    storagePath_.swap(storagePath);
    iniPath_.swap(iniPath);
    loaded_ = other.loaded_;
    compactable_ = other.compactable_;
    readOnly_ = other.readOnly_;
}

HRESULT CDataStorage::OpenCompoundFile(const std::string& path, bool readOnly, ComPtr<IStorage>& root) const
{
    root.Reset();
    if (path.empty()) {
        return STG_E_INVALIDNAME;
    }
    const std::wstring widePath = Utf8ToWide(path);
    // The storage's own directory is created when missing (one level only).
    std::wstring directory = DirectoryOf(widePath);
    // "C:\data\" becomes "C:\data", the form in which it can be checked and created; "C:\" becomes
    // "C:", which the next test leaves alone because a drive cannot be created.
    while (!directory.empty() && IsPathSeparator(directory.back())) {
        directory.pop_back();
    }
    if (!directory.empty() && directory.back() != L':') {
        const DWORD attributes = ::GetFileAttributesW(directory.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            ::CreateDirectoryW(directory.c_str(), nullptr);
        }
    }
    HRESULT hr = OpenExclusiveStorage(widePath, readOnly, root);
    if (Failed(hr) && !readOnly) {
        if (hr != STG_E_FILENOTFOUND && hr != STG_E_PATHNOTFOUND) {
            // A file that is there but does not open (damaged, no compound
            // file) gives way to an empty storage: say which one.
            const std::string text = "Settings storage replaced by an empty one: " + path;
            TkSSLog_Error_S(kUnit, __LINE__, text.c_str(), hr);
        }
        hr = CreateExclusiveStorage(widePath, root);
    }
    return hr;
}

HRESULT CDataStorage::OpenValueStream(IStorage* root, bool forReading, ComPtr<IStream>& stream) const
{
    stream.Reset();
    const DWORD mode = STGM_SHARE_EXCLUSIVE | (forReading ? STGM_READ : STGM_READWRITE);
    HRESULT hr = root->OpenStream(streamName_.c_str(), nullptr, mode, 0, stream.ReleaseAndGetAddressOf());
    // A missing stream is normal for a new storage and is created empty. The new stream is
    // writable even when the caller only reads; other errors are passed on.
    if (hr == STG_E_FILENOTFOUND) {
        hr = root->CreateStream(streamName_.c_str(), STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                                stream.ReleaseAndGetAddressOf());
    }
    return hr;
}

HRESULT CDataStorage::ReadValues(IStream* stream, const std::string& path)
{
    values_.clear();
    std::string bytes;
    CU_RETURN_IF_FAILED_MSG(ReadStreamToEnd(stream, bytes), path.c_str());
    try {
        if (!ParseValueStream(bytes, values_)) {
            // Not a failure: the records before the damaged one are what the
            // storage holds.
            TkSSLog_Error_S(kUnit, __LINE__, (path + ": value stream ends inside a record").c_str(), 0);
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error_S(kUnit, __LINE__, path.c_str(), CU_HR_E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CDataStorage::Save()
{
    const HRESULT hr = WriteValueStream();
    if (Failed(hr)) {
        // The values stay in memory only. Their writer (a handler that goes
        // on after a failed write, or the end of a batch) answers nobody who
        // could undo the upgrade: it is noted, so that the upgrade fails.
        NoteWriteFailed();
    }
    return hr;
}

HRESULT CDataStorage::WriteValueStream()
{
    ComPtr<IStorage> root;
    if (Failed(OpenCompoundFile(storagePath_, false, root))) {
        return TkSSLog_Error_S(kUnit, __LINE__, storagePath_.c_str(), CU_STG_E_FILENOTFOUND);
    }
    ComPtr<IStream> stream;
    if (Failed(OpenValueStream(root.Get(), false, stream))) {
        return TkSSLog_Error_S(kUnit, __LINE__, storagePath_.c_str(), CU_STG_E_FILENOTFOUND);
    }
    LARGE_INTEGER start{};
    HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (Succeeded(hr)) {
        ULARGE_INTEGER empty{};
        hr = stream->SetSize(empty);
    }
    if (Succeeded(hr)) {
        try {
            hr = ForEachRecord(versionText_, values_, [&stream](const std::string& record) {
                return WriteStreamBytes(stream.Get(), record.data(), record.size());
            });
        } catch (const std::bad_alloc&) {
            hr = CU_HR_E_OUTOFMEMORY;
        }
    }
    CU_RETURN_IF_FAILED_MSG(hr, storagePath_.c_str());
    return S_OK;
}

std::string CDataStorage::FormatValueStream(const Values& values)
{
    std::string stream;
    ForEachRecord(kVersionText, values, [&stream](const std::string& record) {
        stream += record;
        return S_OK;
    });
    return stream;
}

bool CDataStorage::ParseValueStream(const std::string& stream, Values& values)
{
    values.clear();
    std::map<int32_t, std::string> sectionNames;
    StreamField next = StreamField::Version;
    size_t position = 0;
    size_t fieldLength = 0;
    int32_t remainingSections = 0;
    int32_t index = 0;
    std::string key;
    // Each turn cuts one field off the stream and lets next decide what it means. For
    // "0,4,Port,2,80," after the section records, the index 0 leads to KeyLength, 4 bytes are
    // taken as the key, then 2 bytes as the value, and the state returns to Index. position never
    // passes the end of the stream, so the subtraction below cannot wrap around.
    for (;;) {
        std::string field;
        const bool takenByLength = next == StreamField::Name || next == StreamField::Key || next == StreamField::Value;
        if (takenByLength) {
            // Exactly fieldLength bytes; the one byte after them is the
            // separator and is dropped without being looked at.
            if (stream.size() - position < fieldLength) {
                return false;
            }
            field.assign(stream, position, fieldLength);
            position += fieldLength;
            if (position < stream.size()) {
                ++position;
            }
        } else {
            if (position >= stream.size()) {
                // The data may end only between records or when the stream is empty; fewer
                // sections than announced are accepted too.
                return next == StreamField::Version || next == StreamField::Index;
            }
            const size_t comma = stream.find(',', position);
            if (comma == std::string::npos) {
                return false;
            }
            field.assign(stream, position, comma - position);
            position = comma + 1;
        }
        if (IsLengthField(next)) {
            // A zero or negative length gives an empty field, as for an empty value stored as
            // "0,,".
            const int32_t length = LeadingDecimalInt32(field);
            fieldLength = length > 0 ? static_cast<size_t>(length) : 0;
        }
        switch (next) {
        case StreamField::Version:
            // Not compared: a stream of another version text is read alike.
            next = StreamField::SectionCount;
            break;
        case StreamField::SectionCount:
            remainingSections = LeadingDecimalInt32(field);
            next = StreamField::Index;
            break;
        case StreamField::Index:
            index = LeadingDecimalInt32(field);
            // Section and value records both begin with an index; the number of sections still due
            // tells them apart.
            next = remainingSections > 0 ? StreamField::NameLength : StreamField::KeyLength;
            break;
        case StreamField::NameLength:
            next = StreamField::Name;
            break;
        case StreamField::Name:
            // An index declared twice keeps its first name.
            sectionNames.emplace(index, std::move(field));
            --remainingSections;
            next = StreamField::Index;
            break;
        case StreamField::KeyLength:
            next = StreamField::Key;
            break;
        case StreamField::Key:
            key = std::move(field);
            next = StreamField::ValueLength;
            break;
        case StreamField::ValueLength:
            next = StreamField::Value;
            break;
        case StreamField::Value: {
            // A record of an undeclared section index is dropped.
            const auto name = sectionNames.find(index);
            if (name != sectionNames.end()) {
                // A section enters values only with its first value record, so one that was
                // declared without values is absent from the result. A repeated key keeps its last
                // value.
                values[name->second][key] = std::move(field);
            }
            next = StreamField::Index;
            break;
        }
        }
    }
}

} // namespace cu
