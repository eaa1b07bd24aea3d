// Stand-in of the product's shared logger library.
//
// Every component of the product logs through this library into one common
// log. This stand-in keeps that log as a plain text file, "TkSSlog.log" in the
// directory of the host executable unless told otherwise, one line per call:
//     2024-05-01 12:00:00.123 error <text> code=<code> at <source>(<line>)
// Its options live in the INI file "TkSSlog.ini" beside the log. Texts are
// UTF-8. All operations are safe to call from several threads.
#include "configurationupgrade/support/CLogerPFNContainer.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

// Bytes in each text buffer, terminating null included, so a stored path or profile id keeps at
// most 1023 bytes.
constexpr size_t kTextCapacity = 1024;

// The one state of the process, shared by the exports. The texts sit in fixed arrays rather than
// strings so that a getter can hand out a plain pointer to them. An empty path means "not set yet"
// and is filled in by ApplyDefaults.
struct LoggerState {
    std::mutex lock;
    char logPath[kTextCapacity] = {};
    char configPath[kTextCapacity] = {};
    char profileId[kTextCapacity] = {};
};

// The local static is built on the first call, and the language guards that construction against
// concurrent callers, so an export also works when called from another module's static
// initialisation.
LoggerState& State()
{
    static LoggerState state;
    return state;
}

// Callers may pass null texts; formatting null with %s or building a std::string from it would be
// undefined.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Cuts text that is too long and always terminates it. The text arrives as a std::string of its
// own, so it may have been built from the very buffer that is overwritten here.
void Store(char (&buffer)[kTextCapacity], const std::string& text)
{
    std::snprintf(buffer, kTextCapacity, "%s", text.c_str());
}

// The length asked for with -1 counts the terminating null: "ab" gives 3, the buffer gets 3
// characters and the final resize leaves 2. When the conversion fails, the one-character buffer
// shrinks to an empty string.
std::wstring Wide(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, OrEmpty(text), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<size_t>(length) : 1, L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, OrEmpty(text), -1, &wide[0], length);
    }
    wide.resize(wide.size() - 1);
    return wide;
}

// Same scheme as Wide in the other direction. Because the length is found from the terminator,
// conversion stops at the first embedded null.
std::string Narrow(const std::wstring& text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    }
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// Keeps the trailing separator so that a file name can be appended directly: "C:\app\host.exe"
// gives "C:\app\". A path without a separator gives "", which makes the appended name relative to
// the current directory.
std::string DirectoryOf(const std::string& path)
{
    const size_t end = path.find_last_of("\\/");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Fills the default paths on first use; the caller holds the lock.
void ApplyDefaults(LoggerState& state)
{
    if (state.logPath[0] == '\0') {
        wchar_t image[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, image, MAX_PATH);
        Store(state.logPath, DirectoryOf(Narrow(image)) + "TkSSlog.log");
    }
    // Must come after the log path is filled, because the options file takes its directory from
    // it. Once stored, this path no longer moves when the log path changes.
    if (state.configPath[0] == '\0') {
        Store(state.configPath, DirectoryOf(state.logPath) + "TkSSlog.ini");
    }
}

// Runs action on the state under its lock, default paths applied first
// unless the action sets a path itself (the options file follows the log
// until it is first used).
template <typename Action>
auto WithState(Action action, bool applyDefaults = true) -> decltype(action(State()))
{
    LoggerState& state = State();
    // The mutex is not recursive: an action must not call WithState, LogFile or ConfigFile, or it
    // would lock the mutex it already holds.
    std::lock_guard<std::mutex> guard(state.lock);
    // A setter that passes false leaves the other path unset. For example, if
    // SetLogFilePath("D:\x\a.log") is the first call, the options path is still empty and later
    // becomes "D:\x\TkSSlog.ini".
    if (applyDefaults) {
        ApplyDefaults(state);
    }
    return action(state);
}

// Answers a copy made under the lock, so the file can be used after the lock is gone.
std::wstring LogFile()
{
    return WithState([](LoggerState& state) { return Wide(state.logPath); });
}

std::wstring ConfigFile()
{
    return WithState([](LoggerState& state) { return Wide(state.configPath); });
}

// Appends text to the log, opening and closing it, so that other processes
// can share the file.
void Append(const std::string& text)
{
    // The state lock is held only while the path is copied, not during the write or the waits
    // below, so a busy log file does not block calls that merely read or set options.
    const std::wstring path = LogFile();
    // 40 tries 25 ms apart wait about one second for another writer; after that the text is
    // dropped and the caller is not told.
    for (int attempt = 0; attempt < 40; ++attempt) {
        // Append-only access puts each write at the current end of the file. Write sharing is not
        // granted, so a second writer fails to open the file while this one holds it and tries
        // again, which keeps texts from mixing. A missing file is created, a missing directory is
        // not.
        HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            ::CloseHandle(file);
            return;
        }
        ::Sleep(25);
    }
}

