#include "tests/support/ProductLayout.h"

#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TestFiles.h"

#include <objbase.h>

namespace cutest {

namespace {

constexpr const char* kNewline = "\r\n";

// Goes through the source once, so the ampersand of an entity just written is not escaped again:
// a<b&c becomes a&lt;b&amp;c. Apostrophes can stay because the attributes are put in double
// quotes.
std::string XmlAttribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// {0, 3, 4} gives "0,3,4"; an empty list gives an empty value.
std::string JoinNumbers(const std::vector<int>& numbers)
{
    std::string out;
    for (int number : numbers) {
        out += (out.empty() ? "" : ",") + std::to_string(number);
    }
    return out;
}

std::string JoinTexts(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts) {
        // The comma depends on whether out has content, not on the position, so an empty first
        // text leaves no leading comma.
        out += (out.empty() ? "" : ",") + text;
    }
    return out;
}

void Line(std::string& out, const std::string& key, const std::string& value)
{
    out += key + "=" + value + kNewline;
}

// Puts a blank line before the section unless the text is still empty. In the engine description
// the leading comment lines count as content, so its first section gets one too.
void Section(std::string& out, const std::string& name)
{
    if (!out.empty()) {
        out += kNewline;
    }
    out += "[" + name + "]" + kNewline;
}

// Used for both registering and unregistering, so that the two always address the same key.
std::string RegistryKeyName(const GUID& product) { return "CLSID\\" + cu::WideToUtf8(GuidToText(product)); }

// The empty third value is the translator GUID, which the XML then shows as an empty attribute.
DescriptionOldVersion OldVersionOf(const OldConnector& connector)
{
    return {connector.name, connector.id, "", std::to_string(connector.systemNumber)};
}

// Sets no id, which makes EngineDescriptionFixture::Text refer to the installation section and key
// instead. Fields, second id, component and the own connector flag keep their defaults.
EngineConnectorFixture EngineConnector(const std::string& key, const std::string& name, const std::string& shortName,
                                       int number, const std::string& section, const std::string& libraryKey,
                                       const std::vector<int>& dataTypes)
{
    EngineConnectorFixture connector;
    connector.key = key;
    connector.name = name;
    connector.shortName = shortName;
    connector.systemNumber = number;
    connector.installSection = section;
    connector.installKey = libraryKey;
    connector.dataTypes = dataTypes;
    return connector;
}

} // namespace

// The result points into the connectors vector, so adding or removing connectors can make it
// invalid. With duplicate keys the first one is found.
EngineConnectorFixture* EngineDescriptionFixture::Find(const std::string& key)
{
    for (EngineConnectorFixture& connector : connectors) {
        if (connector.key == key) {
            return &connector;
        }
    }
    return nullptr;
}

