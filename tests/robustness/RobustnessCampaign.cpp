/*
 * Splits the inputs of one format over a series of worker processes and sums up what became of
 * them. A worker's standard output goes to a file that the parent polls: a begin line marks an
 * input as started, its end line brings the results. An input still without an end line when the
 * process is gone counts as a crash, or as a hang if the parent killed it, and the next worker
 * starts just after it. Runs that overlap in time need separate out directories, since
 * worker-output.txt and current.bin have fixed names there.
 */
#include "tests/robustness/RobustnessCampaign.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace cutest {

namespace {

// Inputs per worker process. The stand-in product's libraries link the
// threads runtime statically, which takes a thread-local storage index each
// time a library is loaded and never gives it back: after some thousand loads
// the process has none left and the runtime aborts. A fresh worker now and
// then keeps that limit of the test set-up out of the figures.
constexpr uint64_t kWorkerInputs = 100;

// The initial values describe a worker that has begun nothing: lastEnded is true, so that a
// process that dies during its start is not taken for a crashed input, and UINT64_MAX tells that
// case apart from a finished input 0.
struct WorkerOutput {
    uint64_t lastBegin = UINT64_MAX;  // index of the last "begin" line
    bool lastEnded = true;            // the last begun input has its "end" line
    size_t lines = 0;
};

// Reads the worker's output from line `from` on, counting every "end" line
// into figures; answers the state after the last complete line.
void ReadOutput(const std::wstring& path, size_t& from, WorkerOutput& state, CampaignFigures& figures,
                const std::string& format, uint64_t seed, const std::wstring& out)
{
    // Each poll reads the whole file again and skips the first `from` lines, so no end line is
    // counted twice.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        // getline reaches the end of the file only when the line has no newline yet. With "begin
        // 5\nend 5 0" the second line is left and `from` stays 1, so the next poll reads it in
        // full.
        if (lines.eof()) break;  // an incomplete last line: read again later
        if (number++ < from) continue;
        ++from;
        std::istringstream fields(line);
        std::string word;
        unsigned long long index = 0;
        fields >> word >> index;
        if (word == "begin") {
            state.lastBegin = index;
            state.lastEnded = false;
        } else if (word == "end") {
            std::string parse, upgrade;
            int changed = 0, left = 0, lost = 0;
            // For example "end 7 0 80004005 0 1 0" is input 7, parsed with 0, failed with
            // 80004005, and counted in newLeft. Both results must be hexadecimal, as stoul throws
            // on other text.
            fields >> parse >> upgrade >> changed >> left >> lost;
            const uint32_t result = static_cast<uint32_t>(std::stoul(upgrade, nullptr, 16));
            ++figures.inputs;
            ++figures.upgradeResults[result];
            ++figures.parseResults[static_cast<uint32_t>(std::stoul(parse, nullptr, 16))];
            // An HRESULT with the top bit clear is a success.
            if (result < 0x80000000u) ++figures.upgraded;
            state.lastEnded = true;
            // One input can raise several of these figures but adds a single failure line. Only
            // the file's name is put together here; nothing is copied, unlike in KeepInput.
            if (changed != 0 || left != 0 || lost != 0) {
                figures.oldChanged += changed != 0 ? 1 : 0;
                figures.newLeft += left != 0 ? 1 : 0;
                figures.carriedLost += lost != 0 ? 1 : 0;
                std::string name = format + "-" + std::to_string(seed) + "-" + std::to_string(index) + ".bin";
                for (char& c : name) c = c == ' ' ? '_' : c;
                figures.failures.push_back(format + " input " + std::to_string(index) + ": " +
                                           (changed != 0 ? "old configuration changed " : "") +
                                           (left != 0 ? "new configuration left after failure " : "") +
                                           (lost != 0 ? "carried file lost " : "") + "(" +
                                           cu::WideToUtf8(out) + "\\" + name + ", upgrade " + upgrade + ")");
            }
        }
    }
}

// Copies current.bin under a name of its own, such as cvsync.psf-1-42-crash.bin for seed 1 and
// input 42, replacing a file of that name. It has to run before the next worker starts in the same
// directory.
void KeepInput(const CampaignRun& run, uint64_t index, const char* what, CampaignFigures& figures, DWORD code)
{
    std::string name = std::string(run.format->name) + "-" + std::to_string(run.seed) + "-" +
                       std::to_string(index) + "-" + what + ".bin";
    for (char& c : name) c = c == ' ' ? '_' : c;
    ::CopyFileW((run.out + L"\\current.bin").c_str(), (run.out + L"\\" + cu::Utf8ToWide(name)).c_str(), FALSE);
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%08lX", static_cast<unsigned long>(code));
    figures.failures.push_back(std::string(run.format->name) + " input " + std::to_string(index) + ": " + what +
                               " (exit " + codeText + ", " + cu::WideToUtf8(run.out) + "\\" + name + ")");
}

} // namespace

