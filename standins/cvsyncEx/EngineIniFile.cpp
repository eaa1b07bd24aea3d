#include "standins/cvsyncEx/EngineIniFile.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cwctype>

namespace cu {

namespace {

// The INI services' blanks: white space and the end-of-file mark.
bool IsBlank(wchar_t c) { return std::iswspace(c) != 0 || c == 0x1A; }

std::wstring Trimmed(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::wstring Lowered(std::wstring text)
{
    if (!text.empty()) ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// The file's bytes as text, by the encoding its first bytes show.
std::wstring Decoded(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<wchar_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                           (static_cast<uint8_t>(bytes[3 + 2 * i]) << 8));
        }
        return text;
    }
    UINT codePage = CP_ACP;
    size_t start = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        codePage = CP_UTF8;
        start = 3;
    }
    const int length = static_cast<int>(bytes.size() - start);
    if (length == 0) return std::wstring();
    const int needed = ::MultiByteToWideChar(codePage, 0, bytes.data() + start, length, nullptr, 0);
    std::wstring text(needed > 0 ? static_cast<size_t>(needed) : 0, L'\0');
    if (needed > 0) ::MultiByteToWideChar(codePage, 0, bytes.data() + start, length, &text[0], needed);
    return text;
}

} // namespace

bool EngineIniFile::Read(const std::wstring& path)
{
    sections_.clear();
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x10000000) return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), &bytes[done], static_cast<DWORD>(bytes.size() - done), &read, nullptr) ||
            read == 0) {
            return false;
        }
        done += read;
    }

    const std::wstring text = Decoded(bytes);
    Keys* section = nullptr; // keys before the first section belong to none
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        size_t first = start;
        size_t last = end;
        start = end + 1;
        while (first < last && IsBlank(text[first])) ++first;
        while (last > first && IsBlank(text[last - 1])) --last;
        if (first == last) continue;
        if (text[first] == L'[') {
            const size_t close = text.rfind(L']', last - 1);
            if (close != std::wstring::npos && close > first) {
                // A later section of the same name is never looked at.
                const auto added =
                    sections_.emplace(Lowered(Trimmed(text.substr(first + 1, close - first - 1))), Keys());
                section = added.second ? &added.first->second : nullptr;
                continue;
            }
        }
        const size_t equals = text.find(L'=', first);
        if (section == nullptr || equals == std::wstring::npos || equals >= last) continue;
        size_t nameEnd = equals;
        while (nameEnd > first && IsBlank(text[nameEnd - 1])) --nameEnd;
        size_t valueStart = equals + 1;
        while (valueStart < last && IsBlank(text[valueStart])) ++valueStart;
        section->emplace(Lowered(text.substr(first, nameEnd - first)), text.substr(valueStart, last - valueStart));
    }
    return true;
}

std::string EngineIniFile::Value(const std::string& section, const std::string& key) const
{
    const auto found = sections_.find(Lowered(Trimmed(Utf8ToWide(section))));
    if (found == sections_.end()) return std::string();
    const auto value = found->second.find(Lowered(Trimmed(Utf8ToWide(key))));
    if (value == found->second.end()) return std::string();
    std::wstring text = value->second;
    // One pair of enclosing quotes goes, as the INI services' read takes it.
    if (text.size() >= 2 && (text.front() == L'"' || text.front() == L'\'') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return WideToUtf8(text);
}

std::wstring EngineIniFile::Compose(const std::vector<Section>& sections)
{
    std::wstring text;
    for (const Section& section : sections) {
        text += L"[" + Utf8ToWide(section.first) + L"]\r\n";
        for (const auto& key : section.second) {
            text += Utf8ToWide(key.first) + L"=" + Utf8ToWide(key.second) + L"\r\n";
        }
    }
    return text;
}

bool WriteUtf16File(const std::wstring& path, const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * text.size());
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

} // namespace cu
