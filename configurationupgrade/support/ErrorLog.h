// The built-in log writer: the operations that stand in for the logger
// library's exports wherever the library is missing or lacks one.
//
// One text log file ("TkTrace.log" beside the host executable unless set) is
// opened, appended to and closed for every line, so that several processes can
// share it and another program may rotate or delete it at any time. The writer
// writes only when "cvwin" "TranslatorLogVerbosity" of the options file
// "cvoptcfg.cfg" (beside the log) is at least 740.
//
// Size control: before a write, a log of at least "cvwin" "MaxLogSize" bytes
// (default 1 MiB) is rotated through numbered backups ("<name>.bk0" newest),
// keeping "cvwin" "LogBackupCount" of them (default 5); TkSSLog_ErrorLogDelete
// keeps "cvwin" "LogDeleteBackupCount" (default 5). Rotation runs only while the
// system mutex "<Tovak MusicalBackupsToControlLogFileSize Mutex>" is free.
//
// Every function has the signature of the logger library's export of the same
// name, so that the binding table holds them directly.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

namespace cu {

// Source unit that the writer reports for its own positions.
constexpr char kErrorLogSourceUnit[] = "cvuterr";
// Writer switched on from this verbosity on.
constexpr long kLogVerbosityThreshold = 740;
// Options of the writer in the options file.
constexpr char kLogOptionsFileName[] = "cvoptcfg.cfg";
constexpr char kDefaultLogFileName[] = "TkTrace.log";
constexpr char kLogOptionsSectionWriter[] = "cvwin";
constexpr char kLogOptionsSectionGeneral[] = "General";
constexpr char kOptionVerbosity[] = "TranslatorLogVerbosity";
constexpr char kOptionTraceLog[] = "TraceLog";
constexpr char kOptionTraceDetail[] = "TraceDetail";
constexpr char kOptionMaxLogSize[] = "MaxLogSize";
constexpr char kOptionLogBackupCount[] = "LogBackupCount";
constexpr char kOptionLogDeleteBackupCount[] = "LogDeleteBackupCount";
constexpr long kDefaultMaxLogSize = 1048576;
constexpr long kDefaultLogBackupCount = 5;
constexpr long kDefaultLogDeleteBackupCount = 5;
// Musical backups keep at most this many files (extensions bk0 to bkf).
constexpr long kMaxMusicalBackups = 16;
// Bound of the log and options file paths (bytes including the terminator).
constexpr size_t kLogPathCapacity = 1560;
// The system mutex that serialises rotations across processes.
constexpr wchar_t kLogRotationMutexName[] = L"<Tovak MusicalBackupsToControlLogFileSize Mutex>";

// Opens the log for one write (appending), rotating it first when it reached
// the maximum size, and writes the header of a new log and the notes about
// retried or lost earlier attempts. 0 with the open log, or non-zero.
[[nodiscard]] int OpenErrorLog(UniqueFile& log);

namespace builtin {

long WINAPI TkSSLog_Error(const char* sourceFile, long line, long area, long code);
long WINAPI TkSSLog_Error_L(const char* sourceFile, long line, long area, long code);
long WINAPI TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code);
long WINAPI TkSSLog_Error_SL(const char* sourceFile, long line, const char* text, long code1, long code2);
// Rotates the log keeping the delete backup count when the log exists; 0 when
// there is no log (nothing is created then).
long WINAPI TkSSLog_ErrorLogDelete();
// Rotates the file at path through count backups (at most 16); the file itself
// is gone afterwards. 0 or -1 (the last step's result).
long WINAPI TkSSLog_MusicalBackups(const char* path, long count);
long WINAPI TkSSLog_Trace0(const char* text);
long WINAPI TkSSLog_Trace00(const char* text);
long WINAPI TkSSLog_Trace1(const char* sourceFile, long line, const char* text);
long WINAPI TkSSLog_BackupLogFile();
void WINAPI TkSSLog_SetProfileID(const char* profileId);
const char* WINAPI TkSSLog_GetProfileID();
void WINAPI TkSSLog_SetLogFileName(const char* name);
void WINAPI TkSSLog_SetLogFilePath(const char* path);
const char* WINAPI TkSSLog_GetLogFilePath();
// The options file: the drive and directory of the log file path followed by
// "cvoptcfg.cfg", computed once.
const char* WINAPI TkSSLog_GetConfigFile();
// Reads an integer option; a missing or empty key gets defaultValue written
// back and answered.
long WINAPI TkSSLog_GetConfigInt(const char* section, const char* key, long defaultValue);
long WINAPI TkSSLog_SetConfigInt(const char* section, const char* key, long value);
long WINAPI TkSSLog_SetConfigString(const char* section, const char* key, const char* text);

} // namespace builtin
} // namespace cu
