// cvproduct: installs the stand-in product for a person or a script.
//
//   cvproduct install DIR [--product {GUID}] [--built-in-sample-handler]
//       lays out the standard stand-in installation in DIR (the stand-in DLLs
//       copied from this program's directory, conn_install.cfg,
//       configurationupgrade.xml, cvsyncEx.ini) and registers DIR as the
//       "ProductPath" of the product (a new identifier unless --product gives
//       one). --built-in-sample-handler leaves the sample connector to the
//       library's built-in handler instead of sampleconnector.dll.
//       Installing again into a directory that holds an installation keeps
//       its identifier (the same files, the same registration); a --product
//       registered for another directory, or a directory that holds the
//       installation of another registered product, is refused and nothing
//       changes.
//   cvproduct uninstall --product {GUID}
//       removes the registration again (the directory stays).
//
// Output lines: "product: {GUID}", "directory: PATH", "removed: {GUID}",
// "not registered: {GUID}".
// Exit status 0 on success, 1 on failure, 2 for a usage error.
#include "tests/support/ProductLayout.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/TestFiles.h"

#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/toolsupport/ProductRegistration.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

using namespace cutest;

namespace {

constexpr int kExitFailure = 1;

const char kShortUsage[] =
    "usage: cvproduct install DIR [--product {GUID}] [--built-in-sample-handler]\n"
    "       cvproduct uninstall --product {GUID}\n"
    "       cvproduct --help | --version\n";

const char kUsage[] =
    "usage:\n"
    "  cvproduct install DIR [--product {GUID}] [--built-in-sample-handler]\n"
    "  cvproduct uninstall --product {GUID}\n"
    "  cvproduct --help | --version\n"
    "\n"
    "install   lays out the stand-in product in DIR and registers DIR as its ProductPath\n"
    "          under HKEY_CLASSES_ROOT\\CLSID\\{GUID} (a new GUID unless --product gives one;\n"
    "          the same GUID again when DIR holds an installation already). A GUID that is\n"
    "          registered for another directory is refused.\n"
    "uninstall removes that registration (DIR stays).\n"
    "Output: \"product: {GUID}\", \"directory: PATH\", \"removed: {GUID}\", \"not registered: {GUID}\".\n";

int UsageError(const char* message) { return cu::tools::UsageError("cvproduct", message, kShortUsage); }

int Failure(const std::string& message)
{
    std::fprintf(stderr, "cvproduct: %s\n", cu::EscapeLineText(message).c_str());
    return kExitFailure;
}

void PrintLine(const char* label, const std::wstring& value)
{
    std::printf("%s: %s\n", label, cu::EscapeLineText(cu::WideToUtf8(value)).c_str());
    std::fflush(stdout);
}

bool ParseGuid(const std::wstring& text, GUID& out)
{
    // A braced GUID has 36 characters plus two braces, hence 38. The length and brace are checked
    // first because CLSIDFromString may also look up other text as a ProgID. The cast serves
    // headers that declare the parameter non-const; the text is only read.
    return text.size() == 38 && text.front() == L'{' &&
           SUCCEEDED(::CLSIDFromString(const_cast<wchar_t*>(text.c_str()), &out));
}

bool FullPath(const std::wstring& path, std::wstring& out)
{
    // On success GetFullPathNameW answers the length without the terminator; when the buffer is
    // too small it answers the size needed. A length of MAX_PATH or more therefore means that
    // buffer holds no usable path, and 0 means that the call failed. The directory need not exist.
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    out.assign(buffer, length);
    // Trailing separators are removed, so "C:\Product\" becomes "C:\Product". Stopping at three
    // characters keeps the separator of a drive root such as "C:\", which would otherwise turn
    // into a drive-relative path.
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) {
        out.pop_back();
    }
    return true;
}

// The product identifier of the installation in directory (conn_install.cfg,
// [Customer Identification] ProductGUID); false when it holds none.
bool InstalledProduct(const std::wstring& directory, GUID& product)
{
    wchar_t value[64] = {};
    const std::wstring file = directory + L"\\conn_install.cfg";
    ::GetPrivateProfileStringW(L"Customer Identification", L"ProductGUID", L"", value, 64, file.c_str());
    return ParseGuid(value, product);
}

bool SameDirectory(const std::wstring& a, const std::wstring& b)
{
    return cu::ConfigurationLocation::ComparablePath(a) == cu::ConfigurationLocation::ComparablePath(b);
}

