/*
 * Ties a registered product directory to a layout and writes the one into the other, keeping any
 * failure as text.
 */
#include "tests/support/ProductInstallation.h"

#include "tests/support/TestFiles.h"

namespace cutest {

ProductInstallation::ProductInstallation() : ProductInstallation([](ProductLayout&) {}) {}

// registration_ must stay declared before layout_, whose initializer needs its id.
ProductInstallation::ProductInstallation(const std::function<void(ProductLayout&)>& shape)
    : layout_(StandardProductLayout(registration_.id()))
{
    Rewrite(shape);
}

bool ProductInstallation::Rewrite(const std::function<void(ProductLayout&)>& shape)
{
    // Changes add up, because shape gets the layout left by earlier calls.
    shape(layout_);
    error_ = registration_.directory().empty() ? "no product directory"
                                               : layout_.WriteTo(registration_.directory(), ExecutableDirectory());
    return ok();
}

} // namespace cutest
