#include "tests/support/ChildProcess.h"

#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/TestFiles.h"

namespace cutest {

namespace {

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

// An argument quoted as the C runtime parses command lines: backslashes
// before a quote (also the closing one) doubled, quotes escaped.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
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
    const std::wstring outPath = outputs / L"stdout.txt";
    const std::wstring errPath = outputs / L"stderr.txt";
    cu::UniqueFile out(InheritableFile(outPath));
    cu::UniqueFile err(InheritableFile(errPath));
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
    if (out.valid() && err.valid() &&
        ::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &info)) {
        const cu::UniqueHandle thread(info.hThread);
        const cu::UniqueHandle process(info.hProcess);
        if (::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(process.get(), &run.exitCode);
        } else {
            ::TerminateProcess(process.get(), 1001);
            ::WaitForSingleObject(process.get(), 10000);
            run.exitCode = 1001;
        }
    }
    out.reset();
    err.reset();
    run.out = Contents(outPath);
    run.err = Contents(errPath);
    return run;
}

} // namespace cutest
