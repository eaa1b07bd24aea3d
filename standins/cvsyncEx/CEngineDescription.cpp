/*
 * Reads the product's description and its install file into lists of connectors, profiles and
 * entries, and answers lookups on them. Load runs in a fixed order: connectors come first because
 * the main connector and each profile's partner are looked up among them, and entries come before
 * the current entry that names one of them. Each Read method checks a whole section and appends
 * its element only when everything in it is valid. The first bad value ends the load, and the
 * lists then hold just what was read before it, so they are complete only after S_OK.
 */
#include "standins/cvsyncEx/CEngineDescription.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "standins/cvsyncEx/EngineCodes.h"
#include "standins/cvsyncEx/EngineIniFile.h"
#include "standins/cvsyncEx/EngineText.h"

#include <objbase.h>

#include <set>

namespace cu {

namespace {

constexpr const char* kConfigurationSection = "Configuration";
constexpr const char* kInstallFile = "conn_install.cfg";
constexpr size_t kGuidTextCapacity = 260;
// The name limits count bytes, not characters, so a name with letters outside ASCII reaches them
// sooner.
constexpr size_t kMaxShortNameBytes = 11;
constexpr size_t kMaxFieldNameBytes = 63;
// Component numbers run from 0 to 255.
constexpr int kComponentCount = 256;

std::string Value(const std::string& section, const char* key, const EngineIniFile& file)
{
    return file.Value(section, key);
}

// The identifier under section and key of conn_install.cfg, as the library's
// ReadGuidFromIni reads it: a braced text of at most 259 characters; the null
// identifier when there is none.
GUID InstalledId(const EngineIniFile& file, const std::string& section, const std::string& key)
{
    // A longer text is cut here, loses its closing brace and so gives the null identifier.
    std::wstring text = Utf8ToWide(file.Value(section, key)).substr(0, kGuidTextCapacity - 1);
    GUID id{};
    // The brace is asked for first because CLSIDFromString can also take other text as a program
    // identifier. A fresh null value is returned on failure, so nothing the failed call left in id
    // gets out.
    if (text.empty() || text[0] != L'{' || FAILED(::CLSIDFromString(&text[0], &id))) {
        return GUID{};
    }
    return id;
}

// Returns false only for a text that is no known flag, and leaves out untouched then. An empty
// text means the key is absent and gives the fallback.
bool ParseFlag(const std::string& text, bool fallback, bool& out)
{
    if (text.empty()) {
        out = fallback;
        return true;
    }
    if (EqualsNoCase(text, std::string("yes")) || text == "1" || EqualsNoCase(text, std::string("true"))) {
        out = true;
        return true;
    }
    if (EqualsNoCase(text, std::string("no")) || text == "0" || EqualsNoCase(text, std::string("false"))) {
        out = false;
        return true;
    }
    return false;
}

} // namespace

bool EngineConnector::HasDataType(int16_t code) const
{
    for (int16_t type : dataTypes) {
        if (type == code) {
            return true;
        }
    }
    return false;
}

// A connector that is not installed is never included, and one with a negative component is
// included whatever the mask says. The others need their bit: component 37 is bit 5 of word 1.
bool EngineConnector::IsIncluded(const ComponentMask* mask) const
{
    if (!installed) {
        return false;
    }
    if (component < 0) {
        return true;
    }
    // A mask too short for the component leaves it out: with one word, components 0 to 31 are
    // covered and 32 is refused before words is read. A null mask leaves out all connectors that
    // have a component.
    if (mask == nullptr || mask->wordCount * 32u <= static_cast<unsigned>(component)) {
        return false;
    }
    return (mask->words[component / 32] & (1u << (component % 32))) != 0;
}

// Gives the text written into system records and field list names. A code without a name of its
// own still gets a distinct text, such as "Data type 12".
std::string DataTypeName(int16_t code)
{
    switch (code) {
    case 0: return "Appointments";
    case 3: return "Contacts";
    case 4: return "Tasks";
    case 6: return "Memos";
    case 7: return "E-mail";
    default: return "Data type " + std::to_string(code);
    }
}

HRESULT CEngineDescription::Load(const std::wstring& productDirectory)
{
    // Emptied first, so that a second load does not add to the first or find its keys as
    // duplicates.
    connectors_.clear();
    profiles_.clear();
    entries_.clear();
    currentEntry_ = -1;
    const std::wstring widePath = productDirectory + L"\\" + kEngineDescriptionFile;
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    // A missing description has its own result code, apart from a description with bad content.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kEngineNoDescription;
    }
    // Files that cannot be read hold no keys.
    EngineIniFile file;
    // An unreadable description ends as kEngineBadDescription below, since it lists no connectors.
    IgnoreResult(file.Read(widePath));
    EngineIniFile installFile;
    // Without this file the load still succeeds; connectors that take their identifier from it
    // count as not installed.
    IgnoreResult(installFile.Read(productDirectory + L"\\" + Utf8ToWide(kInstallFile)));

