// robustnessworker.exe: runs inputs of one format of the robustness campaign
// through the real configurationupgrade.dll, in this process, one after the
// other. The campaign (test_robustness.exe) starts it as a child process,
// watches its output and starts it again after the input that crashed it or
// made it hang.
//
//     robustnessworker --format NAME --seed S --first I --count N --out DIR
//     robustnessworker --format NAME [--first I] --replay FILE... --out DIR
//
// Before input I it writes the input to DIR\current.bin and prints
// "begin I"; after it, "end I <parse result> <upgrade result> <old changed>
// <new left after failure> <carried file lost>" (results in hex, the others 0
// or 1; the carried file is the format's, compared with what the unmutated
// input carries). Inputs that changed the old configuration, left a new one
// behind after a failure or lost what others carry are kept in DIR as
// <format>-<seed>-<input>.bin. With --count 0 the unmutated input is run once.
#include "configurationupgrade/support/TextConversion.h"
#include "tests/robustness/campaign/InputMutator.h"
#include "tests/robustness/campaign/RobustnessFormats.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using namespace cutest;

namespace {

struct Options {
    std::string format;
    uint64_t seed = 1;
    uint64_t first = 0;
    uint64_t count = 0;
    std::wstring out;
    std::vector<std::wstring> replay;
    bool list = false;  // --list: print the formats' names and stop
};

bool ParseOptions(Options& options)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return false;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::wstring name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == L"--format" && hasValue) {
            options.format = cu::WideToUtf8(argv[++i]);
        } else if (name == L"--seed" && hasValue) {
            options.seed = std::wcstoull(argv[++i], nullptr, 10);
        } else if (name == L"--first" && hasValue) {
            options.first = std::wcstoull(argv[++i], nullptr, 10);
        } else if (name == L"--count" && hasValue) {
            options.count = std::wcstoull(argv[++i], nullptr, 10);
        } else if (name == L"--out" && hasValue) {
            options.out = argv[++i];
        } else if (name == L"--list") {
            options.list = true;
        } else if (name == L"--replay") {
            while (i + 1 < argc && std::wcsncmp(argv[i + 1], L"--", 2) != 0) options.replay.push_back(argv[++i]);
        } else {
            ok = false;
        }
    }
    ::LocalFree(argv);
    return ok && !options.format.empty() && !options.out.empty();
}

std::string FixtureName(const std::string& format, uint64_t seed, uint64_t index)
{
    std::string name = format + "-" + std::to_string(seed) + "-" + std::to_string(index) + ".bin";
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

bool WriteTree(const std::wstring& directory, const TreeSnapshot& tree)
{
    for (const auto& entry : tree) {
        const std::wstring path = directory + L"\\" + entry.first;
        const bool isDirectory = !entry.first.empty() && entry.first.back() == L'\\';
        if (isDirectory ? !CreateDirectories(path) : !WriteFileBytes(path, entry.second)) return false;
    }
    return true;
}

struct Outcome {
    HRESULT parse = S_OK;
    HRESULT upgrade = S_OK;
    bool oldChanged = false;
    bool newLeft = false;
    std::vector<uint8_t> carried;  // the format's carried file after a successful upgrade
};

Outcome RunInput(UpgradeDll& dll, const ProductInstallation& product, const TreeSnapshot& oldTree,
                 const RobustnessFormat& format, const std::wstring& oldPath, const std::vector<uint8_t>& input)
{
    Outcome outcome;
    TempDirectory old, target;
    WriteTree(old.path(), oldTree);
    const std::wstring productFile = product.directory() + L"\\" + format.path;
    const std::vector<uint8_t> productOriginal = format.inProduct ? ReadFileBytes(productFile) : std::vector<uint8_t>();
    WriteFileBytes(format.inProduct ? productFile : old / oldPath, input);
    const TreeSnapshot before = SnapshotTree(old.path());

    const uint32_t components[] = {0};
    dll.UpgradeInitialize(&product.id(), 1, components, 1033);
    GUID connector{};
    wchar_t user[256] = {};
    uint32_t length = 256;
    const std::wstring oldConfigurations = old.path() + CampaignConfigurationsDirectory(format.fixture);
    const std::wstring newConfigurations = target.path() + CampaignConfigurationsDirectory(format.fixture);
    outcome.parse = dll.ParseOldConfiguration(oldConfigurations.c_str(), kCampaignOldProfile, &connector, user, &length);
    outcome.upgrade = dll.UpgradeConfiguration(oldConfigurations.c_str(), kCampaignOldProfile, newConfigurations.c_str(),
                                               kCampaignNewProfile);
    dll.UpgradeUninitialize();

    outcome.oldChanged = SnapshotTree(old.path()) != before;
    outcome.newLeft = FAILED(outcome.upgrade) && !SnapshotTree(target.path()).empty();
    if (SUCCEEDED(outcome.upgrade) && format.carried != nullptr) outcome.carried = ReadFileBytes(target / format.carried);
    if (format.inProduct) WriteFileBytes(productFile, productOriginal);
    return outcome;
}

// The frames of an abort, as module and offset, for the campaign's log.
void PrintAbortFrames(int)
{
    void* frames[48];
    const USHORT count = ::RtlCaptureStackBackTrace(0, 48, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        char name[MAX_PATH] = "?";
        if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<const char*>(frames[i]), &module)) {
            ::GetModuleFileNameA(module, name, MAX_PATH);
        }
        std::fprintf(stderr, "abort frame %u: %s+0x%lx\n", i, name,
                     static_cast<unsigned long>(static_cast<const char*>(frames[i]) - reinterpret_cast<const char*>(module)));
    }
    std::fflush(stderr);
}

} // namespace

