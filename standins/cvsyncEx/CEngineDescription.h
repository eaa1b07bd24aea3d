// The description of the new version's configuration, from which the stand-in
// sync engine builds every configuration: "cvsyncEx.ini" in the product
// directory (beside the engine), an INI file. The README ("The stand-in product
// installation") documents its sections and keys; in short:
//
//   [Configuration]  Connectors=K1,K2,...  MainConnector=K  Profiles=P1,...
//                    Entries=E1,...  CurrentEntry=E
//   [Connector K]    Name, SystemNumber, ShortName, Id or InstallSection and
//                    InstallKey (the conn_install.cfg value giving the id),
//                    SecondId, DataTypes=0,3,..., Fields<type>=A,B,...,
//                    Component, OwnConnector=yes|no
//   [Profile P]      Partner=K, DataType, OptionCode
//   [Entry E]        Name, Id, State
//
// A connector whose identifier is neither given nor found in conn_install.cfg
// is not installed: it is left out of every configuration.
#pragma once

#include "configurationupgrade/manager/SyncEngineSession.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cu {

class EngineIniFile;

// Name of the description file in the product directory.
constexpr wchar_t kEngineDescriptionFile[] = L"cvsyncEx.ini";
// Longest name of a connector (the table file's 64-byte field with its NUL).
constexpr size_t kEngineMaxNameBytes = 63;

struct EngineConnector {
    std::string key;                  // the section is "Connector " + key
    std::string name;                 // system name in tables.itb and cvsync.psf
    std::string shortName;            // short text of the system record (11 bytes at most)
    int16_t systemNumber = 0;         // 1 to 32767, unique
    bool installed = false;           // an identifier was found
    GUID id{};                        // first identifier of the system record
    std::string idText;               // id in registry form, upper case
    std::string secondIdText;         // second identifier text, may be empty
    std::vector<int16_t> dataTypes;   // data type codes (value and id of each entry)
    std::map<int16_t, std::vector<std::string>> fields;  // field list per data type
    int component = -1;               // only with this component enabled; -1: always
    bool ownConnector = true;         // may be a configuration's own connector

    bool HasDataType(int16_t code) const;
    // Installed, and enabled by the mask (a null mask enables no component).
    bool IsIncluded(const ComponentMask* mask) const;
};

struct EngineProfile {
    std::string key;
    std::string partner;              // connector key
    int16_t dataType = 0;
    int16_t optionCode = -1;
};

struct EngineEntry {
    std::string key;
    std::string name;
    GUID id{};
    uint32_t state = 0;
};

class CEngineDescription {
public:
    CEngineDescription() = default;

    // Reads {productDirectory}\cvsyncEx.ini and resolves the identifiers
    // through {productDirectory}\conn_install.cfg. kEngineNoDescription when
    // the file is missing, kEngineBadDescription when it is not well formed.
    HRESULT Load(const std::wstring& productDirectory);

    const std::vector<EngineConnector>& connectors() const { return connectors_; }
    const std::vector<EngineProfile>& profiles() const { return profiles_; }
    const std::vector<EngineEntry>& entries() const { return entries_; }
    // Index into entries() of the entry selected in a new configuration, -1 for none.
    int currentEntry() const { return currentEntry_; }

    const EngineConnector* FindConnector(const std::string& key) const;
    const EngineConnector* FindConnectorById(const GUID& id) const;
    // The own connector of a new configuration: MainConnector when it is
    // included, else the first included connector that may be one; null when
    // there is none.
    const EngineConnector* MainConnector(const ComponentMask* mask) const;

private:
    HRESULT ReadConnector(const std::string& key, const EngineIniFile& file, const EngineIniFile& installFile);
    HRESULT ReadProfile(const std::string& key, const EngineIniFile& file);
    HRESULT ReadEntry(const std::string& key, const EngineIniFile& file);

    std::vector<EngineConnector> connectors_;
    std::string mainConnector_;
    std::vector<EngineProfile> profiles_;
    std::vector<EngineEntry> entries_;
    int currentEntry_ = -1;
};

// Name of a data type code ("Appointments", "Contacts"...; "Data type N" for others).
std::string DataTypeName(int16_t code);

} // namespace cu
