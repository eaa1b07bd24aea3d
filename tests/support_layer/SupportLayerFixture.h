// Fixtures of the support layer tests: a fresh log in a temporary
// directory with its options file, time masking for log lines, and a product
// registration in the registry (a second process holding a named mutex is
// tests/support/MutexHolderProcess.h).
#pragma once

#include "tests/support/MutexHolderProcess.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace cutest {

// Replaces the 24-character calendar time that opens error and header lines
// with "<time>", and the "HH:MM:SS.mmm" stamp that opens trace lines with
// "<stamp>". Text that does not have that shape stays as it is.
std::string MaskLogTimes(const std::string& log);

// Each test starts with the writer's caches reset, no logger library bound and
// the log file path pointing at "TkTrace.log" in a fresh directory, whose
// "cvoptcfg.cfg" the test fills.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes section/key of the options file.
    void SetOption(const char* section, const char* key, const char* value);
    void SetOption(const char* section, const char* key, long value);
    // Writer on (verbosity 740), optionally with formatted traces.
    void SwitchWriterOn(bool traces = false);

    std::string LogText() const;
    std::string MaskedLog() const { return MaskLogTimes(LogText()); }

    TempDirectory directory_;
    std::wstring logPath_;
    std::string logPathUtf8_;
    std::wstring optionsPath_;
    std::string optionsPathUtf8_;
};

// HKEY_CLASSES_ROOT\CLSID\{guid} with "ProductPath", removed again on destruction.
class ProductRegistration {
public:
    ProductRegistration(const std::wstring& guid, const std::wstring& productPath);
    ~ProductRegistration();
    ProductRegistration(const ProductRegistration&) = delete;
    ProductRegistration& operator=(const ProductRegistration&) = delete;
    bool ok() const { return ok_; }

private:
    std::wstring keyName_;
    bool ok_ = false;
};

} // namespace cutest
