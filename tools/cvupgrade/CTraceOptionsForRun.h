// cvupgrade --log: switches the library's log on for one run by writing the
// trace options into the options file ("cvwin" "TranslatorLogVerbosity" 740,
// "General" "TraceLog" 1 and "TraceDetail" 1: errors, the upgrade's start and
// end and the formatted traces, without the mutex traces of "TraceDetail" 2),
// and puts the options file back as it was (or removes it) when the run ends.
//
// Before it writes, the file's bytes as they were are kept beside it, in
// {options file}.cvupgrade-log with the process that changed it. A run that is
// stopped before it puts the options back (killed, or the machine went down)
// leaves that file: the next start of cvupgrade, with or without --log, puts
// the options back from it (RestoreAfterStoppedRun) and says so, so that the
// log does not stay switched on for every later run. While the process that
// switched the log on still runs, another run leaves the options alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace tools {

class CTraceOptionsForRun {
public:
    explicit CTraceOptionsForRun(const std::wstring& optionsFile);
    ~CTraceOptionsForRun();
    CTraceOptionsForRun(const CTraceOptionsForRun&) = delete;
    CTraceOptionsForRun& operator=(const CTraceOptionsForRun&) = delete;

    enum class Outcome {
        Enabled,    // switched on; put back when this object goes
        OnForOther, // another cvupgrade that still runs switched it on (and puts it back)
        NotWritten, // the options file (or its keep file) could not be written: the log stays as it is
    };
    Outcome Enable();

    // The keep file beside an options file.
    static std::wstring KeepFile(const std::wstring& optionsFile);
    // Puts back the options that a stopped run left switched on; true when it
    // did (*process: the run's process id). Nothing happens while the run's
    // process is alive, or when there is no keep file.
    static bool RestoreAfterStoppedRun(const std::wstring& optionsFile, uint32_t* process);

private:
    std::wstring file_;
    bool existed_ = false;
    bool enabled_ = false;
    std::vector<char> before_;
};

// Where the log of a run goes and where its options are read: the files of
// the product's logger library when configurationupgrade.dll finds one (the
// library binds it: TkSSlog.dll in the directory of the product named by the
// conn_install.cfg beside the DLL; asked for its paths), else those of the
// built-in log, TkTrace.log and cvoptcfg.cfg beside the host program.
struct LogFiles {
    std::wstring log;
    std::wstring options;
    std::wstring loggerLibrary; // empty for the built-in log
};
LogFiles FindLogFiles(HMODULE upgradeLibrary, const std::wstring& hostDirectory);

// Writes one error line of the host into the run's log, as the library's
// error lines are written ("... Error TEXT.CODE at cvupgrade line N"), when
// the log is switched on: the causes that cvupgrade names for a failure.
void LogHostError(const LogFiles& files, const std::string& text, long code);

} // namespace tools
} // namespace cu