// Writes an INI text whose Configuration section lists keys, each leading to a section of its own:
// the key PalmDesktop in Connectors belongs to [Connector PalmDesktop]. A key must therefore be
// unique within its kind.
std::string EngineDescriptionFixture::Text() const
{
    std::string out = std::string("; What the stand-in sync engine builds: see the README,") + kNewline +
                      "; \"The stand-in product installation\"." + kNewline;
    // The key lists stand in the first section, so they are gathered before any connector, profile
    // or entry is written.
    std::vector<std::string> keys;
    for (const EngineConnectorFixture& connector : connectors) keys.push_back(connector.key);
    std::vector<std::string> profileKeys;
    for (const EngineProfileFixture& profile : profiles) profileKeys.push_back(profile.key);
    std::vector<std::string> entryKeys;
    for (const EngineEntryFixture& entry : entries) entryKeys.push_back(entry.key);

    Section(out, "Configuration");
    Line(out, "Connectors", JoinTexts(keys));
    Line(out, "MainConnector", mainConnector);
    Line(out, "Profiles", JoinTexts(profileKeys));
    Line(out, "Entries", JoinTexts(entryKeys));
    Line(out, "CurrentEntry", currentEntry);
    for (const EngineConnectorFixture& connector : connectors) {
        Section(out, "Connector " + connector.key);
        Line(out, "Name", connector.name);
        Line(out, "ShortName", connector.shortName);
        Line(out, "SystemNumber", std::to_string(connector.systemNumber));
        // An explicit id wins. Otherwise the connector is named by where ConnInstallText lists its
        // id: Palm Desktop gets InstallSection=Palm handheld and InstallKey=DesktopBridge.dll, the
        // line that holds kNewPalmDesktopId.
        if (!connector.id.empty()) {
            Line(out, "Id", connector.id);
        } else {
            Line(out, "InstallSection", connector.installSection);
            Line(out, "InstallKey", connector.installKey);
        }
        if (!connector.secondId.empty()) {
            Line(out, "SecondId", connector.secondId);
        }
        Line(out, "DataTypes", JoinNumbers(connector.dataTypes));
        // The data type becomes part of the key: the standard Outlook connector gets
        // Fields4=Subject,Due,Priority. A type without a field list gets no line.
        for (const auto& typeFields : connector.fields) {
            Line(out, "Fields" + std::to_string(typeFields.first), JoinTexts(typeFields.second));
        }
        // A negative component means none, while 0 is a value that is written.
        if (connector.component >= 0) {
            Line(out, "Component", std::to_string(connector.component));
        }
        Line(out, "OwnConnector", connector.ownConnector ? "yes" : "no");
    }
    for (const EngineProfileFixture& profile : profiles) {
        Section(out, "Profile " + profile.key);
        Line(out, "Partner", profile.partner);
        Line(out, "DataType", std::to_string(profile.dataType));
    }
    for (const EngineEntryFixture& entry : entries) {
        Section(out, "Entry " + entry.key);
        Line(out, "Name", entry.name);
        Line(out, "Id", entry.id);
        Line(out, "State", std::to_string(entry.state));
    }
    return out;
}

std::string ProductLayout::ConnInstallText() const
{
    std::string out;
    Section(out, "Customer Identification");
    Line(out, "ProductGUID", productId);
    // One section per connector name, its keys in the order given.
    std::vector<std::string> sections;
    // Sections are collected by first appearance. The two "Palm handheld" connectors must share
    // one section, since the INI services read only the first of several sections with the same
    // name and would miss the second library.
    for (const InstalledConnector& connector : installedConnectors) {
        bool known = false;
        for (const std::string& section : sections) known = known || section == connector.section;
        if (!known) sections.push_back(connector.section);
    }
    for (const std::string& section : sections) {
        Section(out, section);
        for (const InstalledConnector& connector : installedConnectors) {
            if (connector.section == section) {
                Line(out, connector.key, connector.id);
            }
        }
    }
    return out;
}

// CustomUpgradeHandler is left out when empty, whereas the attributes of an old version are
// written even with empty values. A connector without old versions still gets its element.
std::string ProductLayout::UpgradeDescriptionText() const
{
    std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kNewline + "<CONNECTORS>" + kNewline;
    for (const DescriptionConnector& connector : upgradeDescription) {
        out += "  <CONNECTOR SectionKey=\"" + XmlAttribute(connector.sectionKey) + "\" GUIDManagerKey=\"" +
               XmlAttribute(connector.guidManagerKey) + "\"";
        if (!connector.customUpgradeHandler.empty()) {
            out += " CustomUpgradeHandler=\"" + XmlAttribute(connector.customUpgradeHandler) + "\"";
        }
        out += std::string(">") + kNewline;
        for (const DescriptionOldVersion& old : connector.oldVersions) {
            out += "    <OLDVERSION Name=\"" + XmlAttribute(old.name) + "\" GUID=\"" + XmlAttribute(old.guid) +
                   "\" TranslatorGUID=\"" + XmlAttribute(old.translatorGuid) + "\" SystemID=\"" +
                   XmlAttribute(old.systemId) + "\"/>" + kNewline;
        }
        out += std::string("  </CONNECTOR>") + kNewline;
    }
    return out + "</CONNECTORS>" + kNewline;
}

