// cvupgrade: a console host of configurationupgrade.dll. Loads the DLL from its
// own directory and drives the five exports in the host's calling order:
// UpgradeInitialize, SetUpgradeProgress, ParseOldConfiguration or
// UpgradeConfiguration, UpgradeUninitialize. Output is line-oriented:
//   stage: <code> <name>        a stage starts work on a profile (2000 to 2005)
//   progress: <value>           the sync engine's own progress
//   connector: {GUID}           (parse) the new connector of the old main connector
//   user: <name>                (parse) the user name stored for it, when there is one
//   set aside: <path>           (upgrade) where the configuration that was at the new location went
//   result: 0x<code> <meaning>  the result of the operation
// Exit status 0 only on success; 2 for a usage error.
#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultText.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

typedef void(__cdecl* ProgressCallback)(uint32_t code, uint32_t detail);
typedef HRESULT(__cdecl* InitializeFn)(const GUID*, uint32_t, const uint32_t*, uint16_t);
typedef HRESULT(__cdecl* SetProgressFn)(ProgressCallback);
typedef HRESULT(__cdecl* ParseFn)(const wchar_t*, const wchar_t*, GUID*, wchar_t*, uint32_t*);
typedef HRESULT(__cdecl* UpgradeFn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
typedef HRESULT(__cdecl* UninitializeFn)();

constexpr int kExitUsage = 2;
constexpr uint32_t kUserNameCapacity = 1024;

const char kUsage[] =
    "usage:\n"
    "  cvupgrade parse   --product {GUID} --old DIR --old-profile NAME [--language N] [--components N,N,...]\n"
    "  cvupgrade upgrade --product {GUID} --old DIR --old-profile NAME --new DIR --new-profile NAME\n"
    "                    [--language N] [--components N,N,...]\n"
    "  cvupgrade --help\n"
    "\n"
    "parse   prints the new connector that stands for the old configuration's main connector\n"
    "        (\"connector: {...}\") and the user name stored for it (\"user: ...\").\n"
    "upgrade converts the old configuration {old}\\{old-profile}.CFG into a new one at\n"
    "        {new}\\{new-profile}.CFG.\n"
    "Both report stages (\"stage: 2000 profiles\" ...) and the sync engine's progress\n"
    "(\"progress: N\") as they come, and end with \"result: 0x........ meaning\".\n"
    "--language defaults to 1033, --components to 0. Exit status 0 only on success.\n";

void PrintUtf8(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr,
                              nullptr);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

const char* StageName(uint32_t code)
{
    switch (code) {
    case 2000: return "profiles";
    case 2001: return "connector settings";
    case 2002: return "sync pairs and folders";
    case 2003: return "field maps";
    case 2004: return "filters";
    case 2005: return "history";
    default: return nullptr;
    }
}

void __cdecl OnProgress(uint32_t code, uint32_t /*detail*/)
{
    const char* stage = StageName(code);
    if (stage != nullptr) {
        std::printf("stage: %u %s\n", code, stage);
    } else {
        std::printf("progress: %u\n", code);
    }
    std::fflush(stdout);
}

int PrintResult(HRESULT hr)
{
    std::printf("result: 0x%08lX %s\n", static_cast<unsigned long>(hr), cu::DescribeResult(hr));
    std::fflush(stdout);
    return hr >= 0 ? 0 : 1;
}

int UsageError(const char* message)
{
    std::fprintf(stderr, "cvupgrade: %s\n\n%s", message, kUsage);
    return kExitUsage;
}

bool ParseComponents(const std::wstring& text, std::vector<uint32_t>& out)
{
    out.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        if (comma == std::wstring::npos) comma = text.size();
        const std::wstring item = text.substr(start, comma - start);
        wchar_t* end = nullptr;
        const unsigned long value = std::wcstoul(item.c_str(), &end, 10);
        if (item.empty() || end == nullptr || *end != L'\0') {
            return false;
        }
        out.push_back(static_cast<uint32_t>(value));
        start = comma + 1;
    }
    return !out.empty();
}

