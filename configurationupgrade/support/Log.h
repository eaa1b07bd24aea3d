// The logging entry points that the rest of the library calls. Each binds the
// product's logger library on first use and calls its export, or the built-in
// writer where the logger library is missing or lacks the operation.
//
// Error calls return their code unchanged, so that a caller can write
//     return TkSSLog_Error_S("dopen", __LINE__, path, 11);
// Source units are named without directory or extension. No caller ever passes
// a secret (password, key) to these functions. Texts are written with their
// control characters escaped (EscapeLineText), so that a name taken from an
// old file or an argument cannot end a line of the log or forge another; only
// TkSSLog_Trace00 writes its text as it is (the library's own lines, whose
// line ends it writes).
#pragma once

namespace cu {

long TkSSLog_Error(const char* sourceFile, long line, long area, long code);
long TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code);
long TkSSLog_Error_SL(const char* sourceFile, long line, const char* text, long code1, long code2);
long TkSSLog_Error_L(const char* sourceFile, long line, long area, long code);

long TkSSLog_Trace0(const char* text);
long TkSSLog_Trace00(const char* text);
long TkSSLog_Trace1(const char* sourceFile, long line, const char* text);

long TkSSLog_MusicalBackups(const char* path, long count);
// Rotates the log with the delete backup count; 0 when there is no log.
long TkSSLog_ErrorLogDelete();
const char* TkSSLog_GetLogFilePath();
// The log file path becomes path (at most 1559 bytes), or the directory of the
// current log file path followed by name.
void TkSSLog_SetLogFilePath(const char* path);
void TkSSLog_SetLogFileName(const char* name);

const char* TkSSLog_GetConfigFile();
long TkSSLog_GetConfigInt(const char* section, const char* key, long defaultValue);
long TkSSLog_SetConfigInt(const char* section, const char* key, long value);
long TkSSLog_SetConfigString(const char* section, const char* key, const char* text);

// Switches every entry point above off for the process: nothing is written,
// and the options file is neither read nor written. For the tools, which link the
// library to read configurations through temporary copies: what their readers
// meet is reported in their own output, and must not mix with the log of the
// upgrade that the DLL writes.
void SwitchLogOffForProcess() noexcept;
// Undoes SwitchLogOffForProcess (for a line that such a program writes into
// the log on purpose).
void SwitchLogOnForProcess() noexcept;
bool IsLogSwitchedOffForProcess() noexcept;

// Whether tracing is switched on ("General" "TraceLog" or "TraceDetail" of the
// options file, re-read at most once a minute).
bool IsTraceEnabled();

// Detail levels of the formatted traces ("General" "TraceDetail"): 1 the
// formatted traces of the upgrade's course, 2 also the named mutex's traces
// (several for every access to a profile storage file: over a thousand in
// one upgrade).
constexpr long kTraceDetailFormatted = 1;
constexpr long kTraceDetailMutex = 2;

// printf-style trace, produced only when "TraceDetail" is at least
// kTraceDetailFormatted; cut at 1024 characters.
void LogTracef(const char* format, ...);
// The same, produced only when "TraceDetail" is at least detail.
void LogTracefAt(long detail, const char* format, ...);
// printf-style trace of the upgrade's course (its start and end), produced
// whenever tracing is on ("TraceLog" or "TraceDetail").
void LogCourseTracef(const char* format, ...);

} // namespace cu
