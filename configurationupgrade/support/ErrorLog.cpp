#include "configurationupgrade/support/ErrorLog.h"

#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/CVOpen.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace cu {

namespace {

// WriteFile stores the bytes as given, so each line has to bring its own carriage return.
constexpr char kCrlf[] = "\r\n";
// A failed open of the log is tried this many more times, this far apart.
constexpr int kOpenRetries = 60;
// Together with the first try this makes up to 61 opens and 60 sleeps of 50 ms, so a blocked log
// can hold the calling thread for 3 seconds or more.
constexpr DWORD kOpenRetryDelayMs = 50;
// The trace switch is read again after this many milliseconds.
constexpr DWORD kTraceRecheckMs = 60000;
// Bound of an option's text read as an integer (bytes including the terminator).
constexpr DWORD kConfigValueCapacity = 64;
// Bound of a formatted trace (characters including the terminator).
constexpr size_t kFormattedTraceCapacity = 1024;

using PathBuffer = std::array<char, kLogPathCapacity>;

// Process-wide state of the writer. The two paths live in fixed buffers
// because their addresses are handed out for the life of the process; a lock
// guards them only while they change.
struct WriterState {
    std::mutex pathLock;
    // An empty first byte means that no path is set; ApplyDefaultLogFilePath then fills in the
    // default.
    PathBuffer logPath{};
    PathBuffer optionsPath{};
    std::atomic<bool> optionsPathComputed{false};

    // Counts messages lost since the last successful open, which reports the number and sets it
    // back to 0.
    std::atomic<long> thwartedAttempts{0};

    // In each pair of flag and value the value is stored first, so a thread that sees the flag
    // also sees the value. Two threads may both read the option the first time, which only repeats
    // the work.
    std::atomic<bool> verbosityRead{false};
    std::atomic<long> verbosity{-1};

    std::atomic<bool> sizeOptionsRead{false};
    std::atomic<long> maxLogSize{0};
    std::atomic<long> rotationBackupCount{0};

    std::atomic<bool> deleteCountRead{false};
    std::atomic<long> deleteBackupCount{0};

    std::atomic<bool> traceRead{false};
    std::atomic<DWORD> traceTick{0};
    std::atomic<long> traceDetail{0};
    std::atomic<long> traceLog{0};
};

WriterState& State()
{
    // A local static is built on first use and under the language's own guard, so logging works
    // even from the initialisation of other static objects.
    static WriterState state;
    return state;
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

std::string FormatV(const char* format, va_list arguments)
{
    va_list measure;
    va_copy(measure, arguments);
    // The first pass only measures. It uses up its argument list, hence the copy, which leaves the
    // original for the second pass. An empty result and a formatting error both end as an empty
    // string.
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0) {
        return std::string();
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(needed));
    return text;
}

std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format, arguments);
    va_end(arguments);
    return text;
}

// Copies text into buffer, cut to the buffer's bound.
void CopyBounded(PathBuffer& buffer, const std::string& text)
{
    // One byte stays reserved for the terminator. Copying an empty text therefore clears the first
    // byte, which marks the path as not set.
    const size_t length = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
}

// The drive and directory of path, with its trailing separator.
std::string DriveAndDirectory(const std::string& path)
{
    // The colon counts as an end too: "C:\App\host.exe" gives "C:\App\" and "C:x.log" gives "C:".
    const size_t end = path.find_last_of("\\/:");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The directory of the host process's executable (not of this library)
// followed by the log file name.
std::string DefaultLogFilePath()
{
    std::wstring image(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &image[0], static_cast<DWORD>(image.size()));
        if (length == 0) {
            image.clear();
            break;
        }
        // A length equal to the buffer size means the name was cut, so the buffer is doubled from
        // 260 and the call repeated. After a failed try with 32768 or more characters the
        // directory is given up and only the log file name remains.
        if (length < image.size()) {
            image.resize(length);
            break;
        }
        if (image.size() >= 32768) {
            image.clear();
            break;
        }
        image.resize(image.size() * 2);
    }
    return DriveAndDirectory(WideToUtf8(image)) + kDefaultLogFileName;
}

