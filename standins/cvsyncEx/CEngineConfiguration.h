// The files of one configuration location (dir, profile) as the stand-in sync
// engine writes them:
//
//   {dir}\{profile}\                   the profile directory (created empty)
//   {dir}\{profile}.CFG\tables.itb     a system record and field lists per connector
//   {dir}\{profile}.CFG\cvsync.psf     one configuration: the own connector's
//                                      header and the default profiles
//   {dir}\{profile}.CFG\Entries.ini    the entries and their states (CEntryList)
//
// Everything is built from the product's description (CEngineDescription).
#pragma once

#include "configurationupgrade/manager/SyncEngineSession.h"
#include "standins/cvsyncEx/CEngineDescription.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cu {

class CEngineConfiguration {
public:
    CEngineConfiguration(const std::wstring& dir, const std::wstring& profile);

    const std::wstring& configurationDirectory() const { return configurationDirectory_; }
    const std::wstring& profileDirectory() const { return profileDirectory_; }
    std::wstring TablesPath() const { return configurationDirectory_ + L"\\tables.itb"; }
    std::wstring ProfileFilePath() const { return configurationDirectory_ + L"\\cvsync.psf"; }
    std::wstring EntriesPath() const;
    // Both tables.itb and cvsync.psf exist.
    bool HasConfiguration() const;

    // Creates the configuration: the directories, then, unless tables.itb and
    // cvsync.psf both exist already (a rebuild keeps them and what the upgrade
    // wrote into them), both files for the connectors that are installed and
    // enabled by mask, then the entries file when it is missing. progress
    // receives 25, 50, 75 and 100 as the parts are done.
    HRESULT Create(const CEngineDescription& description, const ComponentMask* mask,
                   const std::function<void(uint32_t)>& progress) const;

    // Makes the connector with identifier id the configuration's own
    // connector: the main system of tables.itb, and cvsync.psf rewritten with
    // its header and default profiles. Nothing changes when it is the own
    // connector already.
    HRESULT SetMainConnector(const CEngineDescription& description, const GUID& id) const;

private:
    HRESULT WriteTableFile(const std::vector<const EngineConnector*>& connectors, const EngineConnector& main) const;
    HRESULT WriteProfileFile(const CEngineDescription& description, const EngineConnector& own,
                             const std::vector<const EngineConnector*>& connectors) const;

    std::wstring configurationDirectory_;
    std::wstring profileDirectory_;
};

} // namespace cu
