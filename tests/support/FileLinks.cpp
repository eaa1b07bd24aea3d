#include "tests/support/FileLinks.h"

#include "tests/support/TestFiles.h"

#include <windows.h>

#include <string>

namespace cutest {

namespace {

// The Unix path of a path under Wine; empty elsewhere.
std::string UnixPath(const std::wstring& path)
{
    typedef char*(__cdecl * UnixFileName)(const wchar_t*);
    const auto convert = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) {
        return std::string();
    }
    char* unix = convert(path.c_str());
    if (unix == nullptr) {
        return std::string();
    }
    std::string text = unix;
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return text;
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Starts a program of the system below Wine's Unix root with its arguments.
// Wine hands back no handle to wait on for a Unix program: the caller waits
// for what it does.
bool StartUnix(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring command = L"Z:\\bin\\" + program + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW((L"Z:\\bin\\" + program).c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return false;
    }
    if (process.hThread != nullptr && process.hThread != INVALID_HANDLE_VALUE)
        ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr && process.hProcess != INVALID_HANDLE_VALUE)
        ::CloseHandle(process.hProcess);
    return true;
}

// Whether anything is at path, a link whose target is missing included
// (which Wine shows as nothing, but will not create a file over).
bool NameTaken(const std::wstring& path)
{
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_EXISTS;
    }
    ::CloseHandle(probe);
    ::DeleteFileW(path.c_str());
    return false;
}

// Waits (at most ten seconds) until NameTaken(path) is taken.
bool WaitUntil(const std::wstring& path, bool taken)
{
    for (int waited = 0; waited < 200; ++waited) {
        if (NameTaken(path) == taken)
            return true;
        ::Sleep(50);
    }
    return false;
}

// Waits (at most ten seconds) until path is seen (through what it points at).
bool WaitUntilSeen(const std::wstring& path)
{
    for (int waited = 0; waited < 200; ++waited) {
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        ::Sleep(50);
    }
    return false;
}

bool WriteEmptyFile(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

std::wstring Quoted(const std::string& text) { return L"\"" + Widened(text) + L"\""; }

} // namespace

const char* PathEntryName(cu::PathEntry entry)
{
    return entry == cu::PathEntry::Missing ? "missing" : entry == cu::PathEntry::Plain ? "plain" : "link";
}

bool WriteLinkTargets(const std::wstring& directory)
{
    return WriteFileText(directory + L"\\file", "outside") && CreateDirectories(directory + L"\\directory") &&
           WriteFileText(directory + L"\\directory\\inside", "outside");
}

ScopedLink::ScopedLink(const std::wstring& link, const std::wstring& target, bool directory) : link_(link)
{
    if (NameTaken(link)) {
        return;
    }
    const std::string unixLink = UnixPath(link);
    const std::string unixTarget = UnixPath(target);
    unix_ = !unixLink.empty() && !unixTarget.empty();
    if (unix_) {
        // Wine: the system's own link, the same on every drive. Its making
        // is waited for by looking, never by probing with a file of the
        // link's name: ln could put the link over the probe, and the probe's
        // removal would then remove what the link points at. A target that
        // is missing stands in as an empty entry until the link shows, so
        // that a look sees the link; then it goes again, by its own name.
        const bool targetMissing = ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (targetMissing) {
            if (directory ? !::CreateDirectoryW(target.c_str(), nullptr) : !WriteEmptyFile(target)) {
                return;
            }
        }
        made_ = StartUnix(L"ln", L"-sfn " + Quoted(unixTarget) + L" " + Quoted(unixLink)) && WaitUntilSeen(link);
        if (targetMissing && !(directory ? ::RemoveDirectoryW(target.c_str()) : ::DeleteFileW(target.c_str()))) {
            made_ = false;
        }
        return;
    }
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* unprivileged */;
    if (::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
        const DWORD attributes = ::GetFileAttributesW(link.c_str());
        made_ = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
}

ScopedLink::~ScopedLink()
{
    if (!made_) {
        return;
    }
    if (unix_) {
        if (StartUnix(L"rm", L"-f " + Quoted(UnixPath(link_)))) {
            WaitUntil(link_, false);
        }
    } else if (!::RemoveDirectoryW(link_.c_str())) {
        ::DeleteFileW(link_.c_str());
    }
}

} // namespace cutest
