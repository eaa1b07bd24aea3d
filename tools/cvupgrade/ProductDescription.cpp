#include "tools/cvupgrade/ProductDescription.h"

#include "configurationupgrade/connectors/ConnectorLibraryPath.h"
#include "configurationupgrade/handlers/BuiltInHandlerTable.h"
#include "configurationupgrade/support/ComValues.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/XmlDeclarationCheck.h"
#include "tools/cvinspect/InspectMessages.h"

#include <msxml2.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwctype>

namespace cu {
namespace tools {

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kInstalledConnectorsFile[] = L"conn_install.cfg";
constexpr char kHandlerExport[] = "GetConnectorUpgradeHandler";
// A description larger than this is not one (the library refuses it too).
constexpr LONGLONG kMaxDescriptionBytes = 16ll * 1024 * 1024;

// IXMLDOMDocument2 {2933BF95-7B36-11D2-B20E-00C04F983E60}; the import
// libraries do not define it.
constexpr IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// The document classes the library tries, newest first.
constexpr const wchar_t* kDocumentClasses[] = {
    L"{88d96a05-f192-11d4-a65f-0040963251e5}",
    L"{88d969e5-f192-11d4-a65f-0040963251e5}",
    L"{88D969C0-F192-11D4-A65F-0040963251E5}",
    L"{f5078f32-c551-11d3-89b9-0000f81fe221}",
};

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The text of an attribute of an element node; false when it has none.
bool Attribute(IXMLDOMNode* node, const wchar_t* name, std::wstring& value)
{
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (node->get_attributes(attributes.GetAddressOf()) != S_OK || !attributes)
        return false;
    Bstr attributeName(name);
    ComPtr<IXMLDOMNode> attribute;
    if (attributeName.get() == nullptr ||
        attributes->getNamedItem(attributeName.get(), attribute.GetAddressOf()) != S_OK || !attribute) {
        return false;
    }
    Bstr text;
    if (attribute->get_text(text.put()) != S_OK)
        return false;
    value = text.text();
    return true;
}

// The element children of node, in document order.
std::vector<ComPtr<IXMLDOMNode>> ElementChildren(IXMLDOMNode* node)
{
    std::vector<ComPtr<IXMLDOMNode>> children;
    ComPtr<IXMLDOMNodeList> list;
    long count = 0;
    if (node->get_childNodes(list.GetAddressOf()) != S_OK || !list || list->get_length(&count) != S_OK) {
        return children;
    }
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        DOMNodeType type = NODE_INVALID;
        if (list->get_item(i, child.GetAddressOf()) == S_OK && child && child->get_nodeType(&type) == S_OK &&
            type == NODE_ELEMENT) {
            children.push_back(child);
        }
    }
    return children;
}

std::string ReadBytes(const std::wstring& path, std::vector<uint8_t>& bytes)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) {
        return "cannot be read: " + inspect::Win32Message(::GetLastError());
    }
    if (size.QuadPart > kMaxDescriptionBytes) {
        return "is larger than 16 MiB";
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return "cannot be read: " + inspect::Win32Message(::GetLastError());
    }
    return std::string();
}

// Loads the bytes into a document of the first class the platform offers;
// "" or the parser's reason.
std::string LoadDocument(const std::vector<uint8_t>& bytes, ComPtr<IXMLDOMDocument2>& document)
{
    for (const wchar_t* text : kDocumentClasses) {
        CLSID id{};
        if (SUCCEEDED(::CLSIDFromString(text, &id)) &&
            SUCCEEDED(::CoCreateInstance(id, nullptr, CLSCTX_ALL, kIidXmlDomDocument2,
                                         reinterpret_cast<void**>(document.ReleaseAndGetAddressOf()))) &&
            document) {
            break;
        }
    }
    if (!document) {
        return "no XML document class can be created";
    }
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    ComPtr<IStream> stream;
    ULONG written = 0;
    LARGE_INTEGER zero{};
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf())) ||
        (!bytes.empty() && (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
                            written != bytes.size())) ||
        FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
        return "out of memory";
    }
    Variant source;
    source.get().vt = VT_UNKNOWN;
    source.get().punkVal = stream.Detach();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->load(source.get(), &loaded) == S_OK && loaded == VARIANT_TRUE) {
        return std::string();
    }
    // The parser's error: its code, and where it names them its line and reason.
    ComPtr<IXMLDOMParseError> error;
    long code = 0;
    long line = 0;
    Bstr reason;
    std::string why = "not well-formed XML";
    if (document->get_parseError(error.GetAddressOf()) == S_OK && error) {
        if (error->get_errorCode(&code) == S_OK && code != 0) {
            char text[16];
            std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(code));
            why += std::string(" (the parser's error ") + text + ")";
        }
        if (error->get_line(&line) == S_OK && line > 0)
            why += ", line " + std::to_string(line);
        if (error->get_reason(reason.put()) == S_OK) {
            std::wstring text = reason.text();
            while (!text.empty() && std::iswspace(text.back()))
                text.pop_back();
            if (!text.empty())
                why += ": " + WideToUtf8(text);
        }
    }
    return why;
}

bool SameId(const std::wstring& a, const std::wstring& b) { return !a.empty() && Upper(a) == Upper(b); }

// Whether an old version of the description stands for the old main connector,
// as the library's version map pairs them: its identifier (or translator
// identifier) is the main connector's, with the main system's number.
bool Names(const DescribedOldVersion& version, const OldMainConnector& old)
{
    return (SameId(version.guid, old.id) || SameId(version.translatorGuid, old.id)) && version.systemId == old.system;
}

