// The installer tests run only where there is something to test: the sample
// packages (built by the CTest test installer_packages with wixl and
// msibuild) and the system's msiexec.exe. Without either they report
// themselves skipped (exit status 77), never passed.
#include "tests/installer/InstallerPackageTest.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string missing = cutest::MissingForInstallerTests();
    if (!missing.empty()) {
        std::printf("skipped: %s\n", missing.c_str());
        return 77;
    }
    return RUN_ALL_TESTS();
}
