/*
 * Turns identifiers into text and joins path parts for the storage layout, reporting failure by an
 * empty text or false.
 */
#include "configurationupgrade/storage/StoragePaths.h"

#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

namespace cu {

std::string IdentifierText(const GUID& id)
{
    wchar_t text[64] = {};
    // The result counts the terminator, so registry form needs 39 of the 64 characters.
    if (::StringFromGUID2(id, text, 64) <= 0) {
        return std::string();
    }
    return WideToUtf8(text);
}

std::string IdentifierHexDigits(const std::string& identifierText)
{
    std::string digits;
    for (char c : identifierText) {
        const bool alphaNumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alphaNumeric) {
            digits.push_back(c);
            if (digits.size() == 32) {
                break;
            }
        }
    }
    return digits;
}

bool MakeStoragePath(const std::string& directory, const std::string& name, const std::string& extension,
                     std::string& out)
{
    std::string path = directory;
    // A bare drive gets no backslash: "C:" and "a" give "C:a".
    if (!path.empty() && !IsPathSeparator(path.back()) && path.back() != ':') {
        path.push_back('\\');
    }
    path += name;
    if (!extension.empty()) {
        if (extension.front() != '.') {
            path.push_back('.');
        }
        path += extension;
    }
    // Measured in UTF-16 because UTF-8 may take more bytes per character; 259 passes, 260 fails.
    if (Utf8ToWide(path).size() > kMaxStoragePathChars) {
        return false;
    }
    out.swap(path);
    return true;
}

} // namespace cu
