#include "configurationupgrade/connectors/ImplConfigurationXMLReader.h"

#include "configurationupgrade/connectors/ImplConnectorVersionMap.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/ComValues.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/ResultMacros.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/XmlDeclarationCheck.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <new>
#include <vector>

namespace cu {

using Microsoft::WRL::ComPtr;
namespace S = SystemRecordLayout;

namespace {

constexpr const char* kUnit = "ImplConfigurationXMLReader";
constexpr wchar_t kTablesFileName[] = L"tables.itb";
constexpr wchar_t kInstalledConnectorsFileName[] = L"conn_install.cfg";
constexpr wchar_t kRootElement[] = L"CONNECTORS";

// IXMLDOMDocument2; the platform's import libraries do not define it.
// {2933BF95-7B36-11D2-B20E-00C04F983E60}
constexpr IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// The DOM document classes, newest first; the first one that can be created
// reads the description.
struct DocumentClass {
    const wchar_t* classId;
    bool msxml6;
};
constexpr DocumentClass kDocumentClasses[] = {
    {L"{88d96a05-f192-11d4-a65f-0040963251e5}", true},   // MSXML 6
    {L"{88d969e5-f192-11d4-a65f-0040963251e5}", false},  // MSXML 5
    {L"{88D969C0-F192-11D4-A65F-0040963251E5}", false},  // MSXML 4
    {L"{f5078f32-c551-11d3-89b9-0000f81fe221}", false},  // MSXML 3
};

// S_OK with the attribute's text in value; S_FALSE when the attribute is
// absent; the DOM's failure otherwise.
HRESULT ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, std::wstring& value)
{
    Bstr attributeName(name);
    if (attributeName.get() == nullptr) {
        return CU_E_OUT_OF_MEMORY;
    }
    ComPtr<IXMLDOMNode> attribute;
    HRESULT hr = attributes->getNamedItem(attributeName.get(), attribute.GetAddressOf());
    if (hr != S_OK || !attribute) {
        return Failed(hr) ? hr : S_FALSE;
    }
    Bstr text;
    hr = attribute->get_text(text.put());
    if (hr != S_OK) {
        return Failed(hr) ? hr : S_FALSE;
    }
    value = text.text();
    return S_OK;
}

// The attributes of an element node; S_FALSE (and none) for other nodes.
HRESULT NodeAttributes(IXMLDOMNode* node, ComPtr<IXMLDOMNamedNodeMap>& attributes)
{
    const HRESULT hr = node->get_attributes(attributes.ReleaseAndGetAddressOf());
    if (hr != S_OK || !attributes) {
        return Failed(hr) ? hr : S_FALSE;
    }
    return S_OK;
}

// Calls visit(child) for every element child of node in document order, until
// visit answers false. Text, comments and other node kinds are passed over.
template <typename Visit>
HRESULT ForEachElementChild(IXMLDOMNode* node, Visit visit)
{
    ComPtr<IXMLDOMNodeList> children;
    HRESULT hr = node->get_childNodes(children.GetAddressOf());
    if (hr != S_OK || !children) {
        return Failed(hr) ? hr : CU_S_OK;
    }
    long count = 0;
    hr = children->get_length(&count);
    if (Failed(hr)) {
        return hr;
    }
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        if (children->get_item(i, child.GetAddressOf()) != S_OK || !child) {
            continue;
        }
        DOMNodeType type = NODE_INVALID;
        if (Failed(child->get_nodeType(&type)) || type != NODE_ELEMENT) {
            continue;
        }
        if (!visit(child.Get())) {
            break;
        }
    }
    return CU_S_OK;
}

// A braced GUID text; anything else (also a ProgID, which CLSIDFromString
// would resolve) gives false and leaves out unchanged.
bool ParseBracedGuid(const std::wstring& text, GUID& out)
{
    if (text.empty() || text[0] != L'{') {
        return false;
    }
    GUID parsed{};
    if (Failed(::CLSIDFromString(text.c_str(), &parsed))) {
        return false;
    }
    out = parsed;
    return true;
}

bool IsNullGuid(const GUID& id) { return IsEqualGUID(id, GUID{}); }

