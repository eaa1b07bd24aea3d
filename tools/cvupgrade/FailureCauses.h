// Why an operation of configurationupgrade.dll failed, found out by the host
// after the call from what the result code stands for: which argument the
// library's location checks refused and why (the same checks, from
// support/ConfigurationLocation), which part of the old configuration made it
// unusable, whether the product is registered and installed and what is wrong
// with its upgrade description, which connector stands for the old main
// connector, which path of the new location could not be written, the
// platform's text of a Windows error.
#pragma once

#include "tools/cvupgrade/ProductDescription.h"
#include "tools/toolsupport/ProductRegistration.h"

#include <windows.h>

#include <string>

namespace cu {
namespace tools {

struct UpgradeRequest {
    bool upgrade = false; // UpgradeConfiguration, else ParseOldConfiguration
    GUID product{};
    std::wstring oldDirectory;
    std::wstring oldProfile;
    std::wstring newDirectory;
    std::wstring newProfile;
};

// The export whose result failed.
enum class FailedCall { Initialize, Operation };

// A text naming the argument or file and the cause; empty when the result
// code has no finer explanation.
std::string ExplainFailure(HRESULT hr, const UpgradeRequest& request, FailedCall call);

// The warning of an upgrade whose old main connector no connector of the new
// version replaces (the library then keeps the new configuration's own main
// connector and goes on); empty when one does or it cannot be told.
std::string UnknownMainConnectorWarning(const UpgradeRequest& request);

} // namespace tools
} // namespace cu
