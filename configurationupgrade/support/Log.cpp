// The logging entry points: bind the logger library, then call through the
// binding table (the library's export, or the built-in writer).
#include "configurationupgrade/support/Log.h"

#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/ErrorLog.h"

namespace cu {

namespace {

// Gives each logging entry point the shared logger container, with BindLogger run on it first. The
// entry points hold no state of their own: they pass their arguments unchanged to the matching
// pointer of the container and return its answer. The four options-file functions also test their
// pointer and turn to the built-in writer when it is null.
CLogerPFNContainer& BoundLogger()
{
    CLogerPFNContainer& logger = GetLoggerContainer();
    logger.BindLogger();
    return logger;
}

} // namespace

long TkSSLog_Error(const char* sourceFile, long line, long area, long code)
{
    // The pointer is called without a null test, here and in the other log, trace, backup and path
    // functions, so binding has to leave all of these filled.
    return BoundLogger().pfnTkSSLog_Error(sourceFile, line, area, code);
}

long TkSSLog_Error_L(const char* sourceFile, long line, long area, long code)
{
    return BoundLogger().pfnTkSSLog_Error_L(sourceFile, line, area, code);
}

long TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code)
{
    return BoundLogger().pfnTkSSLog_Error_S(sourceFile, line, text, code);
}

long TkSSLog_Error_SL(const char* sourceFile, long line, const char* text, long code1, long code2)
{
    return BoundLogger().pfnTkSSLog_Error_SL(sourceFile, line, text, code1, code2);
}

long TkSSLog_Trace0(const char* text) { return BoundLogger().pfnTkSSLog_Trace0(text); }

long TkSSLog_Trace00(const char* text) { return BoundLogger().pfnTkSSLog_Trace00(text); }

long TkSSLog_Trace1(const char* sourceFile, long line, const char* text)
{
    return BoundLogger().pfnTkSSLog_Trace1(sourceFile, line, text);
}

long TkSSLog_MusicalBackups(const char* path, long count)
{
    return BoundLogger().pfnTkSSLog_MusicalBackups(path, count);
}

long TkSSLog_ErrorLogDelete() { return BoundLogger().pfnTkSSLog_ErrorLogDelete(); }

const char* TkSSLog_GetLogFilePath() { return BoundLogger().pfnTkSSLog_GetLogFilePath(); }

void TkSSLog_SetLogFilePath(const char* path) { BoundLogger().pfnTkSSLog_SetLogFilePath(path); }

void TkSSLog_SetLogFileName(const char* name) { BoundLogger().pfnTkSSLog_SetLogFileName(name); }

const char* TkSSLog_GetConfigFile()
{
    // Kept in a reference so that the test and the call use the same container after a single
    // bind.
    CLogerPFNContainer& logger = BoundLogger();
    // The builtin:: qualifier is essential: the bare name would mean this very function, which
    // would then call itself without end.
    return logger.pfnTkSSLog_GetConfigFile != nullptr ? logger.pfnTkSSLog_GetConfigFile()
                                                      : builtin::TkSSLog_GetConfigFile();
}

long TkSSLog_GetConfigInt(const char* section, const char* key, long defaultValue)
{
    CLogerPFNContainer& logger = BoundLogger();
    // The choice is made for each function separately. If the table holds GetConfigInt but not
    // SetConfigInt, reads go through the table and writes through the built-in writer, so both
    // must work on the same options file to agree.
    return logger.pfnTkSSLog_GetConfigInt != nullptr ? logger.pfnTkSSLog_GetConfigInt(section, key, defaultValue)
                                                     : builtin::TkSSLog_GetConfigInt(section, key, defaultValue);
}

long TkSSLog_SetConfigInt(const char* section, const char* key, long value)
{
    CLogerPFNContainer& logger = BoundLogger();
    return logger.pfnTkSSLog_SetConfigInt != nullptr ? logger.pfnTkSSLog_SetConfigInt(section, key, value)
                                                     : builtin::TkSSLog_SetConfigInt(section, key, value);
}

long TkSSLog_SetConfigString(const char* section, const char* key, const char* text)
{
    CLogerPFNContainer& logger = BoundLogger();
    // A new options-file function that may be absent from the table needs this same test before
    // its pointer is called.
    return logger.pfnTkSSLog_SetConfigString != nullptr ? logger.pfnTkSSLog_SetConfigString(section, key, text)
                                                        : builtin::TkSSLog_SetConfigString(section, key, text);
}

} // namespace cu
