// cvupgrade --log: switches the library's log on for one run by writing the
// trace options into the options file ("cvwin" "TranslatorLogVerbosity" 740,
// "General" "TraceLog" 1 and "TraceDetail" 1: errors, the upgrade's start and
// end and the formatted traces, without the mutex traces of "TraceDetail" 2),
// and puts the options file back as it was (or removes it) when the run ends.
#pragma once

#include <windows.h>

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

    // Writes the options; false when the file could not be written.
    bool Enable();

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
};
LogFiles FindLogFiles(HMODULE upgradeLibrary, const std::wstring& hostDirectory);

} // namespace tools
} // namespace cu
