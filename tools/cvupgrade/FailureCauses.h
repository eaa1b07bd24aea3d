// Why an operation of configurationupgrade.dll failed, found out by the host
// after the call from what the result code stands for: which part of the old
// configuration made it unusable, whether the product is registered and
// installed, the platform's text of a Windows error.
#pragma once

#include <windows.h>

#include <string>

namespace cu {
namespace tools {

struct UpgradeRequest {
    GUID product{};
    std::wstring oldDirectory;
    std::wstring oldProfile;
};

// A text naming the argument or file and the cause; empty when the result
// code has no finer explanation.
std::string ExplainFailure(HRESULT hr, const UpgradeRequest& request);

// The product directory registered under HKCR\CLSID\{product}\ProductPath;
// false when there is none.
bool RegisteredProductPath(const GUID& product, std::wstring& path);

std::string GuidText(const GUID& id);

} // namespace tools
} // namespace cu
