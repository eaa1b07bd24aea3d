#include "tests/support/ChildProcess.h"

#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/TestFiles.h"

namespace cutest {

namespace {

// A child can use a handle only if it is marked inheritable, as here, and CreateProcessW is told
// to pass such handles on.
HANDLE InheritableFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.bInheritHandle = TRUE;
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Contents(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// argument in quotes as the runtime's command line parser reads it back:
// backslashes before a quote (and before the closing one) doubled, a quote escaped.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

} // namespace

namespace {

// Starts program (a full path) with its standard output and error in files
// of outputs; the process handle, or null.
HANDLE StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::wstring& outputs, cu::UniqueFile& out, cu::UniqueFile& err)
{
    out.reset(InheritableFile(outputs + L"\\stdout.txt"));
    err.reset(InheritableFile(outputs + L"\\stderr.txt"));
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        commandLine += L" " + Quoted(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION info{};
    if (!out.valid() || !err.valid() ||
        !::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &info)) {
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

// Waits for process at most timeoutMs (then it is ended, exit code 1001) and
// reads what it wrote.
void Finish(HANDLE process, DWORD timeoutMs, const std::wstring& outputs, cu::UniqueFile& out, cu::UniqueFile& err,
            ProgramRun& run)
{
    if (process != nullptr) {
        if (::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(process, &run.exitCode);
        } else {
            ::TerminateProcess(process, 1001);
            ::WaitForSingleObject(process, 10000);
            run.exitCode = 1001;
        }
    }
    out.reset();
    err.reset();
    run.out = Contents(outputs + L"\\stdout.txt");
    run.err = Contents(outputs + L"\\stderr.txt");
}

} // namespace

ProgramRun RunProgram(const std::wstring& programName, const std::vector<std::wstring>& arguments, DWORD timeoutMs)
{
    return RunProgramAt(ExecutableDirectory() + L"\\" + programName, arguments, timeoutMs);
}

ProgramRun RunProgramAt(const std::wstring& program, const std::vector<std::wstring>& arguments, DWORD timeoutMs)
{
    ProgramRun run;
    TempDirectory outputs;
    cu::UniqueFile out, err;
    const cu::UniqueHandle process(StartProgram(program, arguments, outputs.path(), out, err));
    Finish(process.get(), timeoutMs, outputs.path(), out, err, run);
    return run;
}

struct BackgroundProgramState {
    TempDirectory outputs;
    cu::UniqueFile out, err;
    cu::UniqueHandle process;
    bool waited = false;
    ProgramRun run;
};

BackgroundProgram::BackgroundProgram(const std::wstring& programName, const std::vector<std::wstring>& arguments)
    : state_(new BackgroundProgramState())
{
    state_->process.reset(StartProgram(ExecutableDirectory() + L"\\" + programName, arguments,
                                       state_->outputs.path(), state_->out, state_->err));
}

BackgroundProgram::~BackgroundProgram() { Wait(); }

bool BackgroundProgram::started() const { return state_->process.valid(); }

ProgramRun BackgroundProgram::Wait()
{
    if (!state_->waited) {
        state_->waited = true;
        Finish(state_->process.get(), 120000, state_->outputs.path(), state_->out, state_->err, state_->run);
    }
    return state_->run;
}

} // namespace cutest
