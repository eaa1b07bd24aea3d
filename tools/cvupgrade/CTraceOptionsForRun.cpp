/*
 * Switches tracing on for the lifetime of an object and finds out where the log goes. Enable keeps
 * the options file's bytes in memory before it writes three settings, and the destructor writes
 * those bytes back or deletes a file that was not there before. FindLogFiles is independent of
 * that object: it starts from the built-in paths and replaces them with what the logger library
 * reports.
 */
#include "tools/cvupgrade/CTraceOptionsForRun.h"

#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

namespace cu {
namespace tools {

namespace {

// Succeeds only with the complete content, since a partial copy would later be written back as the
// whole file. Files above 16,777,216 bytes (1 << 24) are refused; an empty file succeeds without a
// read.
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

// CREATE_ALWAYS truncates the file first, so empty bytes restore an empty file.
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
    // Without a copy to restore from, nothing is written, and enabled_ stays false so that the
    // destructor leaves the file alone.
    if (existed_ && !ReadWhole(file_, before_)) {
        return false;
    }
    // Set before the writes: if the second or third one fails, the destructor still undoes the
    // earlier ones.
    enabled_ = true;
    const std::string file = WideToUtf8(file_);
    const std::string verbosity = std::to_string(kLogVerbosityThreshold);
    const std::string detail = std::to_string(kTraceDetailFormatted);
    return WriteIniStringUtf8(kLogOptionsSectionWriter, kOptionVerbosity, verbosity.c_str(), file.c_str()) &&
           WriteIniStringUtf8(kLogOptionsSectionGeneral, kOptionTraceLog, "1", file.c_str()) &&
           WriteIniStringUtf8(kLogOptionsSectionGeneral, kOptionTraceDetail, detail.c_str(), file.c_str());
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

LogFiles FindLogFiles(HMODULE upgradeLibrary, const std::wstring& hostDirectory)
{
    LogFiles files{hostDirectory + L"\\" + Utf8ToWide(kDefaultLogFileName),
                   hostDirectory + L"\\" + Utf8ToWide(kLogOptionsFileName)};
    std::wstring libraryPath;
    if (!CLogerPFNContainer::FindLoggerLibrary(upgradeLibrary, libraryPath)) return files;
    typedef const char*(WINAPI * PathFn)();
    // The altered search path makes Windows look for the logger's own dependencies in the logger's
    // directory instead of the host's.
    UniqueModule logger(::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!logger) return files;
    // A missing export or a null result becomes an empty string, which keeps the default for that
    // path alone. The text is converted at once, while the logger is still loaded.
    const auto path = [&logger](const char* name) {
        const auto get = reinterpret_cast<PathFn>(reinterpret_cast<void*>(::GetProcAddress(logger.get(), name)));
        const char* text = get != nullptr ? get() : nullptr;
        return text != nullptr ? Utf8ToWide(text) : std::wstring();
    };
    const std::wstring log = path("TkSSLog_GetLogFilePath");
    const std::wstring options = path("TkSSLog_GetConfigFile");
    if (!log.empty()) files.log = log;
    if (!options.empty()) files.options = options;
    return files;
}

} // namespace tools
} // namespace cu
