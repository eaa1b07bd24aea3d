// cvupgrade --log: switches the library's built-in log on for one run by
// writing the trace options into cvoptcfg.cfg beside the host program
// ("cvwin" "TranslatorLogVerbosity" 740, "General" "TraceLog" 1), and puts
// the options file back as it was (or removes it) when the run ends.
#pragma once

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

// Where the log of a run goes: the log of the product's logger library
// (TkSSlog.dll in the product directory, asked for its path) when it has one,
// else the built-in log TkTrace.log beside the host program.
std::wstring LogFilePath(const std::wstring& productDirectory, const std::wstring& hostDirectory);

} // namespace tools
} // namespace cu
