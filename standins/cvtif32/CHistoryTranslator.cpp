#include "standins/cvtif32/CHistoryTranslator.h"

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <utility>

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

HRESULT WriteAll(HANDLE file, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        if (!::WriteFile(file, data + done, static_cast<DWORD>(size - done), &written, nullptr)) {
            return LastErrorResult();
        }
        if (written == 0) {
            return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        }
        done += written;
    }
    return S_OK;
}

// Writes a file through a buffer of its own, keeping the running checksum of
// what went through it: a history file is written in pieces, never held whole
// a second time.
class ChecksummedFileWriter {
public:
    static constexpr size_t kBufferSize = 256 * 1024;
    static constexpr size_t kShortPiece = 16;

    explicit ChecksummedFileWriter(HANDLE file) : file_(file), buffer_(new uint8_t[kBufferSize]) {}

    void Put(const uint8_t* data, size_t size)
    {
        if (size <= kBufferSize - used_) {
            // Most pieces are a length field or a short id: copied here
            // rather than through a call of the runtime's memcpy.
            uint8_t* to = buffer_.get() + used_;
            if (size <= kShortPiece) {
                for (size_t i = 0; i < size; ++i) {
                    to[i] = data[i];
                }
            } else {
                std::memcpy(to, data, size);
            }
            used_ += size;
            return;
        }
        while (size != 0 && SUCCEEDED(result_)) {
            if (used_ == kBufferSize) {
                Flush();
                continue;
            }
            const size_t part = size < kBufferSize - used_ ? size : kBufferSize - used_;
            std::memcpy(buffer_.get() + used_, data, part);
            used_ += part;
            data += part;
            size -= part;
        }
    }

    // Ends the file with the checksum of everything put, writes it out and
    // flushes it to the disk.
    HRESULT Finish()
    {
        Flush();
        uint8_t checksum[historyfile::kChecksumSize];
        StoreU32(checksum, historyfile::Crc32Value(crc_));
        if (SUCCEEDED(result_)) {
            result_ = WriteAll(file_, checksum, sizeof(checksum));
        }
        if (SUCCEEDED(result_) && !::FlushFileBuffers(file_)) {
            result_ = LastErrorResult();
        }
        return result_;
    }

private:
    void Flush()
    {
        if (used_ != 0 && SUCCEEDED(result_)) {
            crc_ = historyfile::Crc32Update(crc_, buffer_.get(), used_);
            result_ = WriteAll(file_, buffer_.get(), used_);
        }
        used_ = 0;
    }

    HANDLE file_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    uint32_t crc_ = historyfile::kCrc32Start;
    HRESULT result_ = S_OK;
};