// Returns an empty string on success, otherwise a text about the first failure. Work stops there,
// and what was already copied or written stays in the directory.
std::string ProductLayout::WriteTo(const std::wstring& directory, const std::wstring& binaryDirectory) const
{
    if (!CreateDirectories(directory)) {
        return "the product directory cannot be created";
    }
    for (const std::wstring& binary : binaries) {
        const std::wstring target = directory + L"\\" + binary;
        // A binary may carry a subdirectory: for 1033\cvcoreres.dll the folder 1033 has to exist
        // before the copy. The search always finds a backslash because target was joined with one.
        const size_t slash = target.find_last_of(L'\\');
        // FALSE lets the copy replace an existing file, which a second layout into the same
        // directory relies on. A binary no longer listed is not deleted by this loop.
        if (!CreateDirectories(target.substr(0, slash)) ||
            !::CopyFileW(BuiltBinary(binary, binaryDirectory).c_str(), target.c_str(), FALSE)) {
            return cu::WideToUtf8(binary) + " cannot be copied from " + cu::WideToUtf8(binaryDirectory);
        }
    }
    // A file without a value is one that must not exist, which differs from an empty text, written
    // as an empty file.
    std::map<std::wstring, std::optional<std::string>> files = {
        {kConnInstallFile, ConnInstallText()},
        {kUpgradeDescriptionFile, UpgradeDescriptionText()},
        {kEngineDescriptionFileName, engine.Text()},
    };
    // Applied after the generated texts, so a test's replacement wins over them. It can also bring
    // in further file names, or take a generated file away by giving no value.
    for (const auto& replaced : replacedFiles) {
        files[replaced.first] = replaced.second;
    }
    for (const auto& file : files) {
        const std::wstring path = directory + L"\\" + file.first;
        if (!file.second) {
            // Matters when laying out again, as the file may be there from the previous layout.
            RemoveTree(path);
        } else if (!WriteFileText(path, *file.second)) {
            return cu::WideToUtf8(file.first) + " cannot be written";
        }
    }
    return std::string();
}

// Every connector here appears with the same section and key in the installed list, the upgrade
// description and the engine description. Changing one of these texts in a single place breaks the
// link between them.
ProductLayout StandardProductLayout(const GUID& product)
{
    ProductLayout layout;
    layout.productId = cu::WideToUtf8(GuidToText(product));
    layout.installedConnectors = {
        {"MS Outlook Connector", "OutlookBridge.fil", kNewOutlookId},
        {"Palm handheld", "HandheldBridge.fil", kNewPalmHandheldId},
        {"Palm handheld", "DesktopBridge.dll", kNewPalmDesktopId},
        {"Acme Connector", "SampleBridge.fil", kNewAcmeId},
    };
    // Each new connector is paired with the old one it replaces. Only the Acme connector names a
    // custom upgrade handler, and that library is also in the list of binaries below.
    layout.upgradeDescription = {
        {"MS Outlook Connector", "OutlookBridge.fil", "", {OldVersionOf(kOldOutlook)}},
        {"Palm handheld", "HandheldBridge.fil", "", {OldVersionOf(kOldPalmHandheld)}},
        {"Palm handheld", "DesktopBridge.dll", "", {OldVersionOf(kOldPalmDesktop)}},
        {"Acme Connector", "SampleBridge.fil", "sampleconnector.dll", {OldVersionOf(kOldAcme)}},
    };

    EngineDescriptionFixture& engine = layout.engine;
    // The order counts: the field lists below are assigned by index, so a connector inserted in
    // the middle would shift them.
    engine.connectors = {
        EngineConnector("Outlook", "MS Outlook", "OLK", 1, "MS Outlook Connector", "OutlookBridge.fil",
                        {0, 3, 4, 6, 7}),
        EngineConnector("PalmHandheld", "Palm handheld", "Palm", 5, "Palm handheld", "HandheldBridge.fil",
                        {0, 3, 4, 6, 7}),
        EngineConnector("PalmDesktop", "Palm Desktop", "PD", 6, "Palm handheld", "DesktopBridge.dll", {0, 3, 4, 6}),
        EngineConnector("Acme", "Acme Connector", "Acme", 9, "Acme Connector", "SampleBridge.fil", {0, 3, 4, 7}),
    };
    engine.connectors[0].fields = {{0, {"Subject", "Start", "End", "Location", "Body"}},
                                   {3, {"Last name", "First name", "Company", "E-mail"}},
                                   {4, {"Subject", "Due", "Priority"}},
                                   {6, {"Subject", "Body"}}};
    engine.connectors[1].fields = {{0, {"Description", "Start", "End", "Note"}},
                                   {3, {"Last name", "First name", "Company", "E-mail"}},
                                   {4, {"Description", "Due date", "Priority"}},
                                   {6, {"Title", "Text"}}};
    engine.connectors[2].fields = {{0, {"Description", "Start", "End"}}, {3, {"Last name", "First name"}}};
    engine.connectors[3].fields = {{0, {"Title", "From", "To"}}, {3, {"Name", "Mail"}}};
    // Refers to a connector by its key, not by its display name "Palm handheld". The partner in
    // the profiles does the same.
    engine.mainConnector = "PalmHandheld";
    // The data types 0, 3, 4 and 6 used here are listed by both the main connector and the Outlook
    // partner.
    engine.profiles = {
        {"Calendar", "Outlook", 0},
        {"Contacts", "Outlook", 3},
        {"Tasks", "Outlook", 4},
        {"Memos", "Outlook", 6},
    };
    engine.entries = {{"Desktop", "Desktop", kDesktopEntryId, 4}, {"PalmOS", "Palm OS", kPalmOsEntryId, 0}};
    engine.currentEntry = "Desktop";

    layout.binaries = {L"cvsyncEx.dll", L"TkSSlog.dll", L"cvtif32.dll", L"1033\\cvcoreres.dll",
                       L"sampleconnector.dll"};
    return layout;
}