// Why the upgrade handler of the connector cannot be made; empty when the
// product has all it needs.
std::string HandlerProblem(const std::wstring& productDirectory, const DescribedConnector& connector,
                           const std::wstring& connectorId)
{
    if (connector.hasCustomHandler && !connector.customHandler.empty()) {
        const std::string named = "its CustomUpgradeHandler \"" + WideToUtf8(connector.customHandler) + "\"";
        std::wstring path;
        if (!ResolveConnectorLibraryPath(productDirectory, connector.customHandler, path)) {
            return named + " is refused: a connector library is named relative to the product directory " +
                   WideToUtf8(productDirectory) + " and lies inside it";
        }
        if (!IsFile(path)) {
            return named + " is missing (" + WideToUtf8(path) + ")";
        }
        // Mapped only, so that none of its code runs here.
        UniqueModule library(::LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
        if (!library) {
            return named + " cannot be loaded: " + inspect::Win32Message(::GetLastError());
        }
        if (::GetProcAddress(library.get(), kHandlerExport) == nullptr) {
            return named + " has no " + kHandlerExport + " export";
        }
        return std::string();
    }
    const BuiltInHandlerRows rows = BuiltInHandlers();
    for (size_t i = 0; i < rows.count; ++i) {
        const BuiltInHandlerRow& row = rows.rows[i];
        if (row.creator != nullptr &&
            SameId(InstalledConnectorId(productDirectory, Utf8ToWide(row.connectorName), Utf8ToWide(row.libraryFile)),
                   connectorId)) {
            return std::string();
        }
    }
    return "it names no CustomUpgradeHandler and no built-in handler serves it (the built-in handlers are found "
           "under their own sections and keys of conn_install.cfg)";
}

} // namespace

std::string ReadProductDescription(const std::wstring& path, std::vector<DescribedConnector>& connectors)
{
    connectors.clear();
    const std::string shown = WideToUtf8(path);
    if (!IsFile(path)) {
        return shown + " is missing";
    }
    std::vector<uint8_t> bytes;
    std::string problem = ReadBytes(path, bytes);
    if (!problem.empty()) {
        return shown + " " + problem;
    }
    if (const char* declaration = CheckXmlDeclaration(bytes)) {
        return shown + ": " + declaration;
    }
    const ComInitialization com;
    ComPtr<IXMLDOMDocument2> document;
    problem = LoadDocument(bytes, document);
    if (!problem.empty()) {
        return shown + ": " + problem;
    }
    Bstr query(L"CONNECTORS");
    ComPtr<IXMLDOMNode> root;
    if (query.get() == nullptr || document->selectSingleNode(query.get(), root.GetAddressOf()) != S_OK || !root) {
        return shown + ": it has no CONNECTORS element";
    }
    for (const ComPtr<IXMLDOMNode>& node : ElementChildren(root.Get())) {
        DescribedConnector connector;
        if (!Attribute(node.Get(), L"SectionKey", connector.section) ||
            !Attribute(node.Get(), L"GUIDManagerKey", connector.key)) {
            continue;
        }
        connector.hasCustomHandler = Attribute(node.Get(), L"CustomUpgradeHandler", connector.customHandler);
        for (const ComPtr<IXMLDOMNode>& child : ElementChildren(node.Get())) {
            DescribedOldVersion version;
            std::wstring system;
            if (!Attribute(child.Get(), L"Name", version.name) || !Attribute(child.Get(), L"GUID", version.guid) ||
                !Attribute(child.Get(), L"TranslatorGUID", version.translatorGuid) ||
                !Attribute(child.Get(), L"SystemID", system)) {
                break;
            }
            version.systemId = std::wcstol(system.c_str(), nullptr, 10);
            connector.oldVersions.push_back(version);
        }
        connectors.push_back(connector);
    }
    return std::string();
}

std::wstring InstalledConnectorId(const std::wstring& productDirectory, const std::wstring& section,
                                  const std::wstring& key)
{
    if (productDirectory.empty())
        return std::wstring();
    wchar_t value[260] = {};
    const std::wstring file = productDirectory + L"\\" + kInstalledConnectorsFile;
    ::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value, 260, file.c_str());
    GUID id{};
    if (value[0] != L'{' || FAILED(::CLSIDFromString(value, &id)))
        return std::wstring();
    wchar_t text[40] = {};
    ::StringFromGUID2(id, text, 40);
    return text;
}

MainConnectorFinding FindMainConnector(const std::wstring& productDirectory, const OldMainConnector& old)
{
    MainConnectorFinding finding;
    finding.old = old;
    std::vector<DescribedConnector> connectors;
    const std::string problem = ReadProductDescription(productDirectory + L"\\configurationupgrade.xml", connectors);
    if (!problem.empty()) {
        finding.cause = problem;
        return finding;
    }
    finding.determined = old.read;
    for (const DescribedConnector& connector : connectors) {
        const std::wstring id = InstalledConnectorId(productDirectory, connector.section, connector.key);
        if (id.empty())
            continue;
        bool names = connector.oldVersions.empty() && SameId(id, old.id);
        for (const DescribedOldVersion& version : connector.oldVersions) {
            names = names || Names(version, old);
        }
        if (!names)
            continue;
        finding.replaced = true;
        finding.connector = connector;
        finding.connectorId = id;
        finding.handlerProblem = HandlerProblem(productDirectory, connector, id);
        break;
    }
    return finding;
}

std::string OldMainConnectorText(const OldMainConnector& old)
{
    return "\"" + old.name + "\" " + (old.id.empty() ? std::string("(no identifier)") : WideToUtf8(old.id)) +
           " (system " + std::to_string(old.system) + ")";
}

std::string DescribedConnectorText(const MainConnectorFinding& finding)
{
    return "[" + WideToUtf8(finding.connector.section) + "] " + WideToUtf8(finding.connector.key) + " " +
           WideToUtf8(finding.connectorId);
}

} // namespace tools
} // namespace cu
