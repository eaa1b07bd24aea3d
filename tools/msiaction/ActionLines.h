// Texts that the custom actions write into the installer's log.
#pragma once

#include "configurationupgrade/ResultText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace cu {
namespace msiaction {

// "0x80043B21"
inline std::string HexCode(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return code;
}

// "result: 0x80043B21 the old configuration is missing or unusable", as
// cvupgrade prints it.
inline std::string ResultLine(HRESULT hr) { return "result: " + HexCode(hr) + " " + DescribeResult(hr); }

// directory\name, with one separator whether directory ends in one or not.
inline std::wstring JoinPath(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || directory.back() == L'\\' || directory.back() == L'/') {
        return directory + name;
    }
    return directory + L"\\" + name;
}

} // namespace msiaction
} // namespace cu