// Takes a printf format; the argument types must match it, as the compiler is not asked to check
// them.
void AppendLine(const char* format, ...)
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char line[2048];
    // The time prefix takes 24 characters, so 2024 of the 2048 bytes remain for the message and
    // its terminating null; a longer message is cut.
    int used = std::snprintf(line, sizeof(line), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.wYear, now.wMonth,
                             now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), format, arguments);
    va_end(arguments);
    // The line end is added after formatting, so a message that was cut still ends its line.
    Append(std::string(line) + "\r\n");
}

// Also true for a directory; a path whose attributes cannot be read counts as absent.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

extern "C" {

// Hands the code back, so that a caller can log and return it in one expression.
long WINAPI TkSSLog_Error(const char* sourceFile, long line, long area, long code)
{
    AppendLine("error area=%ld code=%ld at %s(%ld)", area, code, OrEmpty(sourceFile), line);
    return code;
}

// Hexadecimal form for codes such as HRESULTs. The casts match %lx: a code of -1 is written as
// 0xffffffff.
long WINAPI TkSSLog_Error_L(const char* sourceFile, long line, long area, long code)
{
    AppendLine("error area=0x%lx code=0x%lx at %s(%ld)", static_cast<unsigned long>(area),
               static_cast<unsigned long>(code), OrEmpty(sourceFile), line);
    return code;
}

long WINAPI TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code)
{
    AppendLine("error %s code=%ld at %s(%ld)", OrEmpty(text), code, OrEmpty(sourceFile), line);
    return code;
}

// Both codes are logged, but only the second is handed back.
long WINAPI TkSSLog_Error_SL(const char* sourceFile, long line, const char* text, long code1, long code2)
{
    AppendLine("error %s code=%ld/%ld at %s(%ld)", OrEmpty(text), code1, code2, OrEmpty(sourceFile), line);
    return code2;
}

// Deletes the log.
long WINAPI TkSSLog_ErrorLogDelete()
{
    const std::wstring path = LogFile();
    // A log that does not exist counts as deleted; the condition groups as (absent or deleted) ? 0
    // : -1.
    return !Exists(path) || ::DeleteFileW(path.c_str()) ? 0 : -1;
}

// Keeps count numbered copies: path.1 (newest) to path.<count>; the file
// itself is gone afterwards.
long WINAPI TkSSLog_MusicalBackups(const char* path, long count)
{
    const std::wstring file = Wide(path);
    if (file.empty()) {
        return -1;
    }
    bool ok = true;
    // Works from the oldest copy down, so each move goes to a slot already vacated or due to be
    // dropped. With count 3: .2 replaces .3, .1 becomes .2, then the file becomes .1. Counting
    // upwards would carry the newest copy through every slot.
    for (long i = count; i >= 2; --i) {
        const std::wstring older = file + L"." + std::to_wstring(i - 1);
        if (Exists(older)) {
            // The move stands before "&& ok" so that it still runs after an earlier one has
            // failed; the failure is remembered in ok.
            ok = ::MoveFileExW(older.c_str(), (file + L"." + std::to_wstring(i)).c_str(), MOVEFILE_REPLACE_EXISTING) &&
                 ok;
        }
    }
    // With a count of 0 or less no copy is kept and the file is simply deleted. A missing file is
    // not an error.
    if (Exists(file)) {
        ok = (count > 0 ? ::MoveFileExW(file.c_str(), (file + L".1").c_str(), MOVEFILE_REPLACE_EXISTING)
                        : ::DeleteFileW(file.c_str())) &&
             ok;
    }
    return ok ? 0 : -1;
}

