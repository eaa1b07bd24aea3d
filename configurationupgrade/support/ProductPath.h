// The product directory of an installation, from the registry.
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

// The product directory: value "ProductPath" of HKEY_CLASSES_ROOT\CLSID\{product}.
// 0x80043C12 when the key or the value cannot be read.
HRESULT GetProductPath(const GUID* productId, wchar_t* buffer, uint32_t capacity);

} // namespace cu
