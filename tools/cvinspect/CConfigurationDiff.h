// Compares the inspection documents of an old configuration and of the new
// configuration that an upgrade made of it, the way the upgrade pairs them:
// each new profile with the first old profile of the same data type (in the
// old configuration of the same connector), the two connectors of every
// profile pair with their settings storages, the profile's filter, field map
// and history. Every compared item is carried over (same value), changed,
// dropped (only in the old configuration) or added (only in the new one).
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <string>

namespace cu {
namespace inspect {

class CConfigurationDiff {
public:
    CConfigurationDiff(const CInspectValue& oldDocument, const CInspectValue& newDocument);
    CConfigurationDiff(const CConfigurationDiff&) = delete;
    CConfigurationDiff& operator=(const CConfigurationDiff&) = delete;

    // The diff document (shape in README.md). includeCarried false (--brief):
    // items carried over are counted in the summary but not listed.
    CInspectValue Build(bool includeCarried = true);

private:
    const CInspectValue& old_;
    const CInspectValue& new_;
};

} // namespace inspect
} // namespace cu
