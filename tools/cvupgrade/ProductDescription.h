// The product's upgrade description (configurationupgrade.xml) and installed
// connectors (conn_install.cfg) as the host reads them to explain a failure
// of the library: why the description cannot be loaded (the file, the XML
// declaration check, the parser's reason), and which new connector replaces
// the old configuration's main connector and whether its upgrade handler can
// be had. The description is read as the library reads it: into memory, its
// declaration checked before the platform's parser sees it, no external
// entity resolved.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace tools {

struct DescribedOldVersion {
    std::wstring name;
    std::wstring guid;           // braced, or empty
    std::wstring translatorGuid; // braced, or empty
    long systemId = 0;
};

struct DescribedConnector {
    std::wstring section; // SectionKey
    std::wstring key;     // GUIDManagerKey
    bool hasCustomHandler = false;
    std::wstring customHandler; // CustomUpgradeHandler
    std::vector<DescribedOldVersion> oldVersions;
};

// Reads the description at path: "" with its connectors, or why it cannot be
// loaded ("PATH is missing", "PATH: the XML declaration names an unknown
// version", "PATH: line 3: <the parser's reason>").
std::string ReadProductDescription(const std::wstring& path, std::vector<DescribedConnector>& connectors);

// The identifier that {productDirectory}\conn_install.cfg gives a connector
// (section, key), upper case and braced; empty when it gives none.
std::wstring InstalledConnectorId(const std::wstring& productDirectory, const std::wstring& section,
                                  const std::wstring& key);

// The old configuration's main connector as its tables.itb names it.
struct OldMainConnector {
    bool read = false; // tables.itb could be read
    int64_t system = 0;
    std::string name;
    std::wstring id; // braced, upper case; empty when the record has none
};

// What the product makes of the old main connector.
struct MainConnectorFinding {
    OldMainConnector old;
    // The product's files could be read (else cause says why not).
    bool determined = false;
    // A connector of the description that is installed replaces it.
    bool replaced = false;
    DescribedConnector connector;
    std::wstring connectorId;
    // Why the replacing connector's upgrade handler cannot be had; empty when
    // nothing in the product keeps it from being made.
    std::string handlerProblem;
    std::string cause; // when not determined
};

MainConnectorFinding FindMainConnector(const std::wstring& productDirectory, const OldMainConnector& old);

// "NAME {ID} (system N)" of the old main connector.
std::string OldMainConnectorText(const OldMainConnector& old);
// "[SECTION] KEY {ID}" of a connector of the description.
std::string DescribedConnectorText(const MainConnectorFinding& finding);

} // namespace tools
} // namespace cu