// Extends all three tables together, so the new connector can be found from each. It has the
// signature of a shape function and can be passed to ProductInstallation directly. It appends
// without looking for an existing entry, so applying it twice to one layout lists the connector
// twice.
void AddSyncMLConnector(ProductLayout& layout)
{
    layout.installedConnectors.push_back({"SyncML Device Connector", "DeviceBridge.dll", kNewSyncMLId});
    layout.upgradeDescription.push_back(
        {"SyncML Device Connector", "DeviceBridge.dll", "",
         {{kOldSyncML.name, kOldSyncML.id, "", std::to_string(kOldSyncML.systemNumber)}}});
    EngineConnectorFixture syncML;
    syncML.key = "SyncML";
    syncML.name = "SyncML Device Connector";
    syncML.shortName = "SML";
    syncML.systemNumber = 10;
    syncML.installSection = "SyncML Device Connector";
    syncML.installKey = "DeviceBridge.dll";
    syncML.dataTypes = {3};
    layout.engine.connectors.push_back(syncML);
}

// Creates the key or opens an existing one, then sets or replaces the path. If setting the value
// fails, the key itself remains.
bool RegisterProductPath(const GUID& product, const std::wstring& directory)
{
    const std::wstring keyName = cu::Utf8ToWide(RegistryKeyName(product));
    cu::UniqueRegKey key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size is in bytes and includes the terminating null: a path of 10 characters gives 22
    // bytes.
    return ::RegSetValueExW(key.get(), L"ProductPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                            static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Deletes the key only if it looks just as RegisterProductPath leaves it, with ProductPath as its
// single value and no subkeys. A real product's registration with anything more in it is refused
// and left untouched.
Unregistration UnregisterProductPath(const GUID& product)
{
    const std::wstring keyName = cu::Utf8ToWide(RegistryKeyName(product));
    {
        // The inner block ends the life of this handle before the key is deleted.
        cu::UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
            return Unregistration::NotRegistered;
        }
        DWORD subKeys = 0;
        DWORD values = 0;
        // The count of 1 and the lookup by name belong together: only both show that the single
        // value is ProductPath.
        if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
            subKeys != 0 || values != 1 ||
            ::RegQueryValueExW(key.get(), L"ProductPath", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return Unregistration::Refused;
        }
    }
    // RegDeleteKeyW fails on a key with subkeys, so one added since the check still leads to
    // Refused.
    return ::RegDeleteKeyW(HKEY_CLASSES_ROOT, keyName.c_str()) == ERROR_SUCCESS ? Unregistration::Removed
                                                                               : Unregistration::Refused;
}

} // namespace cutest