CampaignFigures RunCampaign(const CampaignRun& run)
{
    CampaignFigures figures;
    CreateDirectories(run.out);
    const std::wstring program = ExecutableDirectory() + L"\\robustnessworker.exe";
    const uint64_t total = !run.replay.empty() ? run.replay.size() : run.count == 0 ? 1 : run.count;
    uint64_t next = 0;  // relative to run.first (or the replay list)
    uint64_t starts = 0;
    // The bound on starts ends the loop even if next stops advancing. A count of 250 needs 3
    // starts and may use 1002, which leaves room for about a thousand crashes or hangs; beyond
    // that, figures.inputs stays below the total.
    while (next < total && starts++ < total / kWorkerInputs + 1000) {
        std::wstring command = L"\"" + program + L"\" --format \"" + cu::Utf8ToWide(run.format->name) + L"\" --out \"" +
                               run.out + L"\"";
        // A replay passes the whole list each time and moves only --first, which here is a place
        // in the list; run.first plays no part.
        if (!run.replay.empty()) {
            command += L" --first " + std::to_wstring(next) + L" --replay";
            for (const std::wstring& file : run.replay) command += L" \"" + file + L"\"";
        } else {
            // A count of 250 goes out as blocks of 100, 100 and 50.
            command += L" --seed " + std::to_wstring(run.seed) + L" --first " + std::to_wstring(run.first + next) +
                       L" --count " + std::to_wstring(run.count == 0 ? 0 : std::min(total - next, kWorkerInputs));
        }
        const std::wstring outputPath = run.out + L"\\worker-output.txt";
        // The worker can write to the file only if the handle is inheritable and CreateProcessW is
        // told to inherit handles.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // CREATE_ALWAYS drops the previous worker's lines, which is why `from` can start at 0
        // again. Read sharing lets ReadOutput open the file while the worker writes.
        cu::UniqueFile output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        PROCESS_INFORMATION info{};
        if (!output.valid() || !::CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                                 nullptr, &startup, &info)) {
            figures.failures.push_back("robustnessworker.exe cannot be started");
            return figures;
        }
        const cu::UniqueHandle thread(info.hThread);
        const cu::UniqueHandle process(info.hProcess);
        size_t from = 0;
        WorkerOutput state;
        // The start of the worker (product installation, fixtures) counts as
        // part of its first input's time.
        DWORD lastProgress = ::GetTickCount();
        size_t lastLines = 0;
        bool ended = false;
        bool hung = false;
        while (!ended) {
            // The wait comes before the read, so that once the process has ended one more read
            // still picks up its last lines.
            ended = ::WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0;
            ReadOutput(outputPath, from, state, figures, run.format->name, run.seed, run.out);
            if (from != lastLines) {
                lastLines = from;
                // Every complete line restarts the clock, so the bound applies to one input and
                // not to the whole block. The unsigned difference stays right when the tick count
                // wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
                lastProgress = ::GetTickCount();
            } else if (!ended && ::GetTickCount() - lastProgress > run.inputBoundMs) {
                ::TerminateProcess(process.get(), 0xDEAD);
                ::WaitForSingleObject(process.get(), 10000);
                hung = true;
                ended = true;
            }
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        // Begin lines carry the absolute input number, while next is relative: with run.first 500
        // and a last begin of 542, next becomes 43.
        const uint64_t base = run.replay.empty() ? run.first : 0;
        if (!state.lastEnded) {
            // The input in hand did not end: it crashed the worker or hung.
            ++figures.inputs;
            // ReadOutput counts an input at its end line, so the unfinished one is added here,
            // once.
            ++(hung ? figures.hangs : figures.crashes);
            KeepInput(run, state.lastBegin, hung ? "hang" : "crash", figures, code);
            next = state.lastBegin - base + 1;
        } else if (state.lastBegin == UINT64_MAX) {
            // Without a begin line next cannot advance, so the campaign stops. A worker killed
            // before its first input also ends up here, with exit 57005 (0xDEAD).
            figures.failures.push_back(std::string(run.format->name) + ": the worker ran no input (exit " +
                                       std::to_string(code) + ")");
            return figures;
        } else {
            next = state.lastBegin - base + 1;
            // Exit code 0 with inputs remaining is the normal end of a block, and the loop starts
            // another worker.
            if (next < total && code != 0) {
                figures.failures.push_back(std::string(run.format->name) + ": the worker stopped early (exit " +
                                           std::to_string(code) + ")");
                return figures;
            }
        }
    }
    return figures;
}

std::string FiguresLine(const std::string& format, const CampaignFigures& figures)
{
    // snprintf cuts a line longer than 255 characters and still terminates it.
    char line[256];
    std::snprintf(line, sizeof line, "robustness: %-26s inputs %6llu  crashes %llu  hangs %llu  old changed %llu  "
                                     "new left after failure %llu  upgraded %llu  carried lost %llu",
                  format.c_str(), static_cast<unsigned long long>(figures.inputs),
                  static_cast<unsigned long long>(figures.crashes), static_cast<unsigned long long>(figures.hangs),
                  static_cast<unsigned long long>(figures.oldChanged), static_cast<unsigned long long>(figures.newLeft),
                  static_cast<unsigned long long>(figures.upgraded),
                  static_cast<unsigned long long>(figures.carriedLost));
    return line;
}

} // namespace cutest
