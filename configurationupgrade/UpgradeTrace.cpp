#include "configurationupgrade/UpgradeTrace.h"

#include "configurationupgrade/ResultText.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

#include <string>

namespace cu {

namespace {

// The configuration directory as the location names it (one separator after
// a directory given with its closing separator).
std::string ConfigurationDirectory(const wchar_t* directory, const wchar_t* profile)
{
    return WideToUtf8(ConfigurationLocation(directory, profile).ConfigurationDirectory());
}

} // namespace

void TraceUpgradeStart(const UpgradeContext& context, const wchar_t* oldDirectory, const wchar_t* oldProfile,
                       const wchar_t* newDirectory, const wchar_t* newProfile)
{
    // Spares the string building below when tracing is off.
    if (!IsTraceEnabled()) {
        return;
    }
    // A GUID in braces takes 38 characters and a NUL, so 40 are enough.
    wchar_t product[40] = {};
    ::StringFromGUID2(context.productId, product, 40);
    std::string components;
    for (uint32_t i = 0; i < context.componentCount && i < kMaxComponentIds; ++i) {
        // Identifiers 3 and 7 give "3,7".
        components += (i == 0 ? "" : ",") + std::to_string(context.componentIds[i]);
    }
    LogCourseTracef("UpgradeConfiguration start: old %s, new %s, product %s, language %u, components %s",
                    ConfigurationDirectory(oldDirectory, oldProfile).c_str(),
                    ConfigurationDirectory(newDirectory, newProfile).c_str(), WideToUtf8(product).c_str(),
                    static_cast<unsigned>(context.languageId), components.c_str());
}

HRESULT TraceUpgradeEnd(HRESULT hr)
{
    // The unsigned cast matches %08lX, so a failure prints as, for example, 0x80043B1D.
    LogCourseTracef("UpgradeConfiguration end: result 0x%08lX %s", static_cast<unsigned long>(hr),
                    DescribeResult(hr));
    return hr;
}

} // namespace cu