int main()
{
    std::signal(SIGABRT, PrintAbortFrames);
    Options options;
    const bool parsed = ParseOptions(options);
    if (options.list) {
        // The formats' names, one per line, for the script that spreads the campaign.
        for (const RobustnessFormat& format : RobustnessFormats()) std::printf("%s\n", format.name);
        return 0;
    }
    if (!parsed) {
        std::fprintf(stderr, "usage: robustnessworker --format NAME (--seed S --first I --count N | --replay FILE...)"
                             " --out DIR\n       robustnessworker --list\n");
        return 2;
    }
    const RobustnessFormat* format = FindRobustnessFormat(options.format);
    if (format == nullptr) {
        std::fprintf(stderr, "unknown format %s\n", options.format.c_str());
        return 2;
    }
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CreateDirectories(options.out);

    ProductInstallation product(format->fixture == CampaignFixture::Devices ? ShapeDevicesProduct
                                                                            : ShapeCampaignProduct);
    TempDirectory base;
    const std::string written = WriteRichOldConfiguration(base.path(), format->profileVersion, format->fixture);
    if (!product.ok() || !written.empty()) {
        std::fprintf(stderr, "fixture: %s%s\n", product.error().c_str(), written.c_str());
        return 3;
    }
    const TreeSnapshot oldTree = SnapshotTree(base.path());
    const std::wstring oldPath = FormatFilePath(*format, oldTree);
    const std::vector<uint8_t> baseBytes = format->inProduct ? ReadFileBytes(product.directory() + L"\\" + format->path)
                                                             : ReadFileBytes(base / oldPath);
    if (baseBytes.empty()) {
        std::fprintf(stderr, "fixture: no file %s\n", cu::WideToUtf8(format->path).c_str());
        return 3;
    }
    UpgradeDll dll;
    if (!dll.loaded()) {
        std::fprintf(stderr, "configurationupgrade.dll not loaded\n");
        return 3;
    }

    // What the unmutated input carries: damage of the format must leave it so.
    const std::vector<uint8_t> carried = RunInput(dll, product, oldTree, *format, oldPath, baseBytes).carried;
    if (format->carried != nullptr && carried.empty()) {
        std::fprintf(stderr, "fixture: the unmutated upgrade carries no %s\n", cu::WideToUtf8(format->carried).c_str());
        return 3;
    }

    // Inputs are numbered from --first on; replayed files by their place in the list.
    const uint64_t end = !options.replay.empty() ? options.replay.size()
                                                 : options.first + (options.count == 0 ? 1 : options.count);
    for (uint64_t index = options.first; index < end; ++index) {
        std::string description = "unmutated";
        std::vector<uint8_t> input;
        if (!options.replay.empty()) {
            input = ReadFileBytes(options.replay[index]);
            description = cu::WideToUtf8(options.replay[index]);
        } else if (options.count == 0) {
            input = baseBytes;
        } else {
            input = MutateInput(baseBytes, format->shape, options.seed, format->name, index, description);
        }
        WriteFileBytes(options.out + L"\\current.bin", input);
        std::printf("begin %llu %s\n", static_cast<unsigned long long>(index), description.c_str());
        std::fflush(stdout);
        const Outcome outcome = RunInput(dll, product, oldTree, *format, oldPath, input);
        const bool lost = SUCCEEDED(outcome.upgrade) && outcome.carried != carried;
        std::printf("end %llu %08lX %08lX %d %d %d\n", static_cast<unsigned long long>(index),
                    static_cast<unsigned long>(outcome.parse), static_cast<unsigned long>(outcome.upgrade),
                    outcome.oldChanged ? 1 : 0, outcome.newLeft ? 1 : 0, lost ? 1 : 0);
        std::fflush(stdout);
        if ((outcome.oldChanged || outcome.newLeft || lost) && options.replay.empty()) {
            WriteFileBytes(options.out + L"\\" + cu::Utf8ToWide(FixtureName(format->name, options.seed, index)),
                           input);
        }
    }
    ::CoUninitialize();
    return 0;
}
