/*
 * Writes compound files through the platform's structured storage and reads them back by two
 * separate routes. The raw route parses the file bytes with the independent reader, so it can show
 * what is really on disk; the library route opens a storage through the factory and asks it for a
 * value with GetValue. The writers answer false at the first step that fails, while the text
 * readers fold a failure into bracketed text, so a test can compare one string and see the reason
 * in the mismatch.
 */
#include "tests/support/StorageFixtures.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/storage/StorageIds.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <windows.h>
#include <objbase.h>

#include <wrl/client.h>

namespace cutest {

bool WriteCompoundFileStreams(const std::wstring& path,
                              const std::vector<std::pair<std::wstring, std::string>>& streams)
{
    Microsoft::WRL::ComPtr<IStorage> root;
    if (FAILED(::StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                  root.GetAddressOf()))) {
        return false;
    }
    for (const auto& named : streams) {
        const std::string& bytes = named.second;
        Microsoft::WRL::ComPtr<IStream> stream;
        // STGM_CREATE replaces an element of the same name, so when a name is listed twice the
        // later bytes win.
        if (FAILED(root->CreateStream(named.first.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                      0, stream.GetAddressOf()))) {
            return false;
        }
        ULONG written = 0;
        // An empty value skips the write but still leaves a stream of length zero in the file. A
        // write that stores fewer bytes than asked counts as a failure.
        if (!bytes.empty() && (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
                               written != bytes.size())) {
            return false;
        }
        if (FAILED(stream->Commit(STGC_DEFAULT))) {
            return false;
        }
    }
    return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

bool WriteValueStreamFile(const std::wstring& path, const std::string& stream)
{
    return WriteCompoundFileStreams(path, {{cu::DataStorageStreamName, stream}});
}

bool ReadCompoundFileAt(const std::wstring& path, CompoundFileEntry& root, std::string& error)
{
    if (!FileExists(path)) {
        error = "no file";
        return false;
    }
    return ReadCompoundFile(ReadFileBytes(path), root, error);
}

std::string ValueStreamOf(const std::wstring& path)
{
    CompoundFileEntry root;
    std::string error;
    if (!ReadCompoundFileAt(path, root, error)) {
        return "<" + error + ">";
    }
    // The count is tested first, which keeps children[0] from being read on an empty root. A
    // storage that merely carries the right name is rejected by the type test.
    if (root.children.size() != 1 || root.children[0].name != cu::DataStorageStreamName ||
        root.children[0].type != CompoundFileEntry::Stream) {
        return "<not exactly one value stream>";
    }
    return std::string(root.children[0].data.begin(), root.children[0].data.end());
}

std::string StorageValue(cu::IDataStorage2* storage, const char* section, const char* key, HRESULT* result)
{
    char* data = nullptr;
    uint32_t size = 0;
    const HRESULT hr = storage->GetValue(section, key, &data, &size);
    // The code is handed over before the failure test, so a caller that gets "<missing>" can still
    // learn why.
    if (result != nullptr) {
        *result = hr;
    }
    if (FAILED(hr)) {
        return "<missing>";
    }
    // The text is copied up to its first NUL before the task memory is freed.
    std::string text = data;
    ::CoTaskMemFree(data);
    // The reported size has to include the terminating NUL: "abc" must come with 4. A NUL inside
    // the value also shows up here, since the copy is then shorter than the size says.
    if (size != text.size() + 1) {
        return "<size " + std::to_string(size) + " for " + text + ">";
    }
    return text;
}

std::vector<std::wstring> RootElementNames(const CompoundFileEntry& root)
{
    std::vector<std::wstring> names;
    for (const CompoundFileEntry& child : root.children) {
        names.push_back(child.name);
    }
    return names;
}

GUID GuidOf(const char* text)
{
    GUID id{};
    const std::wstring wide = cu::Utf8ToWide(text);
    ::CLSIDFromString(const_cast<wchar_t*>(wide.c_str()), &id);
    return id;
}

Microsoft::WRL::ComPtr<cu::IUserDataStorage2> OpenUserArea(const std::wstring& configDirectory, const char* id,
                                                            bool readOnly)
{
    const GUID guid = GuidOf(id);
    cu::CStorageFactory factory;
    Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage;
    // A storage that cannot be opened stays null: the callers check it.
    cu::IgnoreResult(
        factory.CreateUserDataStorage(configDirectory.c_str(), &guid, false, storage.GetAddressOf(), readOnly));
    return storage;
}

std::string UserAreaValue(const std::wstring& configDirectory, const char* id, const char* section,
                          const char* key)
{
    // The storage reference is held just for this call, so a later write open does not compete
    // with one kept here.
    Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage = OpenUserArea(configDirectory, id, true);
    return storage ? StorageValue(storage.Get(), section, key) : "<no storage>";
}

} // namespace cutest
