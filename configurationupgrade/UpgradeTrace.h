// The log's lines about the course of an upgrade: one at its start (the old
// and new configuration directories, the product, the language and the
// components) and one at its end (the result code in hexadecimal and its
// meaning), so that a log of a failed upgrade says what was asked and how it
// ended. Written whenever tracing is on ("General" "TraceLog").
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"

namespace cu {

void TraceUpgradeStart(const UpgradeContext& context, const wchar_t* oldDirectory, const wchar_t* oldProfile,
                       const wchar_t* newDirectory, const wchar_t* newProfile);

// Writes the end line and answers hr unchanged.
HRESULT TraceUpgradeEnd(HRESULT hr);

} // namespace cu