struct Library {
    HMODULE module = nullptr;
    ~Library()
    {
        if (module != nullptr) ::FreeLibrary(module);
    }
    template <typename T>
    T Get(const char* name) const
    {
        return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

std::wstring OwnDirectory()
{
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L"\\/"));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2 || std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : 0;
    }
    const std::wstring command = argv[1];
    if (command != L"parse" && command != L"upgrade") {
        return UsageError("unknown command");
    }
    std::map<std::wstring, std::wstring> options;
    for (int i = 2; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (name == L"--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (name.rfind(L"--", 0) != 0 || i + 1 >= argc) {
            return UsageError("options take the form --name value");
        }
        options[name.substr(2)] = argv[++i];
    }
    for (const auto& option : options) {
        static const wchar_t* const kKnown[] = {L"product", L"old", L"old-profile", L"new", L"new-profile",
                                                L"language", L"components"};
        bool known = false;
        for (const wchar_t* k : kKnown) known = known || option.first == k;
        if (!known) return UsageError("unknown option");
    }
    const bool upgrade = command == L"upgrade";
    for (const wchar_t* required : {L"product", L"old", L"old-profile"}) {
        if (options.count(required) == 0) return UsageError("--product, --old and --old-profile are required");
    }
    if (upgrade && (options.count(L"new") == 0 || options.count(L"new-profile") == 0)) {
        return UsageError("upgrade needs --new and --new-profile");
    }
    GUID product{};
    if (FAILED(::CLSIDFromString(const_cast<wchar_t*>(options[L"product"].c_str()), &product))) {
        return UsageError("--product takes a braced GUID");
    }
    uint16_t language = 1033;
    if (options.count(L"language") != 0) {
        wchar_t* end = nullptr;
        const unsigned long value = std::wcstoul(options[L"language"].c_str(), &end, 10);
        if (end == nullptr || *end != L'\0' || value == 0 || value > 0xFFFF) {
            return UsageError("--language takes a Windows language identifier");
        }
        language = static_cast<uint16_t>(value);
    }
    std::vector<uint32_t> components = {0};
    if (options.count(L"components") != 0 && !ParseComponents(options[L"components"], components)) {
        return UsageError("--components takes numbers separated by commas");
    }

    Library dll;
    const std::wstring dllPath = OwnDirectory() + L"\\configurationupgrade.dll";
    dll.module = ::LoadLibraryW(dllPath.c_str());
    if (dll.module == nullptr) {
        std::fprintf(stderr, "cvupgrade: configurationupgrade.dll cannot be loaded from its directory\n");
        return PrintResult(static_cast<HRESULT>(0x80070000UL | (::GetLastError() & 0xFFFFUL)));
    }
    auto initialize = dll.Get<InitializeFn>("UpgradeInitialize");
    auto setProgress = dll.Get<SetProgressFn>("SetUpgradeProgress");
    auto parse = dll.Get<ParseFn>("ParseOldConfiguration");
    auto run = dll.Get<UpgradeFn>("UpgradeConfiguration");
    auto uninitialize = dll.Get<UninitializeFn>("UpgradeUninitialize");
    if (!initialize || !setProgress || !parse || !run || !uninitialize) {
        std::fprintf(stderr, "cvupgrade: configurationupgrade.dll lacks an export\n");
        return PrintResult(cu::CU_E_FAIL);
    }

    HRESULT hr = initialize(&product, static_cast<uint32_t>(components.size()), components.data(), language);
    if (SUCCEEDED(hr)) {
        setProgress(&OnProgress);
        if (upgrade) {
            const auto before = cu::ListEarlierConfigurations(options[L"new"], options[L"new-profile"]);
            hr = run(options[L"old"].c_str(), options[L"old-profile"].c_str(), options[L"new"].c_str(),
                     options[L"new-profile"].c_str());
            for (const std::wstring& aside : cu::ListEarlierConfigurations(options[L"new"], options[L"new-profile"])) {
                if (before.count(aside) == 0) PrintUtf8(L"set aside: " + aside + L"\n");
            }
        } else {
            GUID connector{};
            std::vector<wchar_t> user(kUserNameCapacity, L'\0');
            uint32_t length = kUserNameCapacity;
            hr = parse(options[L"old"].c_str(), options[L"old-profile"].c_str(), &connector, user.data(), &length);
            if (hr == cu::CU_E_BUFFER_TOO_SMALL) {
                user.assign(length, L'\0');
                hr = parse(options[L"old"].c_str(), options[L"old-profile"].c_str(), &connector, user.data(),
                           &length);
            }
            if (SUCCEEDED(hr)) {
                wchar_t text[40] = {};
                ::StringFromGUID2(connector, text, 40);
                PrintUtf8(std::wstring(L"connector: ") + text + L"\n");
                if (user[0] != L'\0') {
                    PrintUtf8(std::wstring(L"user: ") + user.data() + L"\n");
                }
            }
        }
    }
    uninitialize();
    return PrintResult(hr);
}
