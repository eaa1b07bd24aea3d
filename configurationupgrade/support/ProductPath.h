// The product directory of an installation, from the registry.
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

// The product directory: value "ProductPath" of HKEY_CLASSES_ROOT\CLSID\{product}.
// CU_E_PRODUCT_NOT_REGISTERED when the key or the value cannot be read.
[[nodiscard]] HRESULT GetProductPath(const GUID* productId, wchar_t* buffer, uint32_t capacity);

} // namespace cu
