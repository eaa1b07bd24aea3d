// Reads back a new configuration that the stand-in sync engine wrote at
// {dir}\{profile}.CFG, through the library's own classes (TableFile for
// tables.itb, CCVXProfile for cvsync.psf) and the INI services (Entries.ini).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

struct ReadSystem {
    int16_t number = 0;
    std::string name;
    std::string firstId;
    std::string secondId;
    std::vector<int16_t> dataTypes;   // the data type id of each entry
};

struct ReadFieldList {
    int16_t tableId = 0;
    int16_t dataTypeId = 0;
    std::vector<std::string> fields;
};

struct ReadProfile {
    std::string partner;
    int16_t partnerSystemId = 0;
    int16_t dataType = 0;
};

struct ReadEntry {
    std::string name;
    std::string id;
    unsigned state = 0;
    unsigned state2 = 0;
};

struct EngineConfiguration {
    std::string error;                 // "" when everything was read

    int16_t mainSystem = 0;
    std::vector<ReadSystem> systems;   // in system number order
    std::vector<ReadFieldList> fieldLists;

    std::string ownConnector;          // cvsync.psf header
    int16_t configurationNumber = 0;
    std::vector<ReadProfile> profiles;

    std::vector<ReadEntry> entries;
    int currentEntry = -1;

    const ReadSystem* System(const std::string& name) const;
    const ReadEntry* Entry(const std::string& name) const;
};

EngineConfiguration ReadEngineConfiguration(const std::wstring& dir, const std::wstring& profile);

} // namespace cutest
