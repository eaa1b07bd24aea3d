/*
 * Wraps the wide INI services for callers that hold UTF-8 text. Arguments pass through
 * WideArgument, or straight through Utf8ToWide for GUIDs, and values read come back as UTF-8 or as
 * a parsed GUID. The string form of ReadIniStringUtf8 sizes a buffer and relies on the buffer form
 * for the reading.
 */
#include "configurationupgrade/support/IniFile.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>

#include <cstring>
#include <vector>

namespace cu {

namespace {

constexpr DWORD kGuidTextCapacity = 260;

// A UTF-8 argument as UTF-16, keeping null as null.
class WideArgument {
public:
    // Null and empty must stay apart: to the INI services a null key means "list the keys", while
    // an empty one is just a name. The object owns the converted text, so it has to outlive the
    // call that uses get().
    explicit WideArgument(const char* text) : isNull_(text == nullptr), text_(Utf8ToWide(text)) {}
    const wchar_t* get() const { return isNull_ ? nullptr : text_.c_str(); }

private:
    bool isNull_;
    std::wstring text_;
};

} // namespace

DWORD ReadIniStringUtf8(const char* section, const char* key, const char* defaultValue,
                        char* out, DWORD outSize, const char* file)
{
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    out[0] = '\0';
    WideArgument wideSection(section);
    WideArgument wideKey(key);
    WideArgument wideDefault(defaultValue);
    WideArgument wideFile(file);

    std::vector<wchar_t> buffer(static_cast<size_t>(outSize) + 1, L'\0');
    DWORD read = ::GetPrivateProfileStringW(wideSection.get(), wideKey.get(), wideDefault.get(),
                                            buffer.data(), outSize, wideFile.get());
    if (read == 0) {
        return 0;
    }
    // Enumerations hand back NUL-separated lists; convert the whole span read.
    int wideLength = static_cast<int>(read);
    // With an explicit length the conversion keeps embedded NULs and adds no terminator, so needed
    // counts the text bytes alone.
    int needed = ::WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return 0;
    }
    std::vector<char> utf8(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wideLength, utf8.data(), needed, nullptr, nullptr);
    // UTF-8 may need more bytes than there were characters. With outSize 8, "Grüße" is read as 5
    // characters and becomes 7 bytes; all 7 are copied and out[7] gets the terminator. A longer
    // result is cut at outSize, and its last byte then gives way to the terminator.
    size_t copy = utf8.size() < outSize ? utf8.size() : outSize;
    std::memcpy(out, utf8.data(), copy);
    if (copy < outSize) {
        out[copy] = '\0';
    }
    out[outSize - 1] = '\0';
    // For a list of names this is the length of the first one, as strlen stops at its NUL.
    return static_cast<DWORD>(std::strlen(out));
}

std::string ReadIniStringUtf8(const char* section, const char* key, const char* defaultValue,
                              const char* file, DWORD maxChars)
{
    // Each UTF-16 character takes at most three UTF-8 bytes.
    std::vector<char> out(static_cast<size_t>(maxChars) * 3 + 1, '\0');
    // The default of 1024 characters gives 3073 bytes, the last one for the terminator.
    DWORD length = ReadIniStringUtf8(section, key, defaultValue, out.data(),
                                     static_cast<DWORD>(out.size()), file);
    return std::string(out.data(), length);
}

BOOL WriteIniStringUtf8(const char* section, const char* key, const char* value, const char* file)
{
    WideArgument wideFile(file);
    if (wideFile.get() != nullptr) {
        // CREATE_NEW fails when the file exists, so existing contents are never touched. The
        // handle shares nothing, so it lives in this inner block and is gone before the INI
        // service opens the file.
        UniqueFile created(::CreateFileW(wideFile.get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (created) {
            static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
            DWORD written = 0;
            ::WriteFile(created.get(), kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
        }
    }
    WideArgument wideSection(section);
    WideArgument wideKey(key);
    WideArgument wideValue(value);
    return ::WritePrivateProfileStringW(wideSection.get(), wideKey.get(), wideValue.get(), wideFile.get());
}

void ReadGuidFromIni(GUID* out, const char* section, const char* key, const char* iniFile)
{
    if (out == nullptr) {
        return;
    }
    *out = GUID{};
    // A null section or key would make the INI service return a list of names instead of a value.
    if (iniFile == nullptr || section == nullptr || key == nullptr) {
        return;
    }
    const std::wstring wideSection = Utf8ToWide(section);
    const std::wstring wideKey = Utf8ToWide(key);
    const std::wstring wideFile = Utf8ToWide(iniFile);
    wchar_t value[kGuidTextCapacity] = {};
    ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), L"", value, kGuidTextCapacity,
                               wideFile.c_str());
    // CLSIDFromString can also resolve a ProgID through the registry; requiring the brace keeps
    // such text out.
    if (value[0] != L'{') {
        return;
    }
    // Parsed into a local, so that a failed conversion leaves the null GUID in *out.
    CLSID parsed{};
    if (Succeeded(::CLSIDFromString(value, &parsed))) {
        *out = parsed;
    }
}

} // namespace cu
