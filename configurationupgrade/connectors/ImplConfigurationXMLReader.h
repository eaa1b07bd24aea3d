// Reads the upgrade description "configurationupgrade.xml" through MSXML into a
// connector version map: one record per connector of the new version, its
// identity completed from the new configuration's tables.itb and its old
// versions from the old configuration's tables.itb.
//
// The description:
//     <CONNECTORS>
//       <CONNECTOR SectionKey="..." GUIDManagerKey="..." [CustomUpgradeHandler="lib.dll"]>
//         <OLDVERSION Name="..." GUID="{...}" TranslatorGUID="{...}" SystemID="n"/>
//       </CONNECTOR>
//     </CONNECTORS>
// SectionKey/GUIDManagerKey name the section and key of the product's
// conn_install.cfg that hold the connector's identifier.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/ConnectorVersionInfo.h"
#include "configurationupgrade/connectors/IConfigurationXMLReader.h"
#include "configurationupgrade/storage/CTableFileWrapper.h"

#include <windows.h>
#include <msxml2.h>

#include <string>

namespace cu {

// A description element lacks an attribute that it needs.
constexpr HRESULT CU_E_DESCRIPTION_ATTRIBUTE_MISSING = CU_HR_E_FAIL;

class ImplConfigurationXMLReader : public IConfigurationXMLReader {
public:
    ImplConfigurationXMLReader() = default;
    ImplConfigurationXMLReader(const ImplConfigurationXMLReader&) = delete;
    ImplConfigurationXMLReader& operator=(const ImplConfigurationXMLReader&) = delete;

    [[nodiscard]] HRESULT Open(const wchar_t* productDirectory, const wchar_t* descriptionPath,
                               const wchar_t* oldConfigDirectory, const wchar_t* newConfigDirectory) override;
    // CU_E_DESCRIPTION_NOT_LOADED when no MSXML document class can be created or the
    // description does not load; otherwise *out holds the map (the caller owns it).
    [[nodiscard]] HRESULT ReadConnectorVersionMap(IConnectorsVersionMap** out) override;
    [[nodiscard]] HRESULT Close() override;
    ~ImplConfigurationXMLReader() override = default;

    // Every CONNECTOR of the root "CONNECTORS" into a new map in *out; a
    // document without that root gives an empty map. Connectors that cannot be
    // read are left out.
    [[nodiscard]] virtual HRESULT ReadConnectors(IXMLDOMDocument2* document, IConnectorsVersionMap** out);
    [[nodiscard]] virtual HRESULT ReadConnector(IXMLDOMNode* connectorNode, IConnectorsVersionMap* map);
    // Name, system number and identifier of the connector's system record in
    // the new tables.itb.
    [[nodiscard]] virtual HRESULT ReadConnectorIdentity(const GUID* id, ConnectorVersionInfo* entry);
    // One OLDVERSION, checked against the old tables.itb; an old version that
    // is not there (or lacks an attribute) is skipped with 0.
    [[nodiscard]] virtual HRESULT ReadOldVersion(IXMLDOMNode* oldVersionNode, ConnectorVersionInfo* entry);
    [[nodiscard]] virtual HRESULT OpenNewTables(const wchar_t* path);
    [[nodiscard]] virtual HRESULT CloseNewTables();
    [[nodiscard]] virtual HRESULT OpenOldTables(const wchar_t* path);
    [[nodiscard]] virtual HRESULT CloseOldTables();

private:
    // The connector's only old version when the description names none.
    [[nodiscard]] HRESULT ReadOwnOldVersion(ConnectorVersionInfo& entry);

    std::wstring descriptionPath_;
    std::wstring oldConfigDirectory_;
    std::wstring newConfigDirectory_;
    std::wstring productDirectory_;
    CTableFileWrapper newTables_;
    CTableFileWrapper oldTables_;
};

} // namespace cu
