// A product's registration as the library finds it: the value "ProductPath"
// of HKEY_CLASSES_ROOT\CLSID\{product} names the product directory.
#pragma once

#include <windows.h>

#include <string>

namespace cu {
namespace tools {

// The product directory registered for product (without a closing
// separator); false when there is none.
bool RegisteredProductPath(const GUID& product, std::wstring& path);

// The braced, upper-case text of an identifier.
std::string GuidText(const GUID& id);

} // namespace tools
} // namespace cu
