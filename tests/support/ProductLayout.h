// The stand-in product installation: what a product directory holds and how
// it is registered. Shared by the test fixture (ProductInstallation.h) and the
// tool tools/cvproduct, so that both lay out the same installation.
//
// A product directory holds:
//   cvsyncEx.dll, TkSSlog.dll, cvtif32.dll, 1033\cvcoreres.dll,
//   sampleconnector.dll           the stand-in binaries, copied from the build
//   conn_install.cfg              the installed connectors and the product id
//   configurationupgrade.xml      which old connectors each new one replaces
//   cvsyncEx.ini                  what the sync engine builds (CEngineDescription.h)
// and the product is registered as HKEY_CLASSES_ROOT\CLSID\{product}, value
// "ProductPath" = the directory.
//
// Every file is composed from the fields below, so that a test can shape any
// of them; replacedFiles puts a text of its own in place of a file, or leaves
// it out.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cutest {

// Identifiers of the new version's connectors in the standard installation
// (values of conn_install.cfg).
constexpr const char* kNewOutlookId = "{C0A1E001-5EED-4C0A-8001-000000000001}";
constexpr const char* kNewPalmHandheldId = "{C0A1E001-5EED-4C0A-8001-000000000005}";
constexpr const char* kNewPalmDesktopId = "{C0A1E001-5EED-4C0A-8001-000000000006}";
constexpr const char* kNewAcmeId = "{C0A1E001-5EED-4C0A-8001-000000000009}";
constexpr const char* kNewSyncMLId = "{C0A1E001-5EED-4C0A-8001-00000000000A}";
// Entries of a new configuration.
constexpr const char* kDesktopEntryId = "{E0E0E001-5EED-4C0A-8001-000000000001}";
constexpr const char* kPalmOsEntryId = "{E0E0E001-5EED-4C0A-8001-000000000002}";

// Names of the installation's files.
constexpr const wchar_t kConnInstallFile[] = L"conn_install.cfg";
constexpr const wchar_t kUpgradeDescriptionFile[] = L"configurationupgrade.xml";
constexpr const wchar_t kEngineDescriptionFileName[] = L"cvsyncEx.ini";

// One value of conn_install.cfg: section (the connector's display name), key
// (its library file name), value (its identifier).
struct InstalledConnector {
    std::string section;
    std::string key;
    std::string id;
};

// An OLDVERSION element of configurationupgrade.xml (texts as written).
struct DescriptionOldVersion {
    std::string name;
    std::string guid;
    std::string translatorGuid;
    std::string systemId;
};

// A CONNECTOR element of configurationupgrade.xml.
struct DescriptionConnector {
    std::string sectionKey;
    std::string guidManagerKey;
    std::string customUpgradeHandler;  // attribute left out when empty
    std::vector<DescriptionOldVersion> oldVersions;
};

// A [Connector K] section of cvsyncEx.ini.
struct EngineConnectorFixture {
    std::string key;
    std::string name;
    std::string shortName;
    int systemNumber = 0;
    std::string installSection;        // with installKey: the conn_install.cfg value
    std::string installKey;
    std::string id;                    // written instead of installSection/installKey when not empty
    std::string secondId;
    std::vector<int> dataTypes;
    std::map<int, std::vector<std::string>> fields;
    int component = -1;                // -1: no Component key
    bool ownConnector = true;
};

struct EngineProfileFixture {
    std::string key;
    std::string partner;
    int dataType = 0;
};

struct EngineEntryFixture {
    std::string key;
    std::string name;
    std::string id;
    unsigned state = 0;
};

// cvsyncEx.ini.
struct EngineDescriptionFixture {
    std::vector<EngineConnectorFixture> connectors;
    std::string mainConnector;
    std::vector<EngineProfileFixture> profiles;
    std::vector<EngineEntryFixture> entries;
    std::string currentEntry;

    EngineConnectorFixture* Find(const std::string& key);
    std::string Text() const;
};

struct ProductLayout {
    std::string productId;                              // braced text, for conn_install.cfg
    std::vector<InstalledConnector> installedConnectors;
    std::vector<DescriptionConnector> upgradeDescription;
    EngineDescriptionFixture engine;
    // Files copied from the build's binary directory, by relative path.
    std::vector<std::wstring> binaries;
    // A file's own text instead of the composed one; nullopt leaves it out.
    std::map<std::wstring, std::optional<std::string>> replacedFiles;

    std::string ConnInstallText() const;
    std::string UpgradeDescriptionText() const;

    // Writes the installation into directory (created when missing) and copies
    // the binaries from binaryDirectory. Answers "" or what failed.
    std::string WriteTo(const std::wstring& directory, const std::wstring& binaryDirectory) const;
};

// The standard installation of the stand-in product: the connectors MS Outlook,
// Palm handheld, Palm Desktop and Acme (the sample connector, whose handler
// comes from sampleconnector.dll) with the old connectors of
// SampleOldConfiguration.h as their old versions; new configurations have the
// Palm handheld as their own connector, four Outlook profiles and the entries
// "Desktop" (selected) and "Palm OS".
ProductLayout StandardProductLayout(const GUID& product);

// Adds the new SyncML connector ("SyncML Device Connector", DeviceBridge.dll,
// system number 10, contacts) as the new version of the old SyncML connector
// of SampleOldConfiguration.h; the new profiles stay the caller's choice.
void AddSyncMLConnector(ProductLayout& layout);

// HKEY_CLASSES_ROOT\CLSID\{product}\ProductPath = directory.
bool RegisterProductPath(const GUID& product, const std::wstring& directory);
enum class Unregistration { Removed, NotRegistered, Refused };
// Removes the key again, only when it holds nothing but "ProductPath" (a key
// of another registration is never deleted: Refused).
Unregistration UnregisterProductPath(const GUID& product);

} // namespace cutest