void ApplyDefaultLogFilePath(WriterState& state)
{
    std::lock_guard<std::mutex> lock(state.pathLock);
    if (state.logPath[0] == '\0') {
        CopyBounded(state.logPath, DefaultLogFilePath());
    }
}

// The log file path (default applied first), as a copy that later changes
// cannot disturb.
std::string LogFilePath()
{
    WriterState& state = State();
    // Has to finish before the lock below is taken, because it takes the same lock and std::mutex
    // is not recursive.
    ApplyDefaultLogFilePath(state);
    std::lock_guard<std::mutex> lock(state.pathLock);
    return std::string(state.logPath.data());
}

// The platform's ctime text of now; the formats cut it to its first 24
// characters (no newline).
std::string CalendarTimeText()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    if (ctime_s(text, sizeof(text), &now) != 0) {
        // Exactly 24 characters, so the line keeps its layout without a time.
        return std::string(24, '?');
    }
    return std::string(text);
}

// Local time as "HH:MM:SS.mmm".
std::string TraceStamp()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    const std::string clock = Format("%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    return Format("%s.%03d", clock.c_str(), static_cast<int>(now.wMilliseconds));
}

// Writes the whole text at the current position: 0, or -1 when the write
// failed or was short.
int WriteText(HANDLE file, const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    DWORD written = 0;
    // A short write counts as a failure even when WriteFile itself reports success, which a full
    // comparison of the byte count reveals.
    if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        return -1;
    }
    return 0;
}

bool PathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Size of the file at path; a missing file counts as 0.
long long FileSize(const std::wstring& path, bool& exists)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    exists = ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
    if (!exists) {
        return 0;
    }
    // The high half is widened before the shift; shifting it as a 32-bit value would lose it. High
    // 1 and low 1 give 4294967297 bytes.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The verbosity option, read once per process.
bool WriterSwitchedOn()
{
    WriterState& state = State();
    if (!state.verbosityRead.load()) {
        state.verbosity = TkSSLog_GetConfigInt(kLogOptionsSectionWriter, kOptionVerbosity, 0);
        state.verbosityRead = true;
    }
    return state.verbosity.load() >= kLogVerbosityThreshold;
}

void ReadSizeOptions(WriterState& state)
{
    if (!state.sizeOptionsRead.load()) {
        state.maxLogSize = TkSSLog_GetConfigInt(kLogOptionsSectionWriter, kOptionMaxLogSize, kDefaultMaxLogSize);
        state.rotationBackupCount =
            TkSSLog_GetConfigInt(kLogOptionsSectionWriter, kOptionLogBackupCount, kDefaultLogBackupCount);
        state.sizeOptionsRead = true;
    }
}

// Has a flag of its own, so this option is looked up only once a log is actually to be deleted.
long DeleteBackupCount(WriterState& state)
{
    if (!state.deleteCountRead.load()) {
        state.deleteBackupCount =
            TkSSLog_GetConfigInt(kLogOptionsSectionWriter, kOptionLogDeleteBackupCount, kDefaultLogDeleteBackupCount);
        state.deleteCountRead = true;
    }
    return state.deleteBackupCount.load();
}

// Runs rotate while this process owns the rotation mutex, which is only ever
// waited for with a zero time-out: -1 when it cannot be created or is busy.
template <typename Rotate>
long WithRotationMutex(Rotate rotate)
{
    // Created without initial ownership, because the name may already belong to a mutex another
    // process holds; only the wait below decides who owns it.
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kLogRotationMutexName));
    if (!mutex) {
        return -1;
    }
    const DWORD wait = ::WaitForSingleObject(mutex.get(), 0);
    // WAIT_ABANDONED also grants ownership: the previous owner ended without releasing the mutex.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        return -1;
    }
    // Declared after the handle and so destroyed before it, which ends the ownership while the
    // handle is still open.
    MutexOwnership owned(mutex.get());
    return rotate();
}

