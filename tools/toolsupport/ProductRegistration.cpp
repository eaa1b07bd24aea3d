#include "tools/toolsupport/ProductRegistration.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>

#include <vector>

namespace cu {
namespace tools {

std::string GuidText(const GUID& id)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(id, text, 40);
    return WideToUtf8(text);
}

bool RegisteredProductPath(const GUID& product, std::wstring& path)
{
    const std::wstring key = L"CLSID\\" + Utf8ToWide(GuidText(product));
    UniqueRegKey handle;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(handle.get(), L"ProductPath", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(wchar_t)) {
        return false;
    }
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(handle.get(), L"ProductPath", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &size) != ERROR_SUCCESS) {
        return false;
    }
    path = value.data();
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return !path.empty();
}

} // namespace tools
} // namespace cu
