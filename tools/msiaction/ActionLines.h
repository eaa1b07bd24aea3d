// Texts that the custom actions write into the installer's log.
#pragma once

#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "tools/cvupgrade/UpgradeOutcome.h"

#include <windows.h>

#include <string>

namespace cu {
namespace msiaction {

// "result: 0x80043B21 the old configuration is missing or unusable", as
// cvupgrade prints it.
inline std::string ResultLine(HRESULT hr) { return "result: " + tools::ResultCodeText(hr) + " " + DescribeResult(hr); }

// directory\name, with one separator whether directory ends in one or not.
inline std::wstring JoinPath(const std::wstring& directory, const std::wstring& name)
{
    return ConfigurationLocation::JoinPath(directory, name);
}

} // namespace msiaction
} // namespace cu
