// The binding to the product's shared logger library "TkSSlog.dll".
//
// One process-wide table holds a pointer per logger operation. Until the
// logger library is found, each pointer holds the built-in writer's operation
// (or nothing, for the operations without a built-in); once the library is
// loaded, every export it has replaces its field. The logging entry points
// (Log.h) bind first and then call through the table.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

namespace cu {

// The logger library's exports. They use the platform's standard calling
// convention (the callee removes the arguments); texts are 8-bit, NUL-terminated.
using PFN_TkSSLog_Error = long(WINAPI*)(const char* sourceFile, long line, long area, long code);
using PFN_TkSSLog_Error_L = long(WINAPI*)(const char* sourceFile, long line, long area, long code);
using PFN_TkSSLog_Error_S = long(WINAPI*)(const char* sourceFile, long line, const char* text, long code);
using PFN_TkSSLog_Error_SL = long(WINAPI*)(const char* sourceFile, long line, const char* text, long code1,
                                           long code2);
using PFN_TkSSLog_ErrorLogDelete = long(WINAPI*)();
using PFN_TkSSLog_MusicalBackups = long(WINAPI*)(const char* path, long count);
using PFN_TkSSLog_Trace0 = long(WINAPI*)(const char* text);
using PFN_TkSSLog_Trace00 = long(WINAPI*)(const char* text);
using PFN_TkSSLog_Trace1 = long(WINAPI*)(const char* sourceFile, long line, const char* text);
using PFN_TkSSLog_BackupLogFile = long(WINAPI*)();
using PFN_TkSSLog_SetProfileID = void(WINAPI*)(const char* profileId);
using PFN_TkSSLog_GetProfileID = const char*(WINAPI*)();
using PFN_TkSSLog_SetLogFileName = void(WINAPI*)(const char* name);
using PFN_TkSSLog_SetLogFilePath = void(WINAPI*)(const char* path);
using PFN_TkSSLog_GetLogFilePath = const char*(WINAPI*)();
using PFN_TkSSLog_GetConfigFile = const char*(WINAPI*)();
using PFN_TkSSLog_SetConfigFile = void(WINAPI*)(const char* name);
using PFN_TkSSLog_SetConfigFileWithPath = void(WINAPI*)(const char* path);
using PFN_TkSSLog_GetConfigInt = long(WINAPI*)(const char* section, const char* key, long defaultValue);
using PFN_TkSSLog_SetConfigInt = long(WINAPI*)(const char* section, const char* key, long value);
using PFN_TkSSLog_GetConfigString = long(WINAPI*)(const char* section, const char* key, const char* defaultText,
                                                  char* out, long outSize);
using PFN_TkSSLog_SetConfigString = long(WINAPI*)(const char* section, const char* key, const char* text);

// The file name of the logger library inside the product directory.
constexpr wchar_t kLoggerLibraryName[] = L"\\TkSSlog.dll";
// Bound of the paths handled while looking for the logger library (characters
// including the terminator).
constexpr size_t kLoggerPathCapacity = 260;

class CLogerPFNContainer {
public:
    CLogerPFNContainer() noexcept;
    virtual ~CLogerPFNContainer();
    CLogerPFNContainer(const CLogerPFNContainer&) = delete;
    CLogerPFNContainer& operator=(const CLogerPFNContainer&) = delete;

    // Loads the logger library and takes over its exports, unless that already
    // happened. While no library is found every call repeats the lookup.
    void BindLogger();

    // The path of the logger library: the product directory named by the
    // "ProductGUID" of the "conn_install.cfg" beside ownModule, followed by
    // "\TkSSlog.dll". False when any step fails or the path does not fit.
    static bool FindLoggerLibrary(HMODULE ownModule, std::wstring& libraryPath);

    // Back to the initial state: the logger library is unloaded and every field
    // holds its built-in value again (at unload, and for tests).
    void Unbind() noexcept;

    bool IsBound() const noexcept { return bound.load(std::memory_order_acquire) != 0; }
    HMODULE Library() const noexcept { return library.get(); }

    // Fields in table order.
    std::atomic<LONG> bound;
    UniqueModule library;
    HMODULE ownModule;
    PFN_TkSSLog_Error pfnTkSSLog_Error;
    PFN_TkSSLog_Error_L pfnTkSSLog_Error_L;
    PFN_TkSSLog_Error_S pfnTkSSLog_Error_S;
    PFN_TkSSLog_Error_SL pfnTkSSLog_Error_SL;
    PFN_TkSSLog_ErrorLogDelete pfnTkSSLog_ErrorLogDelete;
    PFN_TkSSLog_MusicalBackups pfnTkSSLog_MusicalBackups;
    PFN_TkSSLog_Trace0 pfnTkSSLog_Trace0;
    PFN_TkSSLog_Trace00 pfnTkSSLog_Trace00;
    PFN_TkSSLog_Trace1 pfnTkSSLog_Trace1;
    PFN_TkSSLog_BackupLogFile pfnTkSSLog_BackupLogFile;
    PFN_TkSSLog_SetProfileID pfnTkSSLog_SetProfileID;
    PFN_TkSSLog_GetProfileID pfnTkSSLog_GetProfileID;
    PFN_TkSSLog_SetLogFileName pfnTkSSLog_SetLogFileName;
    PFN_TkSSLog_SetLogFilePath pfnTkSSLog_SetLogFilePath;
    PFN_TkSSLog_GetLogFilePath pfnTkSSLog_GetLogFilePath;
    PFN_TkSSLog_GetConfigFile pfnTkSSLog_GetConfigFile;
    PFN_TkSSLog_SetConfigFile pfnTkSSLog_SetConfigFile;
    PFN_TkSSLog_SetConfigFileWithPath pfnTkSSLog_SetConfigFileWithPath;
    PFN_TkSSLog_GetConfigInt pfnTkSSLog_GetConfigInt;
    PFN_TkSSLog_SetConfigInt pfnTkSSLog_SetConfigInt;
    PFN_TkSSLog_GetConfigString pfnTkSSLog_GetConfigString;
    PFN_TkSSLog_SetConfigString pfnTkSSLog_SetConfigString;

private:
    void SetBuiltInValues() noexcept;
    void TakeExports(HMODULE module) noexcept;

    // Serialises binding attempts of threads that log for the first time at once.
    std::mutex bindLock_;
};

// The process-wide table.
CLogerPFNContainer& GetLoggerContainer();

} // namespace cu