    const std::vector<std::string> connectorKeys = SplitList(Value(kConfigurationSection, "Connectors", file));
    if (connectorKeys.empty()) {
        return kEngineBadDescription;
    }
    std::set<int16_t> numbers;
    for (const std::string& key : connectorKeys) {
        // Looks among the connectors read so far, so a key listed twice is refused.
        if (FindConnector(key) != nullptr) {
            return kEngineBadDescription;
        }
        HRESULT hr = ReadConnector(key, file, installFile);
        if (FAILED(hr)) {
            return hr;
        }
        // ReadConnector has just appended its connector, so back() is the one of this key. Two
        // connectors with one number could not be told apart in the table file and in profile
        // records, which refer to systems by number.
        if (!numbers.insert(connectors_.back().systemNumber).second) {
            return kEngineBadDescription;
        }
    }
    mainConnector_ = TrimBlanks(Value(kConfigurationSection, "MainConnector", file));
    if (mainConnector_.empty()) {
        // Without a MainConnector key the first connector listed is the main one; the list is not
        // empty here.
        mainConnector_ = connectors_.front().key;
    }
    if (FindConnector(mainConnector_) == nullptr) {
        return kEngineBadDescription;
    }
    for (const std::string& key : SplitList(Value(kConfigurationSection, "Profiles", file))) {
        HRESULT hr = ReadProfile(key, file);
        if (FAILED(hr)) {
            return hr;
        }
    }
    for (const std::string& key : SplitList(Value(kConfigurationSection, "Entries", file))) {
        HRESULT hr = ReadEntry(key, file);
        if (FAILED(hr)) {
            return hr;
        }
    }
    const std::string current = TrimBlanks(Value(kConfigurationSection, "CurrentEntry", file));
    if (!current.empty()) {
        // At most one entry can match: a key listed twice would read the same section, and
        // ReadEntry refuses its repeated identifier.
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key == current) {
                currentEntry_ = static_cast<int>(i);
            }
        }
        // Without a CurrentEntry key the index stays -1, which is allowed; a key that names no
        // entry is an error.
        if (currentEntry_ < 0) {
            return kEngineBadDescription;
        }
    }
    return S_OK;
}

// Fills a local connector and appends it as the last step, so a failure leaves no half-read
// connector in the list.
HRESULT CEngineDescription::ReadConnector(const std::string& key, const EngineIniFile& file,
                                          const EngineIniFile& installFile)
{
    const std::string section = "Connector " + key;
    EngineConnector connector;
    connector.key = key;
    connector.name = Value(section, "Name", file);
    connector.shortName = Value(section, "ShortName", file);
    long number = 0;
    // The range starts at 1 and ends at the largest int16_t, so the cast below loses nothing.
    if (connector.name.empty() || connector.name.size() > kEngineMaxNameBytes ||
        connector.shortName.size() > kMaxShortNameBytes ||
        !ParseNumber(Value(section, "SystemNumber", file), 1, 32767, number)) {
        return kEngineBadDescription;
    }
    connector.systemNumber = static_cast<int16_t>(number);

    const std::string idText = Value(section, "Id", file);
    // An Id in the description wins, and the install keys are then not looked at. Without it both
    // install keys are required.
    if (!idText.empty()) {
        if (!ParseBracedGuid(idText, connector.id)) {
            return kEngineBadDescription;
        }
    } else {
        const std::string installSection = Value(section, "InstallSection", file);
        const std::string installKey = Value(section, "InstallKey", file);
        if (installSection.empty() || installKey.empty()) {
            return kEngineBadDescription;
        }
        // Not installed when conn_install.cfg has no identifier for it.
        connector.id = InstalledId(installFile, installSection, installKey);
    }
    // The null identifier stands for "not installed", from whichever source it came.
    connector.installed = !IsNullGuid(connector.id);
    connector.idText = IdentifierText(connector.id);
    const std::string secondIdText = Value(section, "SecondId", file);
    if (!secondIdText.empty()) {
        GUID second{};
        if (!ParseBracedGuid(secondIdText, second)) {
            return kEngineBadDescription;
        }
        connector.secondIdText = IdentifierText(second);
    }

    for (const std::string& item : SplitList(Value(section, "DataTypes", file))) {
        long code = 0;
        // The range check runs first, so the cast in the duplicate check is exact.
        if (!ParseNumber(item, 0, 32767, code) || connector.HasDataType(static_cast<int16_t>(code))) {
            return kEngineBadDescription;
        }
        connector.dataTypes.push_back(static_cast<int16_t>(code));
    }
    for (int16_t code : connector.dataTypes) {
        // The fields of data type 3 are under the key "Fields3". Keys for data types the connector
        // does not list are not read.
        const std::string fieldsKey = "Fields" + std::to_string(code);
        std::vector<std::string> fields = SplitList(Value(section, fieldsKey.c_str(), file));
        for (const std::string& field : fields) {
            if (field.size() > kMaxFieldNameBytes) {
                return kEngineBadDescription;
            }
        }
        // Only types with fields get an element in the map, and the table file gets one field list
        // per element.
        if (!fields.empty()) {
            connector.fields[code] = std::move(fields);
        }
    }
    const std::string component = Value(section, "Component", file);
    if (!component.empty()) {
        long value = 0;
        if (!ParseNumber(component, 0, kComponentCount - 1, value)) {
            return kEngineBadDescription;
        }
        connector.component = static_cast<int>(value);
    }
    // A connector may be the own connector unless the description says otherwise.
    if (!ParseFlag(Value(section, "OwnConnector", file), true, connector.ownConnector)) {
        return kEngineBadDescription;
    }
    connectors_.push_back(std::move(connector));
    return S_OK;
}

