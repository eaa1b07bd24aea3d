// File helpers for tests: a fresh temporary directory per test, byte access to
// files, and snapshots of a directory tree to prove it unchanged.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cutest {

// A new, empty directory under the temporary path, removed with all its
// content when the object goes.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::wstring& path() const { return path_; }
    std::string utf8() const;
    // path() + "\" + relative
    std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

private:
    std::wstring path_;
};

// The process's temporary folder (TMP and TEMP, which child processes
// inherit) pointed at a directory of the test's own for as long as it lives,
// so that what an upgrade leaves there is seen apart from what other tests of
// the machine do.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
    const std::wstring& path() const { return folder_.path(); }

private:
    TempDirectory folder_;
    std::wstring saved_, savedTemp_;
};

std::vector<uint8_t> ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool WriteFileText(const std::wstring& path, const std::string& text);
bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
// Creates every missing directory of path.
bool CreateDirectories(const std::wstring& path);
// Removes path (a file or a directory tree); true when nothing is left.
bool RemoveTree(const std::wstring& path);

// Every file below a directory with its bytes, keyed by relative path
// (directories too, with an empty value and a trailing backslash).
using TreeSnapshot = std::map<std::wstring, std::vector<uint8_t>>;
TreeSnapshot SnapshotTree(const std::wstring& directory);

// The directory of the running test executable (build/bin).
std::wstring ExecutableDirectory();
// The folder of the test doubles, beside the binaries' folder (build/doubles
// beside build/bin): the doubles are no part of what a product or a user needs.
constexpr const wchar_t* kTestDoublesFolder = L"doubles";
// A built binary by name: in binaryDirectory, else in the test doubles' folder
// beside it.
std::wstring BuiltBinary(const std::wstring& name, const std::wstring& binaryDirectory = ExecutableDirectory());

} // namespace cutest