long WINAPI TkSSLog_Trace0(const char* text)
{
    AppendLine("trace %s", OrEmpty(text));
    return 0;
}

// Writes the bare text, without time or "trace", and bypasses AppendLine's line buffer, so its
// length limit does not apply.
long WINAPI TkSSLog_Trace00(const char* text)
{
    Append(std::string(OrEmpty(text)) + "\r\n");
    return 0;
}

long WINAPI TkSSLog_Trace1(const char* sourceFile, long line, const char* text)
{
    AppendLine("trace %s at %s(%ld)", OrEmpty(text), OrEmpty(sourceFile), line);
    return 0;
}

// Copies the log to "<log>.bak".
long WINAPI TkSSLog_BackupLogFile()
{
    const std::wstring path = LogFile();
    // FALSE lets the copy replace an earlier backup. Unlike deletion, a missing log is a failure
    // here.
    return ::CopyFileW(path.c_str(), (path + L".bak").c_str(), FALSE) ? 0 : -1;
}

void WINAPI TkSSLog_SetProfileID(const char* profileId)
{
    WithState([profileId](LoggerState& state) { Store(state.profileId, OrEmpty(profileId)); }, false);
}

const char* WINAPI TkSSLog_GetProfileID() { return State().profileId; }

void WINAPI TkSSLog_SetLogFileName(const char* name)
{
    // Replaces only the name: "C:\app\TkSSlog.log" with "x.log" gives "C:\app\x.log". Defaults are
    // applied first so that there is a directory to keep, which also fixes the options path at
    // this point.
    WithState([name](LoggerState& state) { Store(state.logPath, DirectoryOf(state.logPath) + OrEmpty(name)); });
}

void WINAPI TkSSLog_SetLogFilePath(const char* path)
{
    // A null or empty path returns the log to "not set", and the next use brings back the default
    // path.
    WithState([path](LoggerState& state) { Store(state.logPath, OrEmpty(path)); }, false);
}

const char* WINAPI TkSSLog_GetLogFilePath()
{
    // The pointer leads into the shared state, so it stays valid for the life of the process, but
    // its text changes with a later set call.
    return WithState([](LoggerState& state) -> const char* { return state.logPath; });
}

const char* WINAPI TkSSLog_GetConfigFile()
{
    return WithState([](LoggerState& state) -> const char* { return state.configPath; });
}

// The options file becomes name beside the log.
void WINAPI TkSSLog_SetConfigFile(const char* name)
{
    WithState([name](LoggerState& state) { Store(state.configPath, DirectoryOf(state.logPath) + OrEmpty(name)); });
}

void WINAPI TkSSLog_SetConfigFileWithPath(const char* path)
{
    // As with the log path, an empty text makes the next use choose the default beside the log.
    WithState([path](LoggerState& state) { Store(state.configPath, OrEmpty(path)); }, false);
}

long WINAPI TkSSLog_GetConfigInt(const char* section, const char* key, long defaultValue)
{
    // Read as text with an empty default, so that a missing key can be told from a stored 0. Text
    // without leading digits gives 0, not defaultValue; "12ab" gives 12.
    wchar_t value[64] = {};
    ::GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), L"", value, 64, ConfigFile().c_str());
    return value[0] != L'\0' ? std::wcstol(value, nullptr, 10) : defaultValue;
}

long WINAPI TkSSLog_SetConfigInt(const char* section, const char* key, long value)
{
    // Answers the Windows result, nonzero for success, unlike the exports that answer 0 for
    // success.
    return ::WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), std::to_wstring(value).c_str(),
                                        ConfigFile().c_str());
}

long WINAPI TkSSLog_GetConfigString(const char* section, const char* key, const char* defaultText, char* out,
                                    long outSize)
{
    if (out == nullptr || outSize <= 0) {
        return 0;
    }
    // Section and key pass through Wide, which turns null into "". A real null would make Windows
    // list section or key names instead of reading a value.
    wchar_t value[kTextCapacity] = {};
    ::GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(defaultText).c_str(), value,
                               static_cast<DWORD>(kTextCapacity), ConfigFile().c_str());
    // Answers the length of the whole value even when out is too small: a 10-byte value with
    // outSize 4 stores 3 bytes and a null, and answers 10.
    return std::snprintf(out, static_cast<size_t>(outSize), "%s", Narrow(value).c_str());
}

