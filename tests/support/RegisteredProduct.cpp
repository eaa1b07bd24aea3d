/*
 * Registers a temporary directory as a product under a new identifier and takes the key away
 * again. The destructor body runs before the members go, so the key is removed before the
 * directory it names.
 */
#include "tests/support/RegisteredProduct.h"

#include "configurationupgrade/support/UniqueHandle.h"

#include <objbase.h>

namespace cutest {

std::wstring GuidToText(const GUID& id)
{
    // The braced text takes 38 characters and a terminator.
    wchar_t text[40] = {};
    ::StringFromGUID2(id, text, 40);
    return text;
}

RegisteredProduct::RegisteredProduct()
{
    ::CoCreateGuid(&id_);
    keyName_ = L"CLSID\\" + GuidToText(id_);
    cu::UniqueRegKey key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                          nullptr) == ERROR_SUCCESS) {
        // REG_SZ data is sized in bytes and includes the terminating zero.
        const std::wstring& path = directory_.path();
        ::RegSetValueExW(key.get(), L"ProductPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
}

RegisteredProduct::~RegisteredProduct() { Unregister(); }

void RegisteredProduct::Unregister()
{
    if (!keyName_.empty()) {
        ::RegDeleteKeyW(HKEY_CLASSES_ROOT, keyName_.c_str());
        // The cleared name makes a second call, such as the destructor's, do nothing.
        keyName_.clear();
    }
}

bool RegisteredProduct::Install(const std::wstring& builtName, const std::wstring& targetName) const
{
    const std::wstring source = BuiltBinary(builtName);
    const std::wstring target = directory_.path() + L"\\" + targetName;
    return ::CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
}

} // namespace cutest
