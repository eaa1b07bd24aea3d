// A stand-in product installed for one test: a fresh product directory laid
// out as ProductLayout.h describes (the standard layout, shaped by the test),
// registered under HKEY_CLASSES_ROOT\CLSID\{product}\ProductPath; directory and
// registration are removed again when the object goes.
//
//     ProductInstallation product;                       // the standard installation
//     ProductInstallation shaped([](ProductLayout& layout) {
//         layout.upgradeDescription.pop_back();           // no sample connector
//     });
//     ASSERT_TRUE(shaped.ok()) << shaped.error();
#pragma once

#include "tests/support/ProductLayout.h"
#include "tests/support/RegisteredProduct.h"

#include <windows.h>

#include <functional>
#include <string>

namespace cutest {

class ProductInstallation {
public:
    ProductInstallation();
    explicit ProductInstallation(const std::function<void(ProductLayout&)>& shape);
    ProductInstallation(const ProductInstallation&) = delete;
    ProductInstallation& operator=(const ProductInstallation&) = delete;

    bool ok() const { return error_.empty(); }
    // What failed while laying out the installation ("" when nothing did).
    const std::string& error() const { return error_; }
    const GUID& id() const { return registration_.id(); }
    const std::wstring& directory() const { return registration_.directory(); }
    const ProductLayout& layout() const { return layout_; }
    // Lays the installation out again after a change of the layout.
    bool Rewrite(const std::function<void(ProductLayout&)>& shape);

private:
    RegisteredProduct registration_;
    ProductLayout layout_;
    std::string error_;
};

} // namespace cutest