long WINAPI TkSSLog_SetConfigString(const char* section, const char* key, const char* text)
{
    // A null text must reach Windows as null, which removes the key; an empty text stores an empty
    // value.
    return ::WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                        text != nullptr ? Wide(text).c_str() : nullptr, ConfigFile().c_str());
}

} // extern "C"

// The exports have exactly the types that the library's binding calls.
static_assert(std::is_same<decltype(&TkSSLog_Error), cu::PFN_TkSSLog_Error>::value, "TkSSLog_Error");
// A difference in result, parameters or, on 32-bit x86, calling convention stops the build here
// instead of breaking a call made through a function pointer.
static_assert(std::is_same<decltype(&TkSSLog_Error_L), cu::PFN_TkSSLog_Error_L>::value, "TkSSLog_Error_L");
static_assert(std::is_same<decltype(&TkSSLog_Error_S), cu::PFN_TkSSLog_Error_S>::value, "TkSSLog_Error_S");
static_assert(std::is_same<decltype(&TkSSLog_Error_SL), cu::PFN_TkSSLog_Error_SL>::value, "TkSSLog_Error_SL");
static_assert(std::is_same<decltype(&TkSSLog_ErrorLogDelete), cu::PFN_TkSSLog_ErrorLogDelete>::value, "Delete");
static_assert(std::is_same<decltype(&TkSSLog_MusicalBackups), cu::PFN_TkSSLog_MusicalBackups>::value, "Backups");
static_assert(std::is_same<decltype(&TkSSLog_Trace0), cu::PFN_TkSSLog_Trace0>::value, "TkSSLog_Trace0");
static_assert(std::is_same<decltype(&TkSSLog_Trace00), cu::PFN_TkSSLog_Trace00>::value, "TkSSLog_Trace00");
static_assert(std::is_same<decltype(&TkSSLog_Trace1), cu::PFN_TkSSLog_Trace1>::value, "TkSSLog_Trace1");
static_assert(std::is_same<decltype(&TkSSLog_BackupLogFile), cu::PFN_TkSSLog_BackupLogFile>::value, "Backup");
static_assert(std::is_same<decltype(&TkSSLog_SetProfileID), cu::PFN_TkSSLog_SetProfileID>::value, "SetProfile");
static_assert(std::is_same<decltype(&TkSSLog_GetProfileID), cu::PFN_TkSSLog_GetProfileID>::value, "GetProfile");
static_assert(std::is_same<decltype(&TkSSLog_SetLogFileName), cu::PFN_TkSSLog_SetLogFileName>::value, "Name");
static_assert(std::is_same<decltype(&TkSSLog_SetLogFilePath), cu::PFN_TkSSLog_SetLogFilePath>::value, "SetPath");
static_assert(std::is_same<decltype(&TkSSLog_GetLogFilePath), cu::PFN_TkSSLog_GetLogFilePath>::value, "GetPath");
static_assert(std::is_same<decltype(&TkSSLog_GetConfigFile), cu::PFN_TkSSLog_GetConfigFile>::value, "GetConfig");
static_assert(std::is_same<decltype(&TkSSLog_SetConfigFile), cu::PFN_TkSSLog_SetConfigFile>::value, "SetConfig");
static_assert(std::is_same<decltype(&TkSSLog_SetConfigFileWithPath), cu::PFN_TkSSLog_SetConfigFileWithPath>::value,
              "SetConfigWithPath");
static_assert(std::is_same<decltype(&TkSSLog_GetConfigInt), cu::PFN_TkSSLog_GetConfigInt>::value, "GetInt");
static_assert(std::is_same<decltype(&TkSSLog_SetConfigInt), cu::PFN_TkSSLog_SetConfigInt>::value, "SetInt");
static_assert(std::is_same<decltype(&TkSSLog_GetConfigString), cu::PFN_TkSSLog_GetConfigString>::value, "GetStr");
static_assert(std::is_same<decltype(&TkSSLog_SetConfigString), cu::PFN_TkSSLog_SetConfigString>::value, "SetStr");