// The fields of a system record that the reader uses.
struct SystemRecordFields {
    std::string name;
    int16_t systemNumber = 0;
    std::string firstId;
    std::string secondId;
};

// False when the record is too short to hold them.
bool ParseSystemRecord(const std::vector<uint8_t>& record, SystemRecordFields& out)
{
    const ByteView view(record);
    return view.I16(S::kSystemNumber, out.systemNumber) && view.Text(S::kName, S::kNameSize, out.name) &&
           view.Text(S::kFirstId, S::kIdSize, out.firstId) && view.Text(S::kSecondId, S::kIdSize, out.secondId);
}

// The whole system record of id: 0, the table file's failure or CU_E_OUT_OF_MEMORY.
// A record that is too short for its fields counts as unreadable.
HRESULT ReadSystemRecord(CTableFileWrapper& tables, const GUID& id, SystemRecordFields& fields)
{
    uint32_t size = 0;
    HRESULT hr = tables.GetSystemRecordById(id, &size, nullptr);
    if (Failed(hr)) {
        return hr;
    }
    std::vector<uint8_t> record;
    try {
        record.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    hr = tables.GetSystemRecordById(id, &size, record.data());
    if (Failed(hr)) {
        return hr;
    }
    record.resize(size);
    if (!ParseSystemRecord(record, fields)) {
        return TkSSLog_Error(kUnit, __LINE__, static_cast<long>(size), CU_E_TABLE_FILE);
    }
    return CU_S_OK;
}

// The key under which a connector's system record is found: its identifier,
// or its translator identifier when it has none.
const GUID& RecordKey(const ConnectorVersionInfo& entry)
{
    return IsNullGuid(entry.id) ? entry.translatorId : entry.id;
}

// The identifier texts of an old record are in the old system's ANSI code page.
GUID AnsiGuid(const std::string& text)
{
    GUID id{};
    std::wstring wide;
    if (CodePageToWide(text, CP_ACP, wide)) {
        ParseBracedGuid(wide, id);
    }
    return id;
}

// Creates the first DOM document class that the platform offers.
HRESULT CreateDocument(ComPtr<IXMLDOMDocument2>& document, bool& msxml6)
{
    HRESULT hr = REGDB_E_CLASSNOTREG;
    for (const DocumentClass& documentClass : kDocumentClasses) {
        CLSID classId{};
        if (Failed(::CLSIDFromString(documentClass.classId, &classId))) {
            continue;
        }
        hr = ::CoCreateInstance(classId, nullptr, CLSCTX_ALL, kIidXmlDomDocument2,
                                reinterpret_cast<void**>(document.ReleaseAndGetAddressOf()));
        if (Succeeded(hr) && document) {
            msxml6 = documentClass.msxml6;
            return S_OK;
        }
    }
    return Failed(hr) ? hr : E_NOINTERFACE;
}

// The description is read into memory and its XML declaration checked before
// the platform's parser sees it (XmlDeclarationCheck.h).
constexpr size_t kMaxDescriptionBytes = 16u * 1024u * 1024u;
// The description file's bytes (at most kMaxDescriptionBytes): S_OK,
// CU_E_OUT_OF_MEMORY, or CU_E_DESCRIPTION_NOT_LOADED when it cannot be read.
HRESULT ReadDescription(const std::wstring& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) {
        return TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(path).c_str(), ResultFromWin32(::GetLastError()),
                                CU_E_DESCRIPTION_NOT_LOADED);
    }
    if (size.QuadPart > static_cast<LONGLONG>(kMaxDescriptionBytes)) {
        return TkSSLog_Error_S(kUnit, __LINE__, "The upgrade description is too large.",
                               CU_E_DESCRIPTION_NOT_LOADED);
    }
    try {
        bytes.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(path).c_str(), ResultFromWin32(::GetLastError()),
                                CU_E_DESCRIPTION_NOT_LOADED);
    }
    return S_OK;
}

