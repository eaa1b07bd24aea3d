/*
 * Gives tests a scratch directory, raw file access and a way to compare directory trees, all on
 * the Win32 wide-character API. TempDirectory makes the directory and hands it to RemoveTree when
 * it goes; PrivateTemporaryFolder builds on it and redirects TMP and TEMP for its lifetime.
 * SnapshotTree walks a tree and reads its files through ReadFileBytes, so two snapshots can be
 * compared with ==. Failures come back as empty or false results and not as exceptions, so a
 * caller that depends on a step has to check its result.
 */
#include "tests/support/TestFiles.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>

#include <cwchar>

namespace cutest {

TempDirectory::TempDirectory()
{
    // A random name created with CreateDirectoryW, which fails when the name
    // exists: unique across the test processes that run at the same time.
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, base);
    // A name that is taken costs one attempt. If all 100 fail, path_ stays empty, which the
    // destructor's RemoveTree takes as nothing to remove.
    for (int attempt = 0; attempt < 100; ++attempt) {
        GUID id{};
        ::CoCreateGuid(&id);
        // The first 48 bits of the GUID as 12 hex digits after "cut": Data1 = 0x1A2B and Data2 =
        // 0x3C give cut00001a2b003c.
        wchar_t name[64] = {};
        ::swprintf(name, 64, L"cut%08lx%04x", static_cast<unsigned long>(id.Data1), id.Data2);
        const std::wstring candidate = std::wstring(base) + name;
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
}

TempDirectory::~TempDirectory() { RemoveTree(path_); }

namespace {

std::wstring EnvironmentVariable(const wchar_t* name)
{
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    // On success the length excludes the terminator; for a buffer that is too small the call
    // returns the size it needs. The upper bound tells these apart, so an unset or overlong
    // variable gives an empty string.
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

} // namespace

// folder_ is declared first and so is created under the original TMP; the old values are read
// before the body replaces them.
PrivateTemporaryFolder::PrivateTemporaryFolder()
    : saved_(EnvironmentVariable(L"TMP")), savedTemp_(EnvironmentVariable(L"TEMP"))
{
    ::SetEnvironmentVariableW(L"TMP", folder_.path().c_str());
    ::SetEnvironmentVariableW(L"TEMP", folder_.path().c_str());
}

// The variables are restored before the member folder_ is destroyed, so they do not name a
// directory that is already gone.
PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    ::SetEnvironmentVariableW(L"TMP", saved_.c_str());
    ::SetEnvironmentVariableW(L"TEMP", savedTemp_.c_str());
}

std::string TempDirectory::utf8() const { return cu::WideToUtf8(path_); }

std::vector<uint8_t> ReadFileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    cu::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A file that cannot be opened reads like an empty one; use FileExists where the difference
    // matters.
    if (!file) {
        return bytes;
    }
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file.get(), &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) {
        ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        // Keeps just the bytes that were read, so a short or failed read leaves no zero padding at
        // the end.
        bytes.resize(read);
    }
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    // CREATE_ALWAYS empties an existing file first, and share mode 0 makes the call fail while
    // another handle is open on it.
    cu::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    // Nothing to write counts as success: the file has already been created empty.
    return bytes.empty() ||
           (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size());
}

bool WriteFileText(const std::wstring& path, const std::string& text)
{
    return WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool FileExists(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectories(const std::wstring& path)
{
    if (path.empty() || DirectoryExists(path)) {
        return true;
    }
    const size_t slash = path.find_last_of(L"\\/");
    // A separator at index 2 or below belongs to the root: C:\a is created directly, while C:\a\b
    // (separator at 4) first recurses into C:\a.
    if (slash != std::wstring::npos && slash > 2) {
        CreateDirectories(path.substr(0, slash));
    }
    return ::CreateDirectoryW(path.c_str(), nullptr) || DirectoryExists(path);
}

bool RemoveTree(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // DeleteFileW refuses read-only files, so the attributes are reset first.
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return ::DeleteFileW(path.c_str()) != FALSE;
    }
    WIN32_FIND_DATAW found;
    cu::UniqueFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                // The result is ignored here: a child that stays makes RemoveDirectoryW below
                // fail, which reports it.
                RemoveTree(path + L"\\" + name);
            }
        } while (::FindNextFileW(find.get(), &found));
    }
    // The open search handle would keep the directory in use, so it is closed before the removal.
    find.reset();
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

namespace {
void SnapshotInto(const std::wstring& root, const std::wstring& relative, TreeSnapshot& out)
{
    const std::wstring directory = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW found;
    cu::UniqueFindHandle find(::FindFirstFileW((directory + L"\\*").c_str(), &found));
    if (!find) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The trailing backslash keeps a directory apart from an empty file of the same name,
            // and makes empty directories show up in a comparison.
            out[child + L"\\"] = {};
            SnapshotInto(root, child, out);
        } else {
            out[child] = ReadFileBytes(root + L"\\" + child);
        }
    } while (::FindNextFileW(find.get(), &found));
}
} // namespace

TreeSnapshot SnapshotTree(const std::wstring& directory)
{
    TreeSnapshot out;
    SnapshotInto(directory, L"", out);
    return out;
}

std::wstring ExecutableDirectory()
{
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    const size_t slash = text.find_last_of(L"\\/");
    return slash == std::wstring::npos ? text : text.substr(0, slash);
}

std::wstring BuiltBinary(const std::wstring& name, const std::wstring& binaryDirectory)
{
    const std::wstring beside = binaryDirectory + L"\\" + name;
    if (FileExists(beside)) {
        return beside;
    }
    const size_t slash = binaryDirectory.find_last_of(L"\\/");
    const std::wstring parent = slash == std::wstring::npos ? std::wstring(L".") : binaryDirectory.substr(0, slash);
    // From C:\build\bin this gives C:\build\doubles\name. The path is returned without a check
    // that it exists.
    return parent + L"\\" + kTestDoublesFolder + L"\\" + name;
}

} // namespace cutest
