/*
 * Switches the log on by editing an options file for the life of one object, and finds and writes
 * the log itself. Enable first stores the file's bytes and the process's identity in a keep file,
 * and changes the options only after that is on disk. The destructor puts the bytes back and then
 * deletes the keep file. If it never ran, RestoreAfterStoppedRun does the same from the keep file,
 * once the process named there has ended. The keep file thus serves both as a lock between runs
 * and as the backup.
 */
#include "tools/cvupgrade/CTraceOptionsForRun.h"

#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace cu {
namespace tools {

namespace {

constexpr wchar_t kKeepSuffix[] = L".cvupgrade-log";
constexpr char kKeepHeader[] = "cvupgrade --log 1";
// 16 MiB. The limit also keeps the sizes within a DWORD for the single ReadFile call below.
constexpr LONGLONG kMaxOptionsBytes = 1 << 24;

bool IsLink(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool ReadWhole(const std::wstring& path, std::vector<char>& bytes)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of the file it points at.
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxOptionsBytes)
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file counts as read, without a ReadFile call; a read that returns fewer bytes than
    // the size fails.
    return bytes.empty() || (::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

// disposition is CreateFileW's, so the caller decides whether an existing file may be overwritten.
// The share mode 0 keeps other programs from opening the file during the write.
bool WriteWhole(const std::wstring& path, const std::vector<char>& bytes, DWORD disposition)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD written = 0;
    return file && (bytes.empty() ||
                    (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size()));
}

// Puts the options file back: its bytes as they were, or no file.
bool PutBack(const std::wstring& file, bool existed, const std::vector<char>& bytes)
{
    if (IsLink(file))
        return false;
    if (existed)
        return WriteWhole(file, bytes, CREATE_ALWAYS);
    // There was no file before the run, so one that is already gone counts as put back.
    return ::DeleteFileW(file.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

uint64_t CreationTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    // Joins the two halves into one 64-bit number, which the keep file stores in decimal. A
    // failure gives 0.
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Whether the process of that id and start time still runs.
bool ProcessRuns(uint32_t id, uint64_t created)
{
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process) {
        // A process that this one may not look at still runs.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    // Windows reuses process ids, so a running process with the right id is not enough: its start
    // time must also equal the one stored when the keep file was written.
    DWORD exitCode = 0;
    return ::GetExitCodeProcess(process.get(), &exitCode) && exitCode == STILL_ACTIVE &&
           CreationTime(process.get()) == created;
}

// The keep file: its header line (process, start time, whether the options
// file existed) and the options file's bytes as they were.
struct Kept {
    uint32_t process = 0;
    uint64_t created = 0;
    bool existed = false;
    std::vector<char> bytes;
};

bool ReadKept(const std::wstring& keep, Kept& kept)
{
    std::vector<char> bytes;
    if (!ReadWhole(keep, bytes))
        return false;
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find('\n');
    // Without a line feed end is npos and the header is the whole text; the test of end below
    // refuses that file.
    const std::string header = text.substr(0, end);
    unsigned long process = 0;
    unsigned long long created = 0;
    int existed = 0;
    const std::string prefix = std::string(kKeepHeader) + " ";
    // After the prefix come three numbers. "cvupgrade --log 1 4711 1300 1" gives process 4711,
    // start time 1300 and existed true; with fewer than three the file is refused and nothing is
    // restored from it.
    if (end == std::string::npos || header.compare(0, prefix.size(), prefix) != 0 ||
        std::sscanf(header.c_str() + prefix.size(), "%lu %llu %d", &process, &created, &existed) != 3) {
        return false;
    }
    kept.process = static_cast<uint32_t>(process);
    kept.created = created;
    kept.existed = existed != 0;
    // The first line feed ends the header, so line feeds within the options' own bytes do not
    // matter here.
    kept.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 1), bytes.end());
    return true;
}

} // namespace

CTraceOptionsForRun::CTraceOptionsForRun(const std::wstring& optionsFile) : file_(optionsFile) {}

std::wstring CTraceOptionsForRun::KeepFile(const std::wstring& optionsFile) { return optionsFile + kKeepSuffix; }

bool CTraceOptionsForRun::RestoreAfterStoppedRun(const std::wstring& optionsFile, uint32_t* process)
{
    const std::wstring keep = KeepFile(optionsFile);
    Kept kept;
    if (IsLink(keep) || !ReadKept(keep, kept) || ProcessRuns(kept.process, kept.created)) {
        return false;
    }
    // The options go back first and the keep file is deleted second. The other way round, a
    // failure between the two would lose the only copy of the old bytes.
    if (!PutBack(optionsFile, kept.existed, kept.bytes) || !::DeleteFileW(keep.c_str())) {
        return false;
    }
    if (process != nullptr)
        *process = kept.process;
    return true;
}

CTraceOptionsForRun::Outcome CTraceOptionsForRun::Enable()
{
    if (IsLink(file_))
        return Outcome::NotWritten;
    const std::wstring keep = KeepFile(file_);
    // CREATE_NEW makes the test for a keep file and its creation one step, so of two runs that
    // start together just one gets it.
    UniqueFile keepFile(::CreateFileW(keep.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!keepFile) {
        const DWORD error = ::GetLastError();
        // A run that still runs keeps the options switched on (RestoreAfterStoppedRun
        // has put back those of a stopped one before this).
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Outcome::OnForOther : Outcome::NotWritten;
    }
    // Noted before the options are written, since that may create the file; PutBack deletes the
    // file when this is false.
    existed_ = ::GetFileAttributesW(file_.c_str()) != INVALID_FILE_ATTRIBUTES;
    bool kept = !existed_ || ReadWhole(file_, before_);
    if (kept) {
        char header[96];
        std::snprintf(header, sizeof(header), "%s %lu %llu %d\n", kKeepHeader,
                      static_cast<unsigned long>(::GetCurrentProcessId()),
                      static_cast<unsigned long long>(CreationTime(::GetCurrentProcess())), existed_ ? 1 : 0);
        std::vector<char> bytes(header, header + std::char_traits<char>::length(header));
        bytes.insert(bytes.end(), before_.begin(), before_.end());
        DWORD written = 0;
        // Flushed before the options change, so that the old bytes are on disk if the machine goes
        // down afterwards.
        kept = ::WriteFile(keepFile.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size() && ::FlushFileBuffers(keepFile.get());
    }
    // Closed first: the handle shares nothing, so while it is open the keep file could be neither
    // deleted nor read.
    keepFile.reset();
    if (!kept) {
        ::DeleteFileW(keep.c_str());
        return Outcome::NotWritten;
    }
    // Set before the options are written, so that the destructor also takes back a write that
    // stops halfway, for example after the verbosity but before "TraceLog".
    enabled_ = true;
    const std::string file = WideToUtf8(file_);
    const std::string verbosity = std::to_string(kLogVerbosityThreshold);
    const std::string detail = std::to_string(kTraceDetailFormatted);
    const bool written =
        WriteIniStringUtf8(kLogOptionsSectionWriter, kOptionVerbosity, verbosity.c_str(), file.c_str()) &&
        WriteIniStringUtf8(kLogOptionsSectionGeneral, kOptionTraceLog, "1", file.c_str()) &&
        WriteIniStringUtf8(kLogOptionsSectionGeneral, kOptionTraceDetail, detail.c_str(), file.c_str());
    return written ? Outcome::Enabled : Outcome::NotWritten;
}

CTraceOptionsForRun::~CTraceOptionsForRun()
{
    if (!enabled_) return;
    // The keep file stays when the options could not be put back: the next
    // start tries again.
    if (PutBack(file_, existed_, before_)) {
        ::DeleteFileW(KeepFile(file_).c_str());
    }
}

LogFiles FindLogFiles(HMODULE upgradeLibrary, const std::wstring& hostDirectory)
{
    // The built-in log's paths are the starting values. They are what the caller gets when no
    // logger library is found or loaded, and each of the two stands when the library gives no path
    // for it.
    LogFiles files{hostDirectory + L"\\" + Utf8ToWide(kDefaultLogFileName),
                   hostDirectory + L"\\" + Utf8ToWide(kLogOptionsFileName), std::wstring()};
    std::wstring libraryPath;
    if (!CLogerPFNContainer::FindLoggerLibrary(upgradeLibrary, libraryPath)) return files;
    typedef const char*(WINAPI * PathFn)();
    UniqueModule logger(::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!logger) return files;
    // The text is copied into a wide string while the module is still loaded, because the pointer
    // may refer to the library's memory. A missing export or a null result gives an empty string.
    const auto path = [&logger](const char* name) {
        const auto get = reinterpret_cast<PathFn>(reinterpret_cast<void*>(::GetProcAddress(logger.get(), name)));
        const char* text = get != nullptr ? get() : nullptr;
        return text != nullptr ? Utf8ToWide(text) : std::wstring();
    };
    const std::wstring log = path("TkSSLog_GetLogFilePath");
    const std::wstring options = path("TkSSLog_GetConfigFile");
    if (!log.empty()) files.log = log;
    if (!options.empty()) files.options = options;
    files.loggerLibrary = libraryPath;
    return files;
}

void LogHostError(const LogFiles& files, const std::string& text, long code)
{
    char number[16];
    // The code is printed as its 32 bits: -2147024891 becomes 0x80070005. That takes 10 characters
    // and the terminating null, which the buffer holds.
    std::snprintf(number, sizeof(number), "0x%08lX", static_cast<unsigned long>(code));
    // Escaped by the writer (the built-in one), or here (the logger library's).
    const std::string line = EscapeLineText("cvupgrade: " + text + " (" + number + ")");
    if (files.loggerLibrary.empty()) {
        // The built-in writer of this program writes the same file as the
        // library's (beside the host), switched on for this one line.
        SwitchLogOnForProcess();
        IgnoreResult(TkSSLog_Trace0(line.c_str())); // a line that cannot be written is lost
        SwitchLogOffForProcess();
        return;
    }
    typedef long(WINAPI * TraceFn)(const char*);
    UniqueModule logger(::LoadLibraryExW(files.loggerLibrary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    const auto trace =
        logger ? reinterpret_cast<TraceFn>(reinterpret_cast<void*>(::GetProcAddress(logger.get(), "TkSSLog_Trace0")))
               : nullptr;
    // Without the library or its export the line is dropped: logging an error must not turn into
    // another failure.
    if (trace != nullptr) {
        trace(line.c_str());
    }
}

} // namespace tools
} // namespace cu
