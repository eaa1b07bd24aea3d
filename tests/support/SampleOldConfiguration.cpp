/*
 * Writes a complete old configuration directory for one of several kinds, as input for upgrade
 * tests. The kind selects the main connector, its data types and its settings; the same connector
 * and types then go into both the tables and the profiles, so the two files agree.
 * WriteSampleOldConfiguration creates the directory first, since the writers place their files in
 * it, and turns the first failure into a message.
 */
#include "tests/support/SampleOldConfiguration.h"

#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/TestFiles.h"

#include <objbase.h>
#include <wrl/client.h>

#include <cstring>
#include <vector>

namespace cutest {

namespace {

using Microsoft::WRL::ComPtr;

// The code links the files: it is the data type's number in the tables, the dataTypeId of its
// field list and the dataType of a profile.
struct OldDataType {
    int16_t code;
    const char* name;
    std::vector<std::string> fields;
};

// The data types of the old connectors, with the fields of their field lists.
const std::vector<OldDataType>& OldDataTypes()
{
    static const std::vector<OldDataType> types = {
        {0, "Appointments", {"Subject", "Start", "End", "Location"}},
        {3, "Contacts", {"Last name", "First name", "Company"}},
        {4, "Tasks", {"Subject", "Due", "Priority"}},
        {6, "Memos", {"Title", "Text"}},
    };
    return types;
}

// The data types that a kind's main connector synchronises with Outlook.
std::vector<int16_t> MainDataTypes(OldConfigurationKind kind)
{
    switch (kind) {
    case OldConfigurationKind::PalmHandheld: return {0, 3, 4, 6};
    case OldConfigurationKind::SampleConnector: return {0, 3};
    case OldConfigurationKind::Unmapped: return {0};
    }
    return {};
}

// Describes one connector as a system of the tables, with those data types whose codes are listed.
// Their order follows OldDataTypes, not the argument, and a code unknown there is left out.
TableFileSystem SystemOf(const OldConnector& connector, const std::vector<int16_t>& dataTypes)
{
    TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.firstId = connector.id;
    for (const OldDataType& type : OldDataTypes()) {
        for (int16_t code : dataTypes) {
            if (code == type.code) {
                system.dataTypes.push_back({type.code, type.code, type.name, type.name, "", ""});
            }
        }
    }
    return system;
}

// Adds one field list per data type of the connector. The index is passed by reference so that
// numbering runs on across connectors: with four types for the first and two for the second, the
// lists get 0 to 3 and then 4 and 5.
void AddFieldLists(TableFileBuilder& builder, const OldConnector& connector, const std::vector<int16_t>& dataTypes,
                   int& index)
{
    for (const OldDataType& type : OldDataTypes()) {
        for (int16_t code : dataTypes) {
            if (code != type.code) {
                continue;
            }
            TableFileFieldList list;
            list.index = index++;
            list.tableId = connector.systemNumber;
            list.dataTypeId = type.code;
            list.name = std::string(connector.name) + " " + type.name;
            for (const std::string& name : type.fields) {
                TableFileField field;
                field.name = name;
                // The field names serve as labels too.
                field.label = name;
                list.fields.push_back(field);
            }
            builder.AddFieldList(list);
        }
    }
}

bool WriteTables(const std::wstring& path, const OldConnector& main, const std::vector<int16_t>& dataTypes,
                 int16_t version)
{
    TableFileBuilder builder(version);
    // The partner system has all four data types whatever the kind, so the tables may hold types
    // that the main connector does not synchronise.
    const std::vector<int16_t> outlookTypes = {0, 3, 4, 6};
    builder.AddSystem(SystemOf(kOldOutlook, outlookTypes));
    builder.AddSystem(SystemOf(main, dataTypes));
    builder.SetMainSystem(main.systemNumber);
    // One counter serves both calls; restarting it would give two field lists the same index.
    int index = 0;
    AddFieldLists(builder, kOldOutlook, outlookTypes, index);
    AddFieldLists(builder, main, dataTypes, index);
    return builder.WriteTo(path);
}

// Writes one configuration, numbered by the main connector's system number, with one profile per
// data type. Codes 0, 3, 4 and 6 become profiles 110 to 113 in that order. Each names kOldOutlook
// as partner by both name and system number.
bool WriteProfiles(const std::wstring& path, const OldConnector& main, const std::vector<int16_t>& dataTypes)
{
    ProfileFileBuilder builder;
    ProfileConfigurationFixture& config = builder.AddConfiguration(main.name, main.systemNumber);
    // The day is read once, so the default profile and the others carry the same date even when
    // midnight passes meanwhile.
    const uint32_t today = cu::TodayDayNumber();
    config.defaultProfile = cu::DefaultProfileFields(today);
    for (int16_t code : dataTypes) {
        ProfileFixture profile;
        // The defaults fill the record first; the assignments below then replace the few fields
        // that matter here, and the opposite order would lose them.
        profile.record = cu::DefaultProfileFields(today);
        profile.record.textA = kOldOutlook.name;
        profile.record.partnerSystemId = kOldOutlook.systemNumber;
        profile.record.dataType = code;
        config.profiles.push_back(profile);
    }
    return builder.WriteTo(path);
}

struct StoredText {
    const char* section;
    const char* key;
    std::string value;
};

// The main connector's user area, holding the texts.
bool WriteSettings(const std::wstring& configDirectory, const OldConnector& main,
                   const std::vector<StoredText>& values)
{
    // The storage is addressed by the connector's identifier, so the text must parse as a GUID
    // before anything is created.
    GUID id{};
    const std::wstring idText = cu::Utf8ToWide(main.id);
    if (FAILED(::CLSIDFromString(const_cast<wchar_t*>(idText.c_str()), &id))) {
        return false;
    }
    cu::CStorageFactory factory;
    ComPtr<cu::IUserDataStorage2> storage;
    if (FAILED(factory.CreateUserDataStorage(configDirectory.c_str(), &id, false, storage.GetAddressOf(), false))) {
        return false;
    }
    for (const StoredText& value : values) {
        // The length includes the terminating zero, so an empty text is stored as one byte. A
        // failure stops the loop with the earlier values already set.
        if (FAILED(storage->SetValue(value.section, value.key, value.value.c_str(),
                                     static_cast<uint32_t>(value.value.size() + 1)))) {
            return false;
        }
    }
    return true;
}

// Lists the settings of a kind without writing them. With storeUserName off, the user name entry
// is missing altogether, which differs from an empty name.
std::vector<StoredText> SettingsOf(OldConfigurationKind kind, const OldConfigurationOptions& options)
{
    std::vector<StoredText> values;
    switch (kind) {
    case OldConfigurationKind::PalmHandheld:
        if (options.storeUserName) {
            values.push_back({"Options", "PilotUserName", options.userName});
        }
        values.push_back({"Options", "OptionChange", "1"});
        values.push_back({"Options", "TextIndicator", "1"});
        values.push_back({"Adaptor", "KEY", "HotSync"});
        values.push_back({"Enable PalmDesktop", "UseRedirector", "0"});
        break;
    case OldConfigurationKind::SampleConnector:
        if (options.storeUserName) {
            values.push_back({"", "Username", options.userName});
        }
        values.push_back({"Sample", "Server", "acme.example"});
        values.push_back({"Sample", "PollMinutes", "15"});
        break;
    case OldConfigurationKind::Unmapped:
        // This kind has no settings, and the empty list makes the caller skip the settings
        // storage.
        break;
    }
    return values;
}

} // namespace

const OldConnector& OldMainConnector(OldConfigurationKind kind)
{
    switch (kind) {
    case OldConfigurationKind::PalmHandheld: return kOldPalmHandheld;
    case OldConfigurationKind::SampleConnector: return kOldAcme;
    case OldConfigurationKind::Unmapped: return kOldOrganizer;
    }
    // Reached only by a value outside the enumeration, since each named kind returns above.
    return kOldPalmHandheld;
}

// The match is exact and in lower case. An unknown text leaves kind unchanged, so a caller can set
// a default beforehand.
bool ParseOldConfigurationKind(const std::wstring& text, OldConfigurationKind& kind)
{
    if (text == L"palm") {
        kind = OldConfigurationKind::PalmHandheld;
    } else if (text == L"sample") {
        kind = OldConfigurationKind::SampleConnector;
    } else if (text == L"unmapped") {
        kind = OldConfigurationKind::Unmapped;
    } else {
        return false;
    }
    return true;
}

// Answers an empty string on success. After a failure the files written so far remain in the
// directory.
std::string WriteSampleOldConfiguration(OldConfigurationKind kind, const std::wstring& dir,
                                        const std::wstring& profile, const OldConfigurationOptions& options)
{
    // With profile "Test" the files go to dir\Test.CFG.
    const std::wstring configDirectory = dir + L"\\" + profile + L".CFG";
    if (!CreateDirectories(configDirectory)) {
        return "the directory " + cu::WideToUtf8(configDirectory) + " cannot be created";
    }
    const OldConnector& main = OldMainConnector(kind);
    const std::vector<int16_t> dataTypes = MainDataTypes(kind);
    // Only the tables depend on options.tableVersion; the profile file is written in the builder's
    // default version.
    if (!WriteTables(configDirectory + L"\\tables.itb", main, dataTypes, options.tableVersion)) {
        return "tables.itb cannot be written";
    }
    if (!WriteProfiles(configDirectory + L"\\cvsync.psf", main, dataTypes)) {
        return "cvsync.psf cannot be written";
    }
    if (!WriteFileText(configDirectory + L"\\ProdInfo.cfg", "[Product]\r\nVersion=4.0\r\n")) {
        return "ProdInfo.cfg cannot be written";
    }
    const std::vector<StoredText> settings = SettingsOf(kind, options);
    // Without settings no user area is created, so such a configuration holds just the three files
    // above.
    if (!settings.empty() && !WriteSettings(configDirectory, main, settings)) {
        return "the settings of " + std::string(main.name) + " cannot be written";
    }
    return std::string();
}

} // namespace cutest