// Size control before a write: rotates a log of at least the maximum size.
// 0 when the log is gone or empty afterwards, -1 when it stays as it was.
// A missing log is never rotated, so that the backups of an earlier log are
// not shifted without a new one.
long RotateLogWhenFull(const std::string& path, const std::wstring& widePath, long maxLogSize, long backupCount)
{
    return WithRotationMutex([&]() -> long {
        bool exists = false;
        // Measured again under the mutex, since another process may have rotated the log after the
        // caller looked. A smaller log that already has content then gives -1, and the caller adds
        // no second heading.
        const long long size = FileSize(widePath, exists);
        if (exists && size >= maxLogSize) {
            return TkSSLog_MusicalBackups(path.c_str(), backupCount);
        }
        return size > 0 ? -1 : 0;
    });
}

// Opens the log, appending; writes the line; closes the log.
long WriteLogLine(const std::string& line)
{
    UniqueFile log;
    const int opened = OpenErrorLog(log);
    if (opened != 0) {
        return opened;
    }
    // The outcome of the write is not passed on; a return of 0 tells only that the log could be
    // opened.
    WriteText(log.get(), line);
    return 0;
}

} // namespace

// On 0 the handle in log is open for appending and any heading or notice is already written;
// otherwise the error of CV_OPEN is returned and log is left as it was.
int OpenErrorLog(UniqueFile& log)
{
    GetLoggerContainer().BindLogger();
    WriterState& state = State();
    const std::string path = LogFilePath();
    const std::wstring widePath = Utf8ToWide(path);
    ReadSizeOptions(state);

    bool exists = false;
    long long size = FileSize(widePath, exists);
    // Done before the open, because rotation moves or deletes the file by its path. When the
    // rotation is refused or fails, size keeps its value and the line is appended to the oversized
    // log.
    if (size >= state.maxLogSize.load() &&
        RotateLogWhenFull(path, widePath, state.maxLogSize.load(), state.rotationBackupCount.load()) == 0) {
        size = 0;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    int retries = 0;
    int result = CV_OPEN(widePath.c_str(), CV_OPEN_APPEND, nullptr, &handle, kErrorLogSourceUnit, __LINE__);
    while (result != 0 && retries < kOpenRetries) {
        ::Sleep(kOpenRetryDelayMs);
        ++retries;
        result = CV_OPEN(widePath.c_str(), CV_OPEN_APPEND, nullptr, &handle, kErrorLogSourceUnit, __LINE__);
    }
    if (result != 0) {
        state.thwartedAttempts.fetch_add(1);
        return result;
    }
    log.reset(handle);

    // Zero stands for a log that was missing, empty or just rotated away, so the heading comes
    // first in the new file.
    if (size == 0) {
        WriteText(log.get(), Format("%.24s -- Corvane Log File --%s%s", CalendarTimeText().c_str(), kCrlf, kCrlf));
    }
    if (retries > 0) {
        WriteText(log.get(),
                  Format("%s%s** %d CV_OPEN Retries Were Required **%s%s", kCrlf, kCrlf, retries, kCrlf, kCrlf));
    }
    // Reading and clearing in one step lets only one of several threads report a given failure.
    const long thwarted = state.thwartedAttempts.exchange(0);
    if (thwarted > 0) {
        WriteText(log.get(),
                  Format("%s%s** The previous %d logging attempts were thwarted by 'OpenErrorLog' failures **%s%s",
                         kCrlf, kCrlf, static_cast<int>(thwarted), kCrlf, kCrlf));
    }
    return 0;
}

namespace builtin {

// Returns code whether or not a line was written, so a caller can log and return in one statement.
// The casts to int match the %d conversions, which take no long.
long WINAPI TkSSLog_Error(const char* sourceFile, long line, long area, long code)
{
    if (WriterSwitchedOn()) {
        WriteLogLine(Format("%.24s: Error %d.%d at %.256s line %d%s", CalendarTimeText().c_str(),
                            static_cast<int>(area), static_cast<int>(code), TextOrEmpty(sourceFile),
                            static_cast<int>(line), kCrlf));
    }
    return code;
}

// Writes both numbers in hexadecimal and decimal: area 3 with code -2147467259 appears as
// "0x3.3.0x80004005.-2147467259".
long WINAPI TkSSLog_Error_L(const char* sourceFile, long line, long area, long code)
{
    if (WriterSwitchedOn()) {
        WriteLogLine(Format("%.24s: Error 0x%lx.%ld.0x%lx.%d at %.256s line %d%s", CalendarTimeText().c_str(),
                            static_cast<unsigned long>(area), area, static_cast<unsigned long>(code),
                            static_cast<int>(code), TextOrEmpty(sourceFile), static_cast<int>(line), kCrlf));
    }
    return code;
}

// Text beyond 150 bytes is cut in the log, so a message should name its subject early.
long WINAPI TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code)
{
    if (WriterSwitchedOn()) {
        WriteLogLine(Format("%.24s: Error %.150s.%d at %.256s line %d%s", CalendarTimeText().c_str(),
                            TextOrEmpty(text), static_cast<int>(code), TextOrEmpty(sourceFile),
                            static_cast<int>(line), kCrlf));
    }
    return code;
}

// Both codes are logged, but only code2 is returned.
long WINAPI TkSSLog_Error_SL(const char* sourceFile, long line, const char* text, long code1, long code2)
{
    if (WriterSwitchedOn()) {
        WriteLogLine(Format("%.24s: Error %.150s.%ld.%d at %.256s line %d%s", CalendarTimeText().c_str(),
                            TextOrEmpty(text), code1, static_cast<int>(code2), TextOrEmpty(sourceFile),
                            static_cast<int>(line), kCrlf));
    }
    return code2;
}

// Moves the log into the backups, or just deletes it when the backup count is 0 or less. A missing
// log returns at once, so existing backups are not shifted for nothing. It works even when the
// verbosity switch is off.
long WINAPI TkSSLog_ErrorLogDelete()
{
    WriterState& state = State();
    const std::string path = LogFilePath();
    if (!PathExists(Utf8ToWide(path))) {
        return 0;
    }
    const long count = DeleteBackupCount(state);
    return WithRotationMutex([&]() -> long { return cu::TkSSLog_MusicalBackups(path.c_str(), count); });
}

// Shifts the numbered backups up by one and moves the file itself to ".bk0". The return value is
// that of the last delete or move carried out, or 0 when there was nothing to do. It takes no
// mutex itself; the callers here wrap it in WithRotationMutex.
long WINAPI TkSSLog_MusicalBackups(const char* path, long count)
{
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    const std::string file(path);
    // Drive, directory and file name without the extension.
    const size_t directoryEnd = file.find_last_of("\\/:");
    const size_t dot = file.find_last_of('.');
    // A dot inside a directory name is no extension: for "C:\a.b\log" the stem has to remain the
    // whole path, not "C:\a".
    const bool hasExtension = dot != std::string::npos && (directoryEnd == std::string::npos || dot > directoryEnd);
    const std::string stem = hasExtension ? file.substr(0, dot) : file;
    // The index is written in hexadecimal, so index 10 gives ".bka".
    const auto backup = [&stem](long index) {
        return Utf8ToWide(stem + Format(".bk%x", static_cast<unsigned>(index)));
    };

    const long backups = std::min(count, kMaxMusicalBackups);
    long result = 0;
    // Runs from the oldest backup down, so each destination is free before something moves into
    // it. With backups at 3, ".bk2" is deleted, ".bk1" becomes ".bk2", ".bk0" becomes ".bk1" and
    // the log becomes ".bk0".
    for (long i = backups; i >= 1; --i) {
        const std::wstring destination = backup(i - 1);
        const std::wstring source = i > 1 ? backup(i - 2) : Utf8ToWide(file);
        if (PathExists(destination)) {
            result = ::DeleteFileW(destination.c_str()) ? 0 : -1;
        }
        if (PathExists(source)) {
            result = ::MoveFileW(source.c_str(), destination.c_str()) ? 0 : -1;
        }
    }
    const std::wstring wideFile = Utf8ToWide(file);
    // The file is still there when no backups are wanted or when its move failed; it is then
    // deleted, so its content is lost.
    if (PathExists(wideFile)) {
        result = ::DeleteFileW(wideFile.c_str()) ? 0 : -1;
    }
    return result;
}

long WINAPI TkSSLog_Trace0(const char* text)
{
    if (!WriterSwitchedOn()) {
        return 0;
    }
    return WriteLogLine(Format("%s: %.490s%s", TraceStamp().c_str(), TextOrEmpty(text), kCrlf));
}

// Writes the text uncut and without a time stamp. Text and line end are two writes through one
// open handle.
long WINAPI TkSSLog_Trace00(const char* text)
{
    if (!WriterSwitchedOn()) {
        return 0;
    }
    UniqueFile log;
    const int opened = OpenErrorLog(log);
    if (opened != 0) {
        return opened;
    }
    WriteText(log.get(), TextOrEmpty(text));
    WriteText(log.get(), kCrlf);
    return 0;
}

long WINAPI TkSSLog_Trace1(const char* sourceFile, long line, const char* text)
{
    if (!WriterSwitchedOn()) {
        return 0;
    }
    return WriteLogLine(Format("%s: %.190s at %.256s line %d%s", TraceStamp().c_str(), TextOrEmpty(text),
                               TextOrEmpty(sourceFile), static_cast<int>(line), kCrlf));
}

long WINAPI TkSSLog_BackupLogFile() { return 0; }

void WINAPI TkSSLog_SetProfileID(const char* /*profileId*/) {}

const char* WINAPI TkSSLog_GetProfileID() { return ""; }

void WINAPI TkSSLog_SetLogFileName(const char* name)
{
    // Built before the lock is taken, because LogFilePath locks pathLock itself. Only the name
    // changes: "C:\a\x.log" with "y.log" becomes "C:\a\y.log".
    const std::string path = DriveAndDirectory(LogFilePath()) + TextOrEmpty(name);
    WriterState& state = State();
    std::lock_guard<std::mutex> lock(state.pathLock);
    CopyBounded(state.logPath, path);
}

// A null or empty path returns the log to its default place, which is filled in at the next use.
void WINAPI TkSSLog_SetLogFilePath(const char* path)
{
    WriterState& state = State();
    std::lock_guard<std::mutex> lock(state.pathLock);
    CopyBounded(state.logPath, TextOrEmpty(path));
}

// Hands out the address of the shared buffer, so the text behind the pointer changes with a later
// change of the path.
const char* WINAPI TkSSLog_GetLogFilePath()
{
    WriterState& state = State();
    ApplyDefaultLogFilePath(state);
    return state.logPath.data();
}

// Fixed at the first call: the options file stays in the directory the log had then, even if the
// log path changes later.
const char* WINAPI TkSSLog_GetConfigFile()
{
    WriterState& state = State();
    if (!state.optionsPathComputed.load()) {
        const std::string path = DriveAndDirectory(TextOrEmpty(cu::TkSSLog_GetLogFilePath())) + kLogOptionsFileName;
        std::lock_guard<std::mutex> lock(state.pathLock);
        // Tested again under the lock, since another thread may have stored the path meanwhile; a
        // stored path is not overwritten.
        if (!state.optionsPathComputed.load()) {
            CopyBounded(state.optionsPath, path);
            state.optionsPathComputed = true;
        }
    }
    return state.optionsPath.data();
}

// A missing or empty option is written back with its default, so reading can change the options
// file, and the option appears there for editing.
long WINAPI TkSSLog_GetConfigInt(const char* section, const char* key, long defaultValue)
{
    if (section == nullptr || key == nullptr) {
        return defaultValue;
    }
    char value[kConfigValueCapacity] = {};
    ReadIniStringUtf8(section, key, "", value, kConfigValueCapacity, cu::TkSSLog_GetConfigFile());
    if (value[0] == '\0') {
        cu::TkSSLog_SetConfigInt(section, key, defaultValue);
        return defaultValue;
    }
    // Text that does not start with a number gives 0, not the default.
    return std::strtol(value, nullptr, 10);
}

long WINAPI TkSSLog_SetConfigInt(const char* section, const char* key, long value)
{
    return cu::TkSSLog_SetConfigString(section, key, Format("%ld", value).c_str());
}

long WINAPI TkSSLog_SetConfigString(const char* section, const char* key, const char* text)
{
    if (section == nullptr || key == nullptr) {
        return FALSE;
    }
    return WriteIniStringUtf8(section, key, text, cu::TkSSLog_GetConfigFile());
}

} // namespace builtin

