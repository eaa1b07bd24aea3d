/*
 * Creates temporary directories whose names carry the id and start time of the process that made
 * them, and removes those whose process has ended. The maker and the parser share one name form,
 * so a change to the format string must be matched in the parser, or leftovers are no longer
 * recognised. The sweep lists candidates in the temporary path, parses each name, asks whether its
 * owner still runs and deletes the rest. Doubt about an owner counts as running, so a directory in
 * use is kept at the price of leaving some behind.
 */
#include "configurationupgrade/support/OwnedTemporaryDirectory.h"

#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace cu {

namespace {

constexpr wchar_t kPrefix[] = L"cuw-";
constexpr wchar_t kSuffix[] = L".tmp";
// Names drawn before giving up: only this process makes names with its id
// and start time, so a taken one is rare.
constexpr unsigned kNameAttempts = 1000;

// Joins the two halves of the creation time into one 64-bit number; 0 means that it could not be
// read.
ULONGLONG StartTimeOf(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The temporary path with its closing separator, or false.
bool TemporaryPath(wchar_t (&path)[MAX_PATH + 1])
{
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
    // When the buffer is too small the call returns the size needed, which is above MAX_PATH, so
    // both failures are caught here.
    return length != 0 && length <= MAX_PATH;
}

// Whether the process that made a directory of the form still runs; a
// process that cannot be looked at is taken as running.
bool OwnerRuns(DWORD processId, ULONGLONG startTime)
{
    if (processId == ::GetCurrentProcessId()) {
        return StartTimeOf(::GetCurrentProcess()) == startTime;
    }
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        // OpenProcess gives ERROR_INVALID_PARAMETER for an id that no process has; another error,
        // such as denied access, leaves the owner counted as running.
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD exitCode = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing yet.
    if (::GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) {
        return false;
    }
    // Another process under a reused id.
    const ULONGLONG started = StartTimeOf(process.get());
    return started == 0 || started == startTime;
}

// Reads hex digits from position and moves it past them. With digits 0 any count from 1 to 16 will
// do, otherwise the count must match exactly; stopping at 16 keeps value within 64 bits.
bool ParseHex(const std::wstring& text, size_t& position, size_t digits, ULONGLONG& value)
{
    value = 0;
    const size_t start = position;
    while (position < text.size() && std::iswxdigit(text[position]) && position - start < 16) {
        const wchar_t c = text[position];
        const unsigned digit = c <= L'9' ? c - L'0' : (std::towupper(c) - L'A' + 10);
        value = value * 16 + digit;
        ++position;
    }
    return digits == 0 ? position > start : position - start == digits;
}

} // namespace

bool ParseOwnedTemporaryName(const std::wstring& name, DWORD& processId, ULONGLONG& startTime)
{
    const size_t prefix = std::wcslen(kPrefix);
    const size_t suffix = std::wcslen(kSuffix);
    // The size test comes first, so that the suffix comparison cannot start before the text.
    if (name.size() <= prefix + suffix || _wcsnicmp(name.c_str(), kPrefix, prefix) != 0 ||
        _wcsicmp(name.c_str() + name.size() - suffix, kSuffix) != 0) {
        return false;
    }
    const std::wstring body = name.substr(0, name.size() - suffix);
    size_t position = prefix;
    ULONGLONG id = 0, start = 0, counter = 0;
    // Each separator is consumed by position++ after its bounds test. The body "cuw-0000002A-"
    // plus 16 digits and "-1F" gives id 42 and counter 31.
    if (!ParseHex(body, position, 8, id) || position >= body.size() || body[position++] != L'-' ||
        !ParseHex(body, position, 16, start) || position >= body.size() || body[position++] != L'-' ||
        !ParseHex(body, position, 0, counter) || position != body.size()) {
        return false;
    }
    processId = static_cast<DWORD>(id);
    startTime = start;
    return true;
}

bool MakeOwnedTemporaryDirectory(std::wstring& out)
{
    out.clear();
    // Reserving before anything is created means that the later assignment needs no allocation,
    // which could throw and leave a directory nobody knows of.
    out.reserve(MAX_PATH);
    wchar_t temporary[MAX_PATH + 1] = {};
    if (!TemporaryPath(temporary)) {
        return false;
    }
    static unsigned counter = 0;
    const DWORD processId = ::GetCurrentProcessId();
    const ULONGLONG startTime = StartTimeOf(::GetCurrentProcess());
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        wchar_t name[MAX_PATH + 1] = {};
        const int length = std::swprintf(name, MAX_PATH, L"%ls%ls%08lX-%016llX-%X%ls", temporary, kPrefix,
                                         static_cast<unsigned long>(processId), startTime, ++counter, kSuffix);
        if (length <= 0 || length >= MAX_PATH) {
            return false;
        }
        if (::CreateDirectoryW(name, nullptr)) {
            out = name; // within the room reserved above
            return true;
        }
        // Only a taken name is worth another number.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return false;
}

size_t RemoveAbandonedTemporaryDirectories()
{
    wchar_t temporary[MAX_PATH + 1] = {};
    if (!TemporaryPath(temporary)) {
        return 0;
    }
    std::vector<std::wstring> abandoned;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = std::wstring(temporary) + kPrefix + L"*" + kSuffix;
    UniqueFindHandle search(::FindFirstFileW(pattern.c_str(), &found));
    if (search) {
        do {
            DWORD processId = 0;
            ULONGLONG startTime = 0;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                ParseOwnedTemporaryName(found.cFileName, processId, startTime) && !OwnerRuns(processId, startTime)) {
                abandoned.push_back(std::wstring(temporary) + found.cFileName);
            }
        } while (::FindNextFileW(search.get(), &found));
    }
    // The search is closed before the first removal, so the listing never runs over entries being
    // deleted.
    search.reset();
    size_t removed = 0;
    for (const std::wstring& directory : abandoned) {
        if (RemoveTreeWithoutLinks(directory)) {
            LogTracef("removed %s, left by a process that ended", WideToUtf8(directory).c_str());
            ++removed;
        }
    }
    return removed;
}

} // namespace cu
