/*
 * Looks up an installation's product directory under its class id in the registry and leaves it in
 * the caller's buffer, terminated.
 */
#include "configurationupgrade/support/ProductPath.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>

#include <string>

namespace cu {

namespace {
constexpr char kUnit[] = "ProductPath";
} // namespace

HRESULT GetProductPath(const GUID* productId, wchar_t* buffer, uint32_t capacity)
{
    if (productId == nullptr || buffer == nullptr || capacity == 0) {
        return CU_E_PRODUCT_NOT_REGISTERED;
    }
    // The text form of a GUID has 38 characters with its braces, 39 with the NUL.
    wchar_t guidText[40] = {};
    if (::StringFromGUID2(*productId, guidText, 40) == 0) {
        return CU_E_PRODUCT_NOT_REGISTERED;
    }
    std::wstring keyName = L"CLSID\\";
    keyName += guidText;
    // The cause names the key, so that the log says which product is missing.
    const auto notRegistered = [&keyName]() {
        const std::string line = "product not registered: HKCR\\" + WideToUtf8(keyName) + " has no ProductPath.";
        return TkSSLog_Error_S(kUnit, __LINE__, line.c_str(), CU_E_PRODUCT_NOT_REGISTERED);
    };
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return notRegistered();
    }
    DWORD type = 0;
    DWORD bytes = capacity * sizeof(wchar_t);
    // The buffer holds an empty string on each failure from here on, so no partly read value is
    // left for the caller.
    buffer[0] = L'\0';
    LONG status = ::RegQueryValueExW(key.get(), L"ProductPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    // A REG_EXPAND_SZ value is handed on as stored, with its variables not expanded.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buffer[0] = L'\0';
        return notRegistered();
    }
    // The stored text need not carry its terminator: terminate within capacity.
    const size_t characters = bytes / sizeof(wchar_t);
    // With capacity 4, a value of 6 bytes is 3 characters and the NUL goes to index 3; one of 8
    // bytes fills the buffer, and the NUL replaces its last character.
    buffer[characters < capacity ? characters : capacity - 1] = L'\0';
    return CU_S_OK;
}

} // namespace cu