// Whether size bytes at a share a byte with size bytes at b.
bool Overlap(const char* a, size_t aSize, const char* b, size_t bSize)
{
    const uintptr_t aStart = reinterpret_cast<uintptr_t>(a);
    const uintptr_t bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart + bSize && bStart < aStart + aSize;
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
        uint32_t count = 0;
        hr = historyfile::CheckFile(ByteView(bytes), count);
        if (FAILED(hr)) {
            return hr;
        }
        std::vector<Item> items(count);
        uint8_t* data = bytes.data() + historyfile::kItemsOffset;
        const size_t size = bytes.size() - historyfile::kItemsOffset - historyfile::kChecksumSize;
        // Each id moves one byte back, over the second byte of its length
        // field, and its last byte's place takes the NUL that ends it.
        const bool walked = historyfile::WalkItems(
            data, size, count, [&items, data](uint32_t index, int side, size_t offset, uint16_t length) {
                char* id = reinterpret_cast<char*>(data + offset - 1);
                // One byte back, front to back: each byte is read before its place is written.
                const uint8_t* from = data + offset;
                for (uint16_t i = 0; i < length; ++i) {
                    id[i] = static_cast<char>(from[i]);
                }
                id[length] = '\0';
                items[index].id[side] = id;
                items[index].length[side] = length;
                items[index].capacity[side] = length;
            });
        if (!walked) {
            return kHistoryFileCorrupt;
        }
        path_.swap(filePath);
        bytes_.swap(bytes);
        items_.swap(items);
        open_ = true;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHistoryTranslator::Slot1() { return E_NOTIMPL; }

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
    *idA = items_[index].id[0];
    *idB = items_[index].id[1];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHistoryTranslator::SetItem(uint32_t index, const char* idA, const char* idB)
{
    if (!open_) {
        return kHistoryWrongState;
    }
    if (index >= items_.size()) {
        return kHistoryItemOutOfRange;
    }
    Item& item = items_[index];
    const char* const given[2] = {idA, idB};
    size_t length[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        if (given[side] != nullptr) {
            length[side] = std::strlen(given[side]);
            if (length[side] > historyfile::kMaximumIdLength) {
                return E_INVALIDARG;
            }
        }
    }
    try {
        // The room of a longer text is taken before anything changes: a
        // refused or failed call changes nothing.
        char* room[2] = {item.id[0], item.id[1]};
        uint16_t capacity[2] = {item.capacity[0], item.capacity[1]};
        for (int side = 0; side < 2; ++side) {
            if (given[side] != nullptr && length[side] > item.capacity[side]) {
                // Room to grow: an id set longer again and again does not take new room each time.
                size_t grown = 2 * static_cast<size_t>(item.capacity[side]);
                grown = grown < length[side] ? length[side] : grown;
                grown = grown > historyfile::kMaximumIdLength ? historyfile::kMaximumIdLength : grown;
                room[side] = Allocate(grown);
                capacity[side] = static_cast<uint16_t>(grown);
            }
        }
        // The texts GetItem handed out can come back here, also crosswise:
        // side A is written first, so a text for side B that lies where side A
        // goes is copied aside before (a text over its own side's room is
        // moved, which allows the overlap).
        const char* text[2] = {given[0], given[1]};
        if (given[0] != nullptr && given[1] != nullptr && Overlap(given[1], length[1], room[0], length[0] + 1)) {
            given_.assign(given[1], length[1]);
            text[1] = given_.data();
        }
        for (int side = 0; side < 2; ++side) {
            if (given[side] != nullptr) {
                std::memmove(room[side], text[side], length[side]);
                room[side][length[side]] = '\0';
                item.id[side] = room[side];
                item.length[side] = static_cast<uint16_t>(length[side]);
                item.capacity[side] = capacity[side];
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

char* CHistoryTranslator::Allocate(size_t size)
{
    constexpr size_t kBlockSize = 64 * 1024;
    const size_t needed = size + 1;
    if (blocks_.empty() || blockSize_ - blockUsed_ < needed) {
        const size_t blockSize = needed > kBlockSize ? needed : kBlockSize;
        std::unique_ptr<char[]> block(new char[blockSize]);
        blocks_.push_back(std::move(block));
        blockSize_ = blockSize;
        blockUsed_ = 0;
    }
    char* room = blocks_.back().get() + blockUsed_;
    blockUsed_ += needed;
    return room;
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
    const auto idAt = [this](uint32_t index, int side) {
        return historyfile::IdText{items_[index].id[side], items_[index].length[side]};
    };
    const uint32_t count = static_cast<uint32_t>(items_.size());
    if (historyfile::FileSize(count, idAt) > historyfile::kMaximumFileSize) {
        return kHistoryFileTooLarge;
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
    if (::GetTempFileNameW(directory.c_str(), L"hst", 0, temporaryPath) == 0) {
        return LastErrorResult();
    }
    TemporaryFile temporary(temporaryPath);
    {
        UniqueFile file(
            ::CreateFileW(temporaryPath, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return LastErrorResult();
        }
        HRESULT hr = S_OK;
        try {
            ChecksummedFileWriter writer(file.get());
            historyfile::WriteHeaderAndItems(count, idAt,
                                             [&writer](const uint8_t* data, size_t size) { writer.Put(data, size); });
            hr = writer.Finish();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            return hr;
        }
        if (!file.reset()) {
            return LastErrorResult();
        }
    }
    if (!::MoveFileExW(temporaryPath, path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return LastErrorResult();
    }
    temporary.Keep();
    return S_OK;
}

void CHistoryTranslator::Discard()
{
    std::vector<Item>().swap(items_);
    std::vector<uint8_t>().swap(bytes_);
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    blockUsed_ = 0;
    blockSize_ = 0;
    std::wstring().swap(path_);
    open_ = false;
}

} // namespace cu
