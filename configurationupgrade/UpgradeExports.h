// The five exported functions (C calling convention, UTF-16 strings).
#pragma once

#include "configurationupgrade/UpgradeContext.h"

#include <windows.h>

#include <cstdint>

extern "C" {

// Copies the product and the component identifiers, so the caller may free both after the call; a
// later call replaces them.
HRESULT __cdecl UpgradeInitialize(const GUID* productId, uint32_t componentCount, const uint32_t* componentIds,
                                  uint16_t languageId);
// Null turns reporting off. The pointer is kept, so the callback must stay valid until it is
// replaced or UpgradeUninitialize runs.
HRESULT __cdecl SetUpgradeProgress(cu::UpgradeProgressCallback* callback);
HRESULT __cdecl ParseOldConfiguration(const wchar_t* oldDirectory, const wchar_t* oldProfile, GUID* connectorId,
                                      wchar_t* userName, uint32_t* userNameLength);
HRESULT __cdecl UpgradeConfiguration(const wchar_t* oldDirectory, const wchar_t* oldProfile,
                                     const wchar_t* newDirectory, const wchar_t* newProfile);
HRESULT __cdecl UpgradeUninitialize();

} // extern "C"
