/*
 * Joins the parts as they come, without validating them; a directory ending in a separator gives a
 * doubled one.
 */
#include "configurationupgrade/support/ConfigurationPaths.h"

namespace cu {

std::wstring ConfigurationDirectory(const wchar_t* directory, const wchar_t* profile)
{
    std::wstring path(directory != nullptr ? directory : L"");
    path += L"\\";
    path += profile != nullptr ? profile : L"";
    path += kConfigurationDirectoryExtension;
    return path;
}

} // namespace cu