// Needs the connectors to be loaded, since an unknown partner makes the description bad. Whether
// both sides have the data type is not checked here; WriteProfileFile passes over such profiles.
HRESULT CEngineDescription::ReadProfile(const std::string& key, const EngineIniFile& file)
{
    const std::string section = "Profile " + key;
    EngineProfile profile;
    profile.key = key;
    profile.partner = Value(section, "Partner", file);
    long dataType = 0;
    // Remains -1 when the section has no OptionCode; a value that is present must fit an int16_t.
    long optionCode = -1;
    const std::string optionText = Value(section, "OptionCode", file);
    if (FindConnector(profile.partner) == nullptr || !ParseNumber(Value(section, "DataType", file), 0, 32767, dataType) ||
        (!optionText.empty() && !ParseNumber(optionText, -32768, 32767, optionCode))) {
        return kEngineBadDescription;
    }
    profile.dataType = static_cast<int16_t>(dataType);
    profile.optionCode = static_cast<int16_t>(optionCode);
    profiles_.push_back(std::move(profile));
    return S_OK;
}

// An entry needs a name and an identifier that is neither null nor used by an earlier entry. The
// state may be absent and is then 0.
HRESULT CEngineDescription::ReadEntry(const std::string& key, const EngineIniFile& file)
{
    const std::string section = "Entry " + key;
    EngineEntry entry;
    entry.key = key;
    entry.name = Value(section, "Name", file);
    const std::string idText = Value(section, "Id", file);
    const std::string stateText = Value(section, "State", file);
    long state = 0;
    // The upper bound is the largest value of a 32-bit long, which is what long is on Windows; as
    // no negative value passes, the cast to uint32_t keeps the number.
    if (entry.name.empty() || !ParseBracedGuid(idText, entry.id) || IsNullGuid(entry.id) ||
        (!stateText.empty() && !ParseNumber(stateText, 0, 0x7FFFFFFF, state))) {
        return kEngineBadDescription;
    }
    for (const EngineEntry& other : entries_) {
        if (::IsEqualGUID(other.id, entry.id)) {
            return kEngineBadDescription;
        }
    }
    entry.state = static_cast<uint32_t>(state);
    entries_.push_back(std::move(entry));
    return S_OK;
}

// Keys are compared exactly, including case. The pointer refers to an element of connectors_, so
// it must not be kept across a later Load, which clears the list, nor while connectors are still
// being added.
const EngineConnector* CEngineDescription::FindConnector(const std::string& key) const
{
    for (const EngineConnector& connector : connectors_) {
        if (connector.key == key) {
            return &connector;
        }
    }
    return nullptr;
}

const EngineConnector* CEngineDescription::FindConnectorById(const GUID& id) const
{
    for (const EngineConnector& connector : connectors_) {
        // Connectors that are not installed all have the null identifier; without this test a null
        // id would find the first of them.
        if (connector.installed && ::IsEqualGUID(connector.id, id)) {
            return &connector;
        }
    }
    return nullptr;
}

// Prefers the connector the description names, if the mask includes it. Otherwise the first
// included connector in list order that may be an own connector takes its place, and null means
// there is none.
const EngineConnector* CEngineDescription::MainConnector(const ComponentMask* mask) const
{
    const EngineConnector* main = FindConnector(mainConnector_);
    if (main != nullptr && main->IsIncluded(mask)) {
        return main;
    }
    for (const EngineConnector& connector : connectors_) {
        if (connector.IsIncluded(mask) && connector.ownConnector) {
            return &connector;
        }
    }
    return nullptr;
}

} // namespace cu
