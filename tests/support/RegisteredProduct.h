// A product registered for the test: a temporary product directory named under
// HKEY_CLASSES_ROOT\CLSID\{product}\ProductPath, removed again (directory and
// registry key) when the object goes.
#pragma once

#include "tests/support/TestFiles.h"

#include <windows.h>

#include <string>

namespace cutest {

class RegisteredProduct {
public:
    // A fresh product identifier and directory.
    RegisteredProduct();
    ~RegisteredProduct();
    RegisteredProduct(const RegisteredProduct&) = delete;
    RegisteredProduct& operator=(const RegisteredProduct&) = delete;

    const GUID& id() const { return id_; }
    const std::wstring& directory() const { return directory_.path(); }
    // Copies a binary of the build (build/bin/<name>) into the product directory as targetName.
    bool Install(const std::wstring& builtName, const std::wstring& targetName) const;
    // The registration alone, removed early (the directory stays).
    void Unregister();

private:
    GUID id_{};
    TempDirectory directory_;
    std::wstring keyName_;
};

std::wstring GuidToText(const GUID& id);

} // namespace cutest