// The product to install into directory: the one given, or the one already
// installed there, or a new one. An empty text when that is fine, else why
// not (nothing is changed then).
std::string ChooseProduct(const std::wstring& directory, bool given, GUID& product)
{
    GUID installed{};
    const bool holdsInstallation = InstalledProduct(directory, installed);
    std::wstring installedFor;
    const bool installedRegistered = holdsInstallation && cu::tools::RegisteredProductPath(installed, installedFor);
    const bool installedHere = installedRegistered && SameDirectory(installedFor, directory);
    if (given) {
        std::wstring registeredFor;
        if (cu::tools::RegisteredProductPath(product, registeredFor) && !SameDirectory(registeredFor, directory)) {
            return "product " + cu::tools::GuidText(product) + " is registered for " + cu::WideToUtf8(registeredFor) +
                   ": install into that directory, or remove the registration first (cvproduct uninstall --product " +
                   cu::tools::GuidText(product) + ")";
        }
        if (installedHere && !IsEqualGUID(installed, product)) {
            return cu::WideToUtf8(directory) + " holds the installation of product " + cu::tools::GuidText(installed) +
                   ", registered for it: install it again without --product, or uninstall it first";
        }
        return std::string();
    }
    if (holdsInstallation && (!installedRegistered || installedHere)) {
        product = installed;
        return std::string();
    }
    if (FAILED(::CoCreateGuid(&product))) {
        return "no product identifier can be made";
    }
    return std::string();
}

int Install(const std::wstring& directoryArgument, bool productGiven, GUID product, bool builtInSampleHandler)
{
    std::wstring directory;
    if (!FullPath(directoryArgument, directory)) {
        return Failure("the directory name is too long");
    }
    const std::string refused = ChooseProduct(directory, productGiven, product);
    if (!refused.empty()) {
        return Failure(refused);
    }
    ProductLayout layout = StandardProductLayout(product);
    if (builtInSampleHandler) {
        for (DescriptionConnector& connector : layout.upgradeDescription) {
            connector.customUpgradeHandler.clear();
        }
    }
    const std::string error = layout.WriteTo(directory, ExecutableDirectory());
    if (!error.empty()) {
        return Failure(error);
    }
    if (!RegisterProductPath(product, directory)) {
        return Failure("the product cannot be registered");
    }
    PrintLine("product", GuidToText(product));
    PrintLine("directory", directory);
    return 0;
}

int Uninstall(const GUID& product)
{
    // A product that is not registered counts as success, so running uninstall twice still ends
    // with status 0. Only Refused leaves the switch and reaches the failure below.
    switch (UnregisterProductPath(product)) {
    case Unregistration::Removed:
        PrintLine("removed", GuidToText(product));
        return 0;
    case Unregistration::NotRegistered:
        PrintLine("not registered", GuidToText(product));
        return 0;
    case Unregistration::Refused:
        break;
    }
    return Failure("the registration is not one that cvproduct made (it holds more than a ProductPath), "
                   "or it cannot be removed: it is left alone");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    cu::tools::UseLfLineEnds();
    CLI::App app{kUsage, "cvproduct"};
    const std::string version = "cvproduct " + cu::tools::ToolVersion() + "\n";
    app.set_version_flag("--version", version);
    app.require_subcommand(1);
    std::string directory;
    std::string productText;
    bool builtInSampleHandler = false;
    CLI::App* install = app.add_subcommand("install", "lay out the stand-in product in DIR and register it");
    install->add_option("DIR", directory, "the product directory")->required();
    install->add_option("--product", productText, "the product's identifier (default: a new one)");
    install->add_flag("--built-in-sample-handler", builtInSampleHandler,
                      "leave the sample connector to the library's built-in handler");
    CLI::App* uninstall = app.add_subcommand("uninstall", "remove the registration (the directory stays)");
    uninstall->add_option("--product", productText, "the product's identifier")->required();
    const int status = cu::tools::ParseCommandLine(app, cu::tools::Utf8Arguments(argc, argv), kShortUsage, version);
    if (status >= 0) {
        return status;
    }
    GUID product{};
    if (!productText.empty() && !ParseGuid(cu::Utf8ToWide(productText), product)) {
        return UsageError(("--product " + productText + ": not a braced GUID").c_str());
    }
    if (install->parsed()) {
        return Install(cu::Utf8ToWide(directory), !productText.empty(), product, builtInSampleHandler);
    }
    return Uninstall(product);
}