// Parser settings, then a synchronous load of the description's bytes from
// memory: S_OK or CU_E_DESCRIPTION_NOT_LOADED.
HRESULT LoadDocument(IXMLDOMDocument2* document, bool msxml6, const std::wstring& path,
                     const std::vector<uint8_t>& bytes)
{
    // The description is parsed as a whole before it is read.
    document->put_async(VARIANT_FALSE);
    if (msxml6) {
        document->put_validateOnParse(VARIANT_FALSE);
        Variant prohibitDtd;
        prohibitDtd.get().vt = VT_BOOL;
        prohibitDtd.get().boolVal = VARIANT_FALSE;
        Bstr property(L"ProhibitDTD");
        if (property.get() != nullptr) {
            document->setProperty(property.get(), prohibitDtd.get());
        }
    }
    // External entities and DTDs are never fetched: the description needs
    // none, and resolving them would let the file pull in content from other
    // files or the network.
    document->put_resolveExternals(VARIANT_FALSE);

    ComPtr<IStream> stream;
    HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    ULONG written = 0;
    if (Succeeded(hr) && !bytes.empty()) {
        hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (Succeeded(hr) && written != bytes.size()) hr = CU_HR_E_OUTOFMEMORY;
    }
    LARGE_INTEGER zero{};
    if (Succeeded(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (Failed(hr)) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    Variant source;
    source.get().vt = VT_UNKNOWN;
    source.get().punkVal = stream.Detach();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->load(source.get(), &loaded);
    if (hr != S_OK || loaded != VARIANT_TRUE) {
        // The parser's reason and line, so that the log says what is wrong.
        std::string why = WideToUtf8(path);
        ComPtr<IXMLDOMParseError> error;
        BSTR reason = nullptr;
        long line = 0;
        if (SUCCEEDED(document->get_parseError(error.GetAddressOf())) && error &&
            SUCCEEDED(error->get_reason(&reason)) && reason != nullptr) {
            IgnoreResult(error->get_line(&line)); // 0 when the parser names no line
            std::wstring text(reason);
            while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
                text.pop_back();
            why += ": line " + std::to_string(line) + ": " + WideToUtf8(text);
        }
        ::SysFreeString(reason);
        return TkSSLog_Error_SL(kUnit, __LINE__, why.c_str(), hr, CU_E_DESCRIPTION_NOT_LOADED);
    }
    return S_OK;
}

} // namespace

HRESULT ImplConfigurationXMLReader::Open(const wchar_t* productDirectory, const wchar_t* descriptionPath,
                                         const wchar_t* oldConfigDirectory, const wchar_t* newConfigDirectory)
{
    if (productDirectory == nullptr || descriptionPath == nullptr || oldConfigDirectory == nullptr ||
        newConfigDirectory == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        descriptionPath_ = descriptionPath;
        oldConfigDirectory_ = oldConfigDirectory;
        newConfigDirectory_ = newConfigDirectory;
        productDirectory_ = productDirectory;
        HRESULT hr = OpenNewTables((newConfigDirectory_ + L"\\" + kTablesFileName).c_str());
        if (Succeeded(hr)) {
            hr = OpenOldTables((oldConfigDirectory_ + L"\\" + kTablesFileName).c_str());
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

HRESULT ImplConfigurationXMLReader::ReadConnectorVersionMap(IConnectorsVersionMap** out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    // COM for this call; every DOM object below is released before it ends.
    ComInitialization com;
    ComPtr<IXMLDOMDocument2> document;
    bool msxml6 = false;
    HRESULT hr = CreateDocument(document, msxml6);
    if (Failed(hr)) {
        return TkSSLog_Error_SL(kUnit, __LINE__, "no XML document class", hr, CU_E_DESCRIPTION_NOT_LOADED);
    }
    std::vector<uint8_t> bytes;
    hr = ReadDescription(descriptionPath_, bytes);
    if (Succeeded(hr)) {
        try {
            const char* problem = CheckXmlDeclaration(bytes);
            if (problem != nullptr) {
                const std::string line = WideToUtf8(descriptionPath_) + ": " + problem + ".";
                hr = TkSSLog_Error_S(kUnit, __LINE__, line.c_str(), CU_E_DESCRIPTION_NOT_LOADED);
            }
        } catch (const std::bad_alloc&) {
            hr = TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
        }
    }
    if (Succeeded(hr)) {
        hr = LoadDocument(document.Get(), msxml6, descriptionPath_, bytes);
    }
    if (hr == CU_E_OUT_OF_MEMORY) {
        return hr;
    }
    if (Failed(hr)) {
        return CU_E_DESCRIPTION_NOT_LOADED;
    }
    return ReadConnectors(document.Get(), out);
}

HRESULT ImplConfigurationXMLReader::Close()
{
    // The old table file is only read: what its close answers changes nothing.
    IgnoreResult(CloseOldTables());
    return CloseNewTables();
}

HRESULT ImplConfigurationXMLReader::ReadConnectors(IXMLDOMDocument2* document, IConnectorsVersionMap** out)
{
    if (document == nullptr || out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    Bstr rootQuery(kRootElement);
    if (rootQuery.get() == nullptr) {
        return CU_E_OUT_OF_MEMORY;
    }
    ComPtr<IXMLDOMNode> root;
    const HRESULT selected = document->selectSingleNode(rootQuery.get(), root.GetAddressOf());

    ImplConnectorVersionMap* map = new (std::nothrow) ImplConnectorVersionMap();
    if (map == nullptr) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    *out = map;
    if (selected != S_OK || !root) {
        // A description without the root lists no connector.
        TkSSLog_Error_S(kUnit, __LINE__, "no CONNECTORS root", CU_E_DESCRIPTION_NOT_LOADED);
        return CU_S_OK;
    }
    // A connector that cannot be read is left out; the others still count.
    return ForEachElementChild(root.Get(), [this, map](IXMLDOMNode* connector) {
        IgnoreResult(ReadConnector(connector, map));
        return true;
    });
}

HRESULT ImplConfigurationXMLReader::ReadConnector(IXMLDOMNode* connectorNode, IConnectorsVersionMap* map)
{
    if (connectorNode == nullptr || map == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        std::wstring sectionKey, customHandler, guidManagerKey;
        if (NodeAttributes(connectorNode, attributes) != S_OK ||
            ReadAttribute(attributes.Get(), L"SectionKey", sectionKey) != S_OK) {
            return TkSSLog_Error_S(kUnit, __LINE__, "CONNECTOR without SectionKey", CU_E_DESCRIPTION_ATTRIBUTE_MISSING);
        }
        const bool hasHandler = ReadAttribute(attributes.Get(), L"CustomUpgradeHandler", customHandler) == S_OK;
        if (ReadAttribute(attributes.Get(), L"GUIDManagerKey", guidManagerKey) != S_OK) {
            return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(sectionKey).c_str(),
                                   CU_E_DESCRIPTION_ATTRIBUTE_MISSING);
        }

        const std::string installedConnectors =
            WideToUtf8(productDirectory_ + L"\\" + kInstalledConnectorsFileName);
        const std::string section = WideToUtf8(sectionKey);
        GUID id{};
        ReadGuidFromIni(&id, section.c_str(), WideToUtf8(guidManagerKey).c_str(), installedConnectors.c_str());
        if (IsNullGuid(id)) {
            // A connector that this installation does not have: not an error.
            LogTracef("%s: connector %s is not installed", kUnit, section.c_str());
            return CU_E_CONNECTOR_NOT_INSTALLED;
        }

        ConnectorVersionInfo entry;
        if (hasHandler) {
            entry.customHandler = WideToUtf8(customHandler);
        }
        CU_RETURN_IF_FAILED_MSG(ReadConnectorIdentity(&id, &entry), section.c_str());
        ForEachElementChild(connectorNode, [this, &entry](IXMLDOMNode* oldVersion) {
            return Succeeded(ReadOldVersion(oldVersion, &entry));
        });
        if (entry.oldVersions.empty()) {
            const HRESULT hr = ReadOwnOldVersion(entry);
            if (Failed(hr)) {
                return hr;
            }
        }
        const uint32_t countBefore = map->GetCount();
        map->Add(entry);
        return map->GetCount() > countBefore ? CU_S_OK : CU_E_OUT_OF_MEMORY;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

HRESULT ImplConfigurationXMLReader::ReadOwnOldVersion(ConnectorVersionInfo& entry)
{
    ConnectorVersionInfo own;
    own.name = entry.name;
    own.id = entry.id;
    own.translatorId = entry.translatorId;
    own.systemId = entry.systemId;
    entry.oldVersions.push_back(own);

    // The old configuration may know the same connector under another name:
    // then its own record stands for the old version.
    SystemRecordFields record;
    const HRESULT hr = ReadSystemRecord(oldTables_, RecordKey(entry), record);
    if (hr == CU_E_OUT_OF_MEMORY) {
        return hr;
    }
    if (Succeeded(hr) && record.name != entry.name) {
        ConnectorVersionInfo old;
        old.name = record.name;
        old.id = AnsiGuid(record.firstId);
        old.translatorId = AnsiGuid(record.secondId);
        old.systemId = record.systemNumber;
        entry.oldVersions.clear();
        entry.oldVersions.push_back(old);
    }
    return CU_S_OK;
}

HRESULT ImplConfigurationXMLReader::ReadConnectorIdentity(const GUID* id, ConnectorVersionInfo* entry)
{
    if (id == nullptr || entry == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        SystemRecordFields record;
        const HRESULT hr = ReadSystemRecord(newTables_, *id, record);
        if (Failed(hr)) {
            return hr;
        }
        entry->name = record.name;
        entry->systemId = record.systemNumber;
        entry->id = *id;
        ParseBracedGuid(Utf8ToWide(record.firstId.empty() ? record.secondId : record.firstId), entry->id);
        return CU_S_OK;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

HRESULT ImplConfigurationXMLReader::ReadOldVersion(IXMLDOMNode* oldVersionNode, ConnectorVersionInfo* entry)
{
    if (oldVersionNode == nullptr || entry == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    try {
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        HRESULT hr = NodeAttributes(oldVersionNode, attributes);
        if (hr != S_OK) {
            return Failed(hr) ? hr : CU_E_DESCRIPTION_ATTRIBUTE_MISSING;
        }
        std::wstring name, guid, translatorGuid, systemId;
        if (ReadAttribute(attributes.Get(), L"Name", name) != S_OK ||
            ReadAttribute(attributes.Get(), L"GUID", guid) != S_OK ||
            ReadAttribute(attributes.Get(), L"TranslatorGUID", translatorGuid) != S_OK ||
            ReadAttribute(attributes.Get(), L"SystemID", systemId) != S_OK) {
            // An incomplete old version is skipped; the next ones are still read.
            TkSSLog_Error_S(kUnit, __LINE__, "OLDVERSION lacks an attribute", CU_E_DESCRIPTION_ATTRIBUTE_MISSING);
            return CU_S_OK;
        }
        ConnectorVersionInfo old;
        old.name = WideToUtf8(name);
        if (!guid.empty() && !ParseBracedGuid(guid, old.id)) {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(guid).c_str(), CU_E_INVALID_ARGUMENT);
        }
        if (!translatorGuid.empty() && !ParseBracedGuid(translatorGuid, old.translatorId)) {
            TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(translatorGuid).c_str(), CU_E_INVALID_ARGUMENT);
        }
        old.systemId = static_cast<int32_t>(std::wcstol(systemId.c_str(), nullptr, 10));

        // Only an old version that the old configuration really holds, under
        // the stated system number, is kept; it takes the record's name.
        SystemRecordFields record;
        hr = ReadSystemRecord(oldTables_, RecordKey(old), record);
        if (hr == CU_E_OUT_OF_MEMORY) {
            return hr;
        }
        if (Failed(hr) || record.systemNumber != old.systemId) {
            return CU_S_OK;
        }
        old.name = record.name;
        entry->oldVersions.push_back(old);
        return CU_S_OK;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

HRESULT ImplConfigurationXMLReader::OpenNewTables(const wchar_t* path) { return newTables_.Open(path); }

HRESULT ImplConfigurationXMLReader::CloseNewTables() { return newTables_.Close(); }

HRESULT ImplConfigurationXMLReader::OpenOldTables(const wchar_t* path) { return oldTables_.Open(path); }

HRESULT ImplConfigurationXMLReader::CloseOldTables() { return oldTables_.Close(); }

HRESULT CreateConfigurationXMLReader(IConfigurationXMLReader** out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = new (std::nothrow) ImplConfigurationXMLReader();
    return *out != nullptr ? CU_S_OK : TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
}

} // namespace cu
