#include "tests/support_layer/SupportLayerFixture.h"

#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cctype>
#include <vector>

namespace cutest {

namespace {

// In shape, A stands for a letter, 9 for a digit, _ for a digit or a space, and other characters
// for themselves, so _9 accepts both " 5" and "15". Text that ends before the shape does is no
// match.
bool Matches(const std::string& text, size_t at, const char* shape)
{
    for (size_t i = 0; shape[i] != '\0'; ++i) {
        if (at + i >= text.size()) {
            return false;
        }
        // The ctype functions need a value in the unsigned char range; as plain char, bytes above
        // 0x7F could be negative.
        const unsigned char c = static_cast<unsigned char>(text[at + i]);
        switch (shape[i]) {
        case 'A':
            if (!std::isalpha(c)) {
                return false;
            }
            break;
        case '9':
            if (!std::isdigit(c)) {
                return false;
            }
            break;
        case '_':
            if (!std::isdigit(c) && c != ' ') {
                return false;
            }
            break;
        default:
            if (c != static_cast<unsigned char>(shape[i])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Masks at line starts only, so a time further along in a line is kept.
std::string MaskLogTimes(const std::string& log)
{
    static const char kCalendarTime[] = "AAA AAA _9 99:99:99 9999";
    static const char kStamp[] = "99:99:99.999";
    std::string masked;
    size_t position = 0;
    while (position < log.size()) {
        if (Matches(log, position, kCalendarTime)) {
            masked += "<time>";
            position += sizeof(kCalendarTime) - 1;
        } else if (Matches(log, position, kStamp)) {
            masked += "<stamp>";
            position += sizeof(kStamp) - 1;
        }
        // Searching from behind the masked part copies the rest of the line with its newline; a
        // last line without one runs to the end of the log.
        const size_t end = log.find('\n', position);
        const size_t next = end == std::string::npos ? log.size() : end + 1;
        masked.append(log, position, next - position);
        position = next;
    }
    return masked;
}

void LogTest::SetUp()
{
    cu::testhooks::ResetLogWriterState();
    cu::testhooks::ResetHeapLoggingSwitch();
    cu::GetLoggerContainer().Unbind();
    logPath_ = directory_ / L"TkTrace.log";
    logPathUtf8_ = cu::WideToUtf8(logPath_);
    optionsPath_ = directory_ / L"cvoptcfg.cfg";
    optionsPathUtf8_ = cu::WideToUtf8(optionsPath_);
    cu::TkSSLog_SetLogFilePath(logPathUtf8_.c_str());
}

void LogTest::TearDown()
{
    cu::GetLoggerContainer().Unbind();
    cu::testhooks::ResetLogWriterState();
    cu::testhooks::ResetHeapLoggingSwitch();
    cu::SwitchLogOnForProcess();
}

void LogTest::SetOption(const char* section, const char* key, const char* value)
{
    ASSERT_TRUE(cu::WriteIniStringUtf8(section, key, value, optionsPathUtf8_.c_str()));
}

// A literal 0 would be ambiguous between the two overloads; write 0L.
void LogTest::SetOption(const char* section, const char* key, long value)
{
    SetOption(section, key, std::to_string(value).c_str());
}

void LogTest::SwitchWriterOn(bool traces)
{
    SetOption("cvwin", "TranslatorLogVerbosity", 740);
    if (traces) {
        // The named mutex traces at the highest detail.
        SetOption("General", "TraceDetail", cu::kTraceDetailMutex);
    }
}

std::string LogTest::LogText() const
{
    const std::vector<uint8_t> bytes = ReadFileBytes(logPath_);
    return std::string(bytes.begin(), bytes.end());
}

ProductRegistration::ProductRegistration(const std::wstring& guid, const std::wstring& productPath)
    : keyName_(L"CLSID\\" + guid)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    // The size is in bytes and counts the terminator: ten characters give 22.
    ok_ = ::RegSetValueExW(key, L"ProductPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(productPath.c_str()),
                           static_cast<DWORD>((productPath.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(key);
}

ProductRegistration::~ProductRegistration() { ::RegDeleteKeyW(HKEY_CLASSES_ROOT, keyName_.c_str()); }

} // namespace cutest
