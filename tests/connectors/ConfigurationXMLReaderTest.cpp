// The upgrade description reader over real description files, conn_install.cfg
// and the new and old tables.itb: which connectors reach the map, how their
// identities and old versions are completed, and the descriptions it refuses.
#include "configurationupgrade/connectors/ImplConfigurationXMLReader.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace cutest;

namespace {

const GUID kAcme = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kPalm = {0xA0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
const GUID kPalmTranslator = {0xA0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
const GUID kOutlook = {0xA0000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
const GUID kDesktop = {0xA0000005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
const GUID kGhost = {0xA0000006, 0, 0, {0, 0, 0, 0, 0, 0, 0, 6}};
const GUID kOldOutlook = {0xB0000001, 0, 0, {0, 0, 0, 0, 0, 0, 1, 1}};
const GUID kOldTranslator = {0xB0000002, 0, 0, {0, 0, 0, 0, 0, 0, 1, 2}};
const GUID kMismatch = {0xB0000003, 0, 0, {0, 0, 0, 0, 0, 0, 1, 3}};
const GUID kMissingOld = {0xB0000004, 0, 0, {0, 0, 0, 0, 0, 0, 1, 4}};

std::string Text(const GUID& id) { return cu::WideToUtf8(GuidToText(id)); }

TableFileSystem System(int16_t number, const char* name, const std::string& firstId, const std::string& secondId)
{
    TableFileSystem system;
    system.number = number;
    system.name = name;
    system.firstId = firstId;
    system.secondId = secondId;
    system.dataTypes = {{0, 0}};
    return system;
}

// One record as text: name, identifiers, system number, library, old versions.
std::string Describe(const cu::ConnectorVersionInfo& record)
{
    const GUID null{};
    std::string text = record.name + "|" + (IsEqualGUID(record.id, null) ? "-" : Text(record.id)) + "|" +
                       (IsEqualGUID(record.translatorId, null) ? "-" : Text(record.translatorId)) + "|" +
                       std::to_string(record.systemId);
    if (!record.customHandler.empty()) {
        text += "|" + record.customHandler;
    }
    for (const cu::ConnectorVersionInfo& old : record.oldVersions) {
        text += " <" + Describe(old) + ">";
    }
    return text;
}

std::vector<std::string> Describe(const cu::IConnectorsVersionMap& map)
{
    std::vector<std::string> records;
    for (uint32_t i = 0; i < map.GetCount(); ++i) {
        cu::ConnectorVersionInfo record;
        EXPECT_EQ(S_OK, map.GetAt(i, &record));
        records.push_back(Describe(record));
    }
    return records;
}

struct MapDeleter {
    void operator()(cu::IConnectorsVersionMap* map) const { delete map; }
};
using MapPtr = std::unique_ptr<cu::IConnectorsVersionMap, MapDeleter>;

class XmlReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectories(oldConfig()));
        ASSERT_TRUE(CreateDirectories(newConfig()));
        ASSERT_TRUE(WriteFileText(product_ / L"conn_install.cfg",
                                  "[Acme Connector]\r\nSampleBridge.fil=" + Text(kAcme) +
                                      "\r\n[Palm handheld]\r\nHandheldBridge.fil=" + Text(kPalm) +
                                      "\r\nDesktopBridge.dll=" + Text(kDesktop) +
                                      "\r\n[MS Outlook Connector]\r\nOutlookBridge.fil=" + Text(kOutlook) +
                                      "\r\n[No Identity]\r\nGhost.dll=" + Text(kGhost) + "\r\n"));
        TableFileBuilder fresh;
        fresh.AddSystem(System(1, "Acme Connector", Text(kAcme), ""))
            .AddSystem(System(2, "Palm handheld", Text(kPalm), ""))
            // The identity comes from the second text when the first is empty.
            .AddSystem(System(3, "MS Outlook", "", Text(kOutlook)))
            .AddSystem(System(4, "Palm Desktop", Text(kDesktop), ""))
            .SetMainSystem(1);
        ASSERT_TRUE(fresh.WriteTo(newConfig() + L"\\tables.itb"));
        TableFileBuilder old;
        old.AddSystem(System(11, "Acme Connector", Text(kAcme), ""))
            .AddSystem(System(5, "Palm Connector 4", Text(kPalm), Text(kPalmTranslator)))
            .AddSystem(System(4, "Outlook 2000", Text(kOldOutlook), ""))
            .AddSystem(System(7, "Outlook Translator", "", Text(kOldTranslator)))
            .AddSystem(System(8, "Mismatch", Text(kMismatch), ""))
            .SetMainSystem(5);
        ASSERT_TRUE(old.WriteTo(oldConfig() + L"\\tables.itb"));
        oldBefore_ = SnapshotTree(old_.path());
    }

    void TearDown() override { EXPECT_EQ(oldBefore_, SnapshotTree(old_.path())); }

    std::wstring oldConfig() const { return old_ / L"Old.CFG"; }
    std::wstring newConfig() const { return new_ / L"New.CFG"; }
    std::wstring description() const { return product_ / L"configurationupgrade.xml"; }

    // Opens a reader, reads the description text given, closes the reader.
    HRESULT Read(const std::string& xml, MapPtr& map)
    {
        EXPECT_TRUE(WriteFileText(description(), xml));
        cu::ImplConfigurationXMLReader reader;
        EXPECT_EQ(S_OK, reader.Open(product_.path().c_str(), description().c_str(), oldConfig().c_str(),
                                    newConfig().c_str()));
        cu::IConnectorsVersionMap* raw = nullptr;
        const HRESULT hr = reader.ReadConnectorVersionMap(&raw);
        map.reset(raw);
        EXPECT_EQ(S_OK, reader.Close());
        return hr;
    }

    TempDirectory product_, old_, new_;
    TreeSnapshot oldBefore_;
};

} // namespace

TEST_F(XmlReaderTest, ConnectorsAndTheirOldVersions)
{
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- upgrade description -->\r\n"
        "<CONNECTORS>\r\n"
        "  loose text\r\n"
        "  <!-- a comment between connectors -->\r\n"
        "  <?processing instruction?>\r\n"
        // The same name in the old table file: its own record is its old version.
        "  <CONNECTOR SectionKey=\"Acme Connector\" GUIDManagerKey=\"SampleBridge.fil\""
        " CustomUpgradeHandler=\"Connectors\\acme.dll\"/>\r\n"
        // Another name in the old table file: the old record stands in.
        "  <CONNECTOR SectionKey=\"Palm handheld\" GUIDManagerKey=\"HandheldBridge.fil\""
        " CustomUpgradeHandler=\"\"/>\r\n"
        "  <CONNECTOR SectionKey=\"MS Outlook Connector\" GUIDManagerKey=\"OutlookBridge.fil\">\r\n"
        "    <!-- old versions -->\r\n"
        "    <OLDVERSION Name=\"named in the description\" GUID=\"" + Text(kOldOutlook) +
        "\" TranslatorGUID=\"\" SystemID=\"4\"/>\r\n"
        // Lacks an attribute: skipped, the next one is still read.
        "    <OLDVERSION Name=\"incomplete\" GUID=\"\" SystemID=\"7\"/>\r\n"
        // No identifier: looked up by its translator identifier.
        "    <OLDVERSION Name=\"t\" GUID=\"\" TranslatorGUID=\"" + Text(kOldTranslator) + "\" SystemID=\"7\"/>\r\n"
        // Another system number than the old record's: dropped.
        "    <OLDVERSION Name=\"m\" GUID=\"" + Text(kMismatch) + "\" TranslatorGUID=\"\" SystemID=\"9\"/>\r\n"
        // Not in the old table file: dropped.
        "    <OLDVERSION Name=\"g\" GUID=\"" + Text(kMissingOld) + "\" TranslatorGUID=\"\" SystemID=\"3\"/>\r\n"
        "  </CONNECTOR>\r\n"
        // Not installed (no key in conn_install.cfg), no identity record in the
        // new table file, or an attribute missing: left out.
        "  <CONNECTOR SectionKey=\"Not Installed\" GUIDManagerKey=\"Missing.dll\"/>\r\n"
        "  <CONNECTOR SectionKey=\"No Identity\" GUIDManagerKey=\"Ghost.dll\"/>\r\n"
        "  <CONNECTOR GUIDManagerKey=\"OutlookBridge.fil\"/>\r\n"
        "  <CONNECTOR SectionKey=\"Palm handheld\"/>\r\n"
        // Element names are not checked: this one is read as a connector too,
        // and with no record in the old table file keeps its own copy.
        "  <ANY SectionKey=\"Palm handheld\" GUIDManagerKey=\"DesktopBridge.dll\"/>\r\n"
        "</CONNECTORS>\r\n";
    MapPtr map;
    ASSERT_EQ(S_OK, Read(xml, map));
    ASSERT_TRUE(map);
    const std::vector<std::string> expected = {
        "Acme Connector|" + Text(kAcme) + "|-|1|Connectors\\acme.dll <Acme Connector|" + Text(kAcme) + "|-|1>",
        "Palm handheld|" + Text(kPalm) + "|-|2 <Palm Connector 4|" + Text(kPalm) + "|" + Text(kPalmTranslator) +
            "|5>",
        "MS Outlook|" + Text(kOutlook) + "|-|3 <Outlook 2000|" + Text(kOldOutlook) +
            "|-|4> <Outlook Translator|-|" + Text(kOldTranslator) + "|7>",
        "Palm Desktop|" + Text(kDesktop) + "|-|4 <Palm Desktop|" + Text(kDesktop) + "|-|4>",
    };
    EXPECT_EQ(expected, Describe(*map));
}

TEST_F(XmlReaderTest, DescriptionsThatListNothing)
{
    const char* const documents[] = {
        "<?xml version=\"1.0\"?><CONNECTORLIST><CONNECTOR SectionKey=\"Acme Connector\""
        " GUIDManagerKey=\"SampleBridge.fil\"/></CONNECTORLIST>",
        "<CONNECTORS/>",
        "<CONNECTORS>only text<!-- and a comment --></CONNECTORS>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        MapPtr map;
        EXPECT_EQ(S_OK, Read(document, map));
        ASSERT_TRUE(map);
        EXPECT_EQ(0u, map->GetCount());
    }
}

TEST_F(XmlReaderTest, DescriptionsThatDoNotLoad)
{
    for (const char* document : {"<CONNECTORS><CONNECTOR SectionKey=\"x\"", "", "not xml at all"}) {
        SCOPED_TRACE(document);
        MapPtr map;
        EXPECT_EQ(cu::CU_E_DESCRIPTION_NOT_LOADED, Read(document, map));
        EXPECT_FALSE(map);
    }
    // No description file at all (as when the product directory is unknown).
    for (const std::wstring& path : {product_ / L"missing.xml", std::wstring()}) {
        cu::ImplConfigurationXMLReader reader;
        ASSERT_EQ(S_OK, reader.Open(product_.path().c_str(), path.c_str(), oldConfig().c_str(),
                                    newConfig().c_str()));
        cu::IConnectorsVersionMap* raw = reinterpret_cast<cu::IConnectorsVersionMap*>(1);
        EXPECT_EQ(cu::CU_E_DESCRIPTION_NOT_LOADED, reader.ReadConnectorVersionMap(&raw));
        EXPECT_EQ(nullptr, raw);
        EXPECT_EQ(S_OK, reader.Close());
    }
}

// The XML declaration is checked before the parser sees the description: a
// hostile one (a version of many digits crashes one platform's parser) is
// refused; sound ones in each byte form load.
TEST_F(XmlReaderTest, XmlDeclarationsAreCheckedBeforeParsing)
{
    const std::string body = "<CONNECTORS><CONNECTOR SectionKey=\"Acme Connector\" GUIDManagerKey=\"SampleBridge.fil\"/>"
                             "</CONNECTORS>";
    const std::string longVersion = "<?xml version=\"1." + std::string(40, '0') + "\"?>";
    const struct {
        std::string declaration;
        bool loads;
    } cases[] = {
        {"<?xml version=\"1.0\"?>", true},
        {"<?xml version='1.1' encoding='utf-8' standalone='yes' ?>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>", true},
        {"<?xml version = \"1.0\"\r\n encoding = \"ISO-8859-1\"?>", true},
        {longVersion, false},
        {"<?xml version=\"2.0\"?>", false},
        {"<?xml version=\"1.0\" encoding=\"klingon-8\"?>", false},
        {"<?xml encoding=\"UTF-8\"?>", false},
        {"<?xml version=\"1.0\" extra=\"1\"?>", false},
        {"<?xml version=\"1.0\"" + std::string(300, ' ') + "?>", false},
        {"<?xml version=\"1.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration.substr(0, 80));
        MapPtr map;
        const HRESULT hr = Read(c.declaration + body, map);
        EXPECT_EQ(c.loads ? S_OK : cu::CU_E_DESCRIPTION_NOT_LOADED, hr);
        EXPECT_EQ(c.loads, map != nullptr);
        if (map) {
            EXPECT_EQ(1u, map->GetCount());
        }
    }

    // UTF-16 with a byte order mark, and a refused version in UTF-16.
    for (const bool sound : {true, false}) {
        const std::string text = (sound ? "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" : longVersion) + body;
        std::vector<uint8_t> bytes = {0xFF, 0xFE};
        for (char c : text) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(0);
        }
        ASSERT_TRUE(WriteFileBytes(description(), bytes));
        cu::ImplConfigurationXMLReader reader;
        ASSERT_EQ(S_OK, reader.Open(product_.path().c_str(), description().c_str(), oldConfig().c_str(),
                                    newConfig().c_str()));
        cu::IConnectorsVersionMap* raw = nullptr;
        EXPECT_EQ(sound ? S_OK : cu::CU_E_DESCRIPTION_NOT_LOADED, reader.ReadConnectorVersionMap(&raw)) << sound;
        MapPtr map(raw);
        EXPECT_EQ(sound, map != nullptr);
        EXPECT_EQ(S_OK, reader.Close());
    }
}

TEST_F(XmlReaderTest, OpenNeedsBothTableFiles)
{
    cu::ImplConfigurationXMLReader reader;
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              reader.Open(nullptr, description().c_str(), oldConfig().c_str(), newConfig().c_str()));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT,
              reader.Open(product_.path().c_str(), description().c_str(), oldConfig().c_str(), nullptr));
    const std::wstring nowhere = new_ / L"Nowhere.CFG";
    // The new table file is opened first, then the old one.
    EXPECT_EQ(cu::CU_E_TABLE_FILE,
              reader.Open(product_.path().c_str(), description().c_str(), oldConfig().c_str(), nowhere.c_str()));
    cu::IgnoreResult(reader.Close());
    cu::ImplConfigurationXMLReader halfOpen;
    EXPECT_EQ(cu::CU_E_TABLE_FILE,
              halfOpen.Open(product_.path().c_str(), description().c_str(), nowhere.c_str(), newConfig().c_str()));
    // Closing a reader whose Open failed halfway closes what was opened.
    EXPECT_EQ(S_OK, halfOpen.Close());

    cu::IConfigurationXMLReader* created = nullptr;
    ASSERT_EQ(S_OK, cu::CreateConfigurationXMLReader(&created));
    ASSERT_NE(nullptr, created);
    delete created;
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, cu::CreateConfigurationXMLReader(nullptr));
}
