#include "tools/cvupgrade/CTraceOptionsForRun.h"

#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

namespace cu {
namespace tools {

namespace {

bool ReadWhole(const std::wstring& path, std::vector<char>& bytes)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > (1 << 24)) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() || (::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

void WriteWhole(const std::wstring& path, const std::vector<char>& bytes)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    DWORD written = 0;
    if (file && !bytes.empty()) {
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

} // namespace

CTraceOptionsForRun::CTraceOptionsForRun(const std::wstring& optionsFile) : file_(optionsFile) {}

bool CTraceOptionsForRun::Enable()
{
    existed_ = ::GetFileAttributesW(file_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (existed_ && !ReadWhole(file_, before_)) {
        return false;
    }
    enabled_ = true;
    const std::string file = WideToUtf8(file_);
    return WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740", file.c_str()) &&
           WriteIniStringUtf8("General", "TraceLog", "1", file.c_str());
}

CTraceOptionsForRun::~CTraceOptionsForRun()
{
    if (!enabled_) return;
    if (existed_) {
        WriteWhole(file_, before_);
    } else {
        ::DeleteFileW(file_.c_str());
    }
}

std::wstring LogFilePath(const std::wstring& productDirectory, const std::wstring& hostDirectory)
{
    if (!productDirectory.empty()) {
        typedef const char*(WINAPI * GetLogFilePathFn)();
        UniqueModule logger(::LoadLibraryExW((productDirectory + L"\\TkSSlog.dll").c_str(), nullptr,
                                             LOAD_WITH_ALTERED_SEARCH_PATH));
        if (logger) {
            const auto get = reinterpret_cast<GetLogFilePathFn>(
                reinterpret_cast<void*>(::GetProcAddress(logger.get(), "TkSSLog_GetLogFilePath")));
            const char* path = get != nullptr ? get() : nullptr;
            if (path != nullptr && *path != '\0') return Utf8ToWide(path);
        }
    }
    return hostDirectory + L"\\TkTrace.log";
}

} // namespace tools
} // namespace cu
