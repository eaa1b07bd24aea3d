// Runs a program of the build (beside the test executable) as a child process
// with its standard output and error redirected to files, and gives back what
// it wrote.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace cutest {

struct ProgramRun {
    DWORD exitCode = 1000;  // above 255: the program did not run or did not end
    std::string out;
    std::string err;
};

// Runs programName (e.g. L"cvinspect.exe") with the arguments (each passed
// quoted) and waits for it, at most timeoutMs (then it is ended, exit code
// 1001).
ProgramRun RunProgram(const std::wstring& programName, const std::vector<std::wstring>& arguments,
                      DWORD timeoutMs = 120000);

// The same for a program given by its full path (e.g. the system's msiexec.exe).
ProgramRun RunProgramAt(const std::wstring& program, const std::vector<std::wstring>& arguments,
                        DWORD timeoutMs = 120000);

// The same, started now and waited for later (the destructor waits too).
class BackgroundProgram {
public:
    BackgroundProgram(const std::wstring& programName, const std::vector<std::wstring>& arguments);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool started() const;
    // Waits for the program (at most two minutes) and gives back what it wrote.
    ProgramRun Wait();

private:
    std::unique_ptr<struct BackgroundProgramState> state_;
};

} // namespace cutest
