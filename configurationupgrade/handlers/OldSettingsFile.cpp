#include "configurationupgrade/handlers/OldSettingsFile.h"

#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <vector>

namespace cu {

std::wstring OldProfileFilePath(const std::wstring& directory, const std::wstring& relative)
{
    std::wstring path = directory;
    // An empty directory gets no separator, so the result is then just the relative path. "C:\Old"
    // gains one, "C:\Old\" stays as it is.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') {
        path += L'\\';
    }
    return path + relative;
}

bool OldSettingsFileExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           !IsOldEntryLinkChecked(ParentPath(path), path);
}

std::string ReadOldIniString(const std::wstring& path, const char* section, const char* key, DWORD maxChars)
{
    // The old configuration is not read through a link.
    if (IsOldEntryLinkChecked(ParentPath(path), path)) {
        return std::string();
    }
    // The wide services read the 8-bit file in the ANSI code page; converting
    // back gives the bytes that the file holds.
    std::wstring wideSection, wideKey;
    if (!CodePageToWide(section, CP_THREAD_ACP, wideSection) || !CodePageToWide(key, CP_THREAD_ACP, wideKey)) {
        return std::string();
    }
    std::vector<wchar_t> buffer(maxChars + 1, L'\0');
    const DWORD length = ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), L"", buffer.data(),
                                                    maxChars + 1, path.c_str());
    std::string value;
    if (!WideToCodePage(std::wstring(buffer.data(), length), CP_THREAD_ACP, value)) {
        value.clear();
    }
    return value;
}

} // namespace cu
