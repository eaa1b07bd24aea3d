// The logging entry points: bind the logger library, then call through the
// binding table (the library's export, or the built-in writer).
#include "configurationupgrade/support/Log.h"

#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/TextConversion.h"

#include <atomic>

namespace cu {

namespace {

std::atomic<bool> g_switchedOff{false};

// A text escaped for one line, on the stack: logging allocates nothing before
// the writer knows that it writes (an error may be logged while memory runs
// out, or where nothing may throw). Longer than any line format keeps.
class Escaped {
public:
    explicit Escaped(const char* text) noexcept { EscapeLineText(text, text_, sizeof text_); }
    const char* c_str() const noexcept { return text_; }

private:
    char text_[1024];
};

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
    if (g_switchedOff.load())
        return code;
    return BoundLogger().pfnTkSSLog_Error(sourceFile, line, area, code);
}

long TkSSLog_Error_L(const char* sourceFile, long line, long area, long code)
{
    if (g_switchedOff.load())
        return code;
    return BoundLogger().pfnTkSSLog_Error_L(sourceFile, line, area, code);
}

long TkSSLog_Error_S(const char* sourceFile, long line, const char* text, long code)
{
    if (g_switchedOff.load())
        return code;
    return BoundLogger().pfnTkSSLog_Error_S(sourceFile, line, Escaped(text).c_str(), code);
}

long TkSSLog_Error_SL(const char* sourceFile, long line, const char* text, long code1, long code2)
{
    if (g_switchedOff.load())
        return code2;
    return BoundLogger().pfnTkSSLog_Error_SL(sourceFile, line, Escaped(text).c_str(), code1, code2);
}

long TkSSLog_Trace0(const char* text)
{
    if (g_switchedOff.load())
        return 0;
    return BoundLogger().pfnTkSSLog_Trace0(Escaped(text).c_str());
}

long TkSSLog_Trace00(const char* text)
{
    if (g_switchedOff.load())
        return 0;
    // The text as it is (the heap log writes its lines, line ends included, through this).
    return BoundLogger().pfnTkSSLog_Trace00(text);
}

long TkSSLog_Trace1(const char* sourceFile, long line, const char* text)
{
    if (g_switchedOff.load())
        return 0;
    return BoundLogger().pfnTkSSLog_Trace1(sourceFile, line, Escaped(text).c_str());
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
    if (g_switchedOff.load())
        return defaultValue;
    CLogerPFNContainer& logger = BoundLogger();
    return logger.pfnTkSSLog_GetConfigInt != nullptr ? logger.pfnTkSSLog_GetConfigInt(section, key, defaultValue)
                                                     : builtin::TkSSLog_GetConfigInt(section, key, defaultValue);
}

long TkSSLog_SetConfigInt(const char* section, const char* key, long value)
{
    if (g_switchedOff.load())
        return FALSE;
    CLogerPFNContainer& logger = BoundLogger();
    return logger.pfnTkSSLog_SetConfigInt != nullptr ? logger.pfnTkSSLog_SetConfigInt(section, key, value)
                                                     : builtin::TkSSLog_SetConfigInt(section, key, value);
}

long TkSSLog_SetConfigString(const char* section, const char* key, const char* text)
{
    if (g_switchedOff.load())
        return FALSE;
    CLogerPFNContainer& logger = BoundLogger();
    return logger.pfnTkSSLog_SetConfigString != nullptr ? logger.pfnTkSSLog_SetConfigString(section, key, text)
                                                        : builtin::TkSSLog_SetConfigString(section, key, text);
}

void SwitchLogOffForProcess() noexcept { g_switchedOff.store(true); }

bool IsLogSwitchedOffForProcess() noexcept { return g_switchedOff.load(); }

void SwitchLogOnForProcess() noexcept { g_switchedOff.store(false); }

} // namespace cu