bool IsTraceEnabled()
{
    if (IsLogSwitchedOffForProcess()) {
        return false;
    }
    WriterState& state = State();
    const DWORD now = ::GetTickCount();
    if (!state.traceRead.load() || now - state.traceTick.load() > kTraceRecheckMs) {
        TkSSLog_GetConfigFile();
        state.traceDetail = TkSSLog_GetConfigInt(kLogOptionsSectionGeneral, kOptionTraceDetail, 0);
        state.traceLog = TkSSLog_GetConfigInt(kLogOptionsSectionGeneral, kOptionTraceLog, 0);
        state.traceTick = now;
        state.traceRead = true;
    }
    return state.traceDetail.load() != 0 || state.traceLog.load() != 0;
}

namespace {

// Formats the trace and writes it through TkSSLog_Trace0 when tracing is on
// and "TraceDetail" is at least detail (0: whenever tracing is on).
void WriteFormattedTrace(long detail, const char* format, va_list arguments)
{
    // IsTraceEnabled has to run before the comparison, because it refreshes traceDetail. With
    // "TraceLog" at 1 and "TraceDetail" at 0, only traces of detail 0 or less pass.
    if (format == nullptr || !IsTraceEnabled() || State().traceDetail.load() < detail) {
        return;
    }
    std::array<char, kFormattedTraceCapacity> buffer{};
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    // The builtin TkSSLog_Trace0 still asks for the verbosity switch and cuts the text to 490
    // bytes, well below this buffer.
    TkSSLog_Trace0(buffer.data());
}

} // namespace

void LogTracef(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedTrace(kTraceDetailFormatted, format, arguments);
    va_end(arguments);
}

void LogTracefAt(long detail, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedTrace(detail, format, arguments);
    va_end(arguments);
}

// Passes detail 0, so these traces appear even when only "TraceLog" is set.
void LogCourseTracef(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedTrace(0, format, arguments);
    va_end(arguments);
}

namespace testhooks {

// Clears the read flags along with the values, so the next use reads the options again and works
// out both paths afresh. The buffers stay in place, so pointers handed out earlier remain valid
// but see empty text.
void ResetLogWriterState()
{
    WriterState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.pathLock);
        state.logPath.fill('\0');
        state.optionsPath.fill('\0');
        state.optionsPathComputed = false;
    }
    state.thwartedAttempts = 0;
    state.verbosityRead = false;
    state.verbosity = -1;
    state.sizeOptionsRead = false;
    state.maxLogSize = 0;
    state.rotationBackupCount = 0;
    state.deleteCountRead = false;
    state.deleteBackupCount = 0;
    state.traceRead = false;
    state.traceTick = 0;
    state.traceDetail = 0;
    state.traceLog = 0;
}

} // namespace testhooks
} // namespace cu
