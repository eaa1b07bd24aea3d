/*
 * Keeps the items of one history file in memory between Open and Close. Open reads and decodes the
 * whole file, the item calls work on that copy, and Close encodes and writes it back only when
 * asked to save. The open_ flag guards the order: a second Open, or an item call or Close without
 * an open file, answers kHistoryWrongState. Release destroys the object without saving.
 */
#include "standins/cvtif32/CHistoryTranslator.h"

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <new>

namespace cu {
namespace {

HRESULT LastErrorResult()
{
    const DWORD error = ::GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, so an error code of 0 must become E_FAIL or the failure would
    // pass as success.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The directory part of a path, "." when it has none.
std::wstring DirectoryOf(const std::wstring& path)
{
    const size_t end = path.find_last_of(L"\\/");
    if (end == std::wstring::npos) {
        return L".";
    }
    // For "\a.dat" the separator itself is the directory; cutting before it would leave an empty
    // text.
    return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

HRESULT ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return LastErrorResult();
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return LastErrorResult();
    }
    // Checked before the buffer is sized. The limit also keeps the remaining byte count within the
    // DWORD that ReadFile takes.
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > historyfile::kMaximumFileSize) {
        return kHistoryFileTooLarge;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    // ReadFile may deliver less than requested, so reading goes on from done. An empty file skips
    // the loop and is refused later by Decode for its size.
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
            return LastErrorResult();
        }
        if (read == 0) {
            // The file got shorter while it was read.
            return kHistoryFileCorrupt;
        }
        done += read;
    }
    return S_OK;
}

HRESULT WriteWholeFile(HANDLE file, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
            return LastErrorResult();
        }
        // A successful write of 0 bytes makes no progress and would otherwise repeat forever.
        if (written == 0) {
            return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        }
        done += written;
    }
    // Flushed before the caller moves the file into place, so that a write error shows up while
    // the old history file still stands.
    return ::FlushFileBuffers(file) ? S_OK : LastErrorResult();
}

// A temporary file that is deleted unless it was moved into place.
class TemporaryFile {
public:
    // Only the pointer is kept, so the path buffer must outlive this object.
    explicit TemporaryFile(const wchar_t* path) : path_(path) {}
    ~TemporaryFile()
    {
        if (!kept_) {
            ::DeleteFileW(path_);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void Keep() { kept_ = true; }

private:
    const wchar_t* path_;
    bool kept_ = false;
};

} // namespace

HRESULT STDMETHODCALLTYPE CHistoryTranslator::Open(const wchar_t* path)
{
    if (path == nullptr) {
        return E_POINTER;
    }
    if (open_) {
        return kHistoryWrongState;
    }
    try {
        std::wstring filePath(path);
        std::vector<uint8_t> bytes;
        HRESULT hr = ReadWholeFile(filePath, bytes);
        if (FAILED(hr)) {
            return hr;
        }
        std::vector<HistoryItem> items;
        hr = historyfile::Decode(ByteView(bytes), items);
        if (FAILED(hr)) {
            return hr;
        }
        // The members change only after reading and decoding have succeeded. A failed Open
        // therefore leaves the translator closed and ready for another try.
        path_.swap(filePath);
        items_.swap(items);
        open_ = true;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHistoryTranslator::Slot1()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CHistoryTranslator::Close(BOOL save)
{
    if (!open_) {
        return kHistoryWrongState;
    }
    // The items are dropped even when saving fails. The caller gets the save's result, but a
    // second Close answers kHistoryWrongState.
    const HRESULT hr = save ? Save() : S_OK;
    Discard();
    return hr;
}

HRESULT STDMETHODCALLTYPE CHistoryTranslator::GetCount(uint32_t* count)
{
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    if (!open_) {
        return kHistoryWrongState;
    }
    *count = static_cast<uint32_t>(items_.size());
    return S_OK;
}

// The texts handed out belong to the item: they last until SetItem changes that item, or until
// Close or Release. Each output that was given is nulled before any check can fail.
HRESULT STDMETHODCALLTYPE CHistoryTranslator::GetItem(uint32_t index, const char** idA, const char** idB)
{
    if (idA != nullptr) {
        *idA = nullptr;
    }
    if (idB != nullptr) {
        *idB = nullptr;
    }
    if (idA == nullptr || idB == nullptr) {
        return E_POINTER;
    }
    if (!open_) {
        return kHistoryWrongState;
    }
    if (index >= items_.size()) {
        return kHistoryItemOutOfRange;
    }
    *idA = items_[index].idA.c_str();
    *idB = items_[index].idB.c_str();
    return S_OK;
}

// A null id keeps the present text of that side.
HRESULT STDMETHODCALLTYPE CHistoryTranslator::SetItem(uint32_t index, const char* idA, const char* idB)
{
    if (!open_) {
        return kHistoryWrongState;
    }
    if (index >= items_.size()) {
        return kHistoryItemOutOfRange;
    }
    HistoryItem& item = items_[index];
    try {
        // Both new texts are copied before the item changes, so that the
        // texts GetItem handed out can come back here, and a refused or
        // failed call changes nothing.
        std::string newA = idA != nullptr ? std::string(idA) : item.idA;
        std::string newB = idB != nullptr ? std::string(idB) : item.idB;
        // An argument copied from a C string holds no NUL, so only its length can fail here: 65535
        // bytes pass, 65536 do not.
        if (!historyfile::IsValidId(newA) || !historyfile::IsValidId(newB)) {
            return E_INVALIDARG;
        }
        // Swapping cannot fail, so both sides change together. The old texts go away with newA and
        // newB, which ends the pointers GetItem gave for this item.
        item.idA.swap(newA);
        item.idB.swap(newB);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHistoryTranslator::Release()
{
    // There is no reference count: one call ends the object, which must have been created with
    // new.
    delete this;
    return S_OK;
}

HRESULT CHistoryTranslator::Save() const
{
    std::vector<uint8_t> bytes;
    // Encoded before anything touches the disk, so items that cannot be encoded leave no temporary
    // file.
    HRESULT hr = historyfile::Encode(items_, bytes);
    if (FAILED(hr)) {
        return hr;
    }
    std::wstring directory;
    try {
        directory = DirectoryOf(path_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The temporary file lives beside the history file, so that moving it into
    // place stays on one volume and replaces the file in one step.
    wchar_t temporaryPath[MAX_PATH] = {};
    // With a unique number of 0 the call also creates the empty file, which is why it is opened
    // below with TRUNCATE_EXISTING.
    if (::GetTempFileNameW(directory.c_str(), L"hst", 0, temporaryPath) == 0) {
        return LastErrorResult();
    }
    // Declared outside the block that holds the handle: on an early return the handle closes
    // first, and only then can the file be deleted.
    TemporaryFile temporary(temporaryPath);
    {
        UniqueFile file(::CreateFileW(temporaryPath, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return LastErrorResult();
        }
        hr = WriteWholeFile(file.get(), bytes);
        if (FAILED(hr)) {
            return hr;
        }
        // Closed explicitly so that a failed close is reported, and before the move, which the
        // unshared handle would block.
        if (!file.reset()) {
            return LastErrorResult();
        }
    }
    if (!::MoveFileExW(temporaryPath, path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return LastErrorResult();
    }
    // From here the temporary name no longer exists, so the destructor has nothing to delete.
    temporary.Keep();
    return S_OK;
}

void CHistoryTranslator::Discard()
{
    // Swapping with empty objects gives the memory back, while clear() could keep the capacity of
    // a large file.
    std::vector<HistoryItem>().swap(items_);
    std::wstring().swap(path_);
    open_ = false;
}

} // namespace cu
