// The process-wide upgrade context that the exported functions fill; the
// manager hands its values (product, language, progress callback) down to the
// stages that need them.
#pragma once

#include "configurationupgrade/support/ProgressReport.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace cu {

constexpr uint32_t kMaxComponentIds = 256;
constexpr uint16_t kDefaultLanguageId = 1033;

struct UpgradeContext {
    GUID productId;
    uint32_t componentCount;
    uint32_t componentIds[kMaxComponentIds];
    uint16_t languageId;
    std::wstring workingDirectory;
    std::wstring workingName;
    UpgradeProgressCallback* progressCallback;

    UpgradeContext() { Reset(); }

    // Reset state: all zero, language 1033, no strings, no callback.
    void Reset()
    {
        productId = GUID{};
        componentCount = 0;
        for (uint32_t& id : componentIds) {
            id = 0;
        }
        languageId = kDefaultLanguageId;
        workingDirectory.clear();
        workingName.clear();
        progressCallback = nullptr;
    }
};

// The one context of the process (constructed in its reset state at load).
UpgradeContext& GetUpgradeContext();

} // namespace cu
