// Builds the inspection document of one configuration location: the
// configuration directory {directory}\{profile}.CFG (tables.itb, cvsync.psf,
// FILTERS.CV, Settings.cfg, AppConfig.ini, the connectors' settings storages)
// and the profile directory {directory}\{profile} (cvlink.ini, cvlink.upg,
// history files).
//
// Every file is copied into a private workspace first and read there; the
// location itself is only listed and copied from, never opened by a reader.
// A file that cannot be copied or read is reported (its section's status and
// the document's "problems") and the inspection goes on with the rest.
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <windows.h>

#include <string>

namespace cu {
namespace inspect {

class CConfigurationInspector {
public:
    CConfigurationInspector(const std::wstring& directory, const std::wstring& profile);
    CConfigurationInspector(const CConfigurationInspector&) = delete;
    CConfigurationInspector& operator=(const CConfigurationInspector&) = delete;

    // Inspects the location into *document. 0, or the platform's error when
    // no workspace could be made (nothing was read then).
    DWORD Inspect(CInspectValue& document);

    // The location's directories, made absolute.
    const std::wstring& ConfigurationDirectory() const { return configurationDirectory_; }
    const std::wstring& ProfileDirectory() const { return profileDirectory_; }

private:
    std::wstring directory_;
    std::wstring profile_;
    std::wstring configurationDirectory_;
    std::wstring profileDirectory_;
};

// Whether a document lists problems (files or parts that could not be read).
bool HasProblems(const CInspectValue& document);

} // namespace inspect
} // namespace cu
