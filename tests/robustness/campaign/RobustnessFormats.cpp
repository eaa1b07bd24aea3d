/*
 * Writes the old configuration whose files the campaign damages, shapes the product that upgrades
 * it, and lists the formats that say which file is the target. WriteRichOldConfiguration lays down
 * the sample configuration first and the tables, profiles, filters, settings and history after it,
 * stopping at the first failure with a message. The pieces depend on each other: data type
 * numbers, partner systems and file names recur in the tables, the profiles, the product and the
 * format list, so a change to one may need the others changed too. FormatFilePath then finds a
 * format's file in a snapshot of the finished tree.
 */
#include "tests/robustness/campaign/RobustnessFormats.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/storage/CConfigRuntimeSettingsManager.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/OutlookFixtures.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TableFileBuilder.h"


namespace cutest {

namespace {

// These numbers link a profile to its data type in the tables and to the product's profile, so the
// three places share them.
constexpr int16_t kAppointments = 0;
constexpr int16_t kContacts = 3;
constexpr int16_t kTasks = 4;

bool WriteProfiles(const std::wstring& path, uint32_t version, CampaignFixture fixture)
{
    ProfileFileBuilder builder(version);
    // A reference into the builder: profiles pushed to a copy would not reach the file.
    ProfileConfigurationFixture& config =
        builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
    const uint32_t today = cu::TodayDayNumber();
    config.defaultProfile = cu::DefaultProfileFields(today);
    // Versions below kProfileFileVersion get the data type in the form that OldDataTypeBits
    // returns, the others as the plain number.
    const bool bits = version < cu::kProfileFileVersion;
    // Appointments pair with kOldOutlook and tasks with kOldPalmDesktop, the systems to which
    // WriteTables gives the same data types. Of the two, only tasks keep history.
    for (int16_t dataType : {kAppointments, kTasks}) {
        ProfileFixture profile;
        profile.record = cu::DefaultProfileFields(today);
        profile.record.textA = dataType == kAppointments ? kOldOutlook.name : kOldPalmDesktop.name;
        profile.record.partnerSystemId =
            dataType == kAppointments ? kOldOutlook.systemNumber : kOldPalmDesktop.systemNumber;
        profile.record.dataType = bits ? ProfileFileBuilder::OldDataTypeBits(dataType) : dataType;
        profile.record.slots[0].code = 4;  // the filter "Réunion"
        profile.record.option10 = dataType == kTasks ? 1 : 0;  // history kept
        config.profiles.push_back(profile);
    }
    // Only for this fixture, because WriteTables adds the kOldSyncML system for it alone.
    if (fixture == CampaignFixture::Devices) {
        ProfileFixture contacts;
        contacts.record = cu::DefaultProfileFields(today);
        contacts.record.textA = kOldSyncML.name;
        contacts.record.partnerSystemId = kOldSyncML.systemNumber;
        contacts.record.dataType = bits ? ProfileFileBuilder::OldDataTypeBits(kContacts) : kContacts;
        config.profiles.push_back(contacts);
    }
    return builder.WriteTo(path);
}

TableFileField Field(const std::string& name, const std::string& label, uint32_t id = 17001)
{
    TableFileField field;
    field.name = name;
    field.label = label;
    field.applicationFieldId = id;
    return field;
}

TableFileSystem System(const OldConnector& connector, const std::vector<std::pair<int16_t, std::string>>& types)
{
    TableFileSystem system;
    system.number = connector.systemNumber;
    system.name = connector.name;
    system.firstId = connector.id;
    for (const auto& type : types) {
        TableFileDataType entry;
        entry.value = type.first;
        entry.id = type.first;
        entry.text40 = type.second;
        system.dataTypes.push_back(entry);
    }
    return system;
}

// The Palm handheld with MS Outlook and Palm Desktop (and for the devices
// fixture a SyncML phone), their field lists and a map between the Palm's and
// Outlook's appointments.
bool WriteTables(const std::wstring& path, CampaignFixture fixture)
{
    TableFileBuilder builder;
    builder.AddSystem(System(kOldOutlook, {{kAppointments, "Appointments"}}));
    builder.AddSystem(System(kOldPalmHandheld, {{kAppointments, "Appointments"}, {kTasks, "Tasks"}}));
    builder.AddSystem(System(kOldPalmDesktop, {{kTasks, "Tasks"}}));
    if (fixture == CampaignFixture::Devices) builder.AddSystem(System(kOldSyncML, {{kContacts, "Contacts"}}));
    builder.SetMainSystem(kOldPalmHandheld.systemNumber);
    TableFileFieldList palm;
    palm.index = 0;
    palm.tableId = kOldPalmHandheld.systemNumber;
    palm.fields = {Field("Anfang", "Start"), Field("Ende", "End"), Field("Notiz", "Memo")};
    TableFileFieldList outlook;
    outlook.index = 1;
    outlook.tableId = kOldOutlook.systemNumber;
    outlook.fields = {Field("Betreff", "Subject"), Field("Beginn", "Start"), Field("Schluss", "End"),
                      Field("Ort", "Location"), Field("Weg", "Weg", 555)};
    builder.AddFieldList(palm).AddFieldList(outlook);
    TableFileMap map;
    map.number = 1;
    map.dataTypeId = kAppointments;
    map.tableIdA = kOldOutlook.systemNumber;
    map.tableIdB = kOldPalmHandheld.systemNumber;
    map.carriedValue = 0x1234;
    map.sourceList = 1;
    map.destinationList = 0;
    map.flags = 0x21;
    // One slot for each field of source list 1, holding an index into list 0 or -1 for none. Slots
    // 1 and 2 tie Beginn to Anfang (0) and Schluss to Ende (1); Betreff, Ort and Weg stay
    // unmapped, and nothing points to Notiz. Adding or moving a field in either list shifts these
    // numbers.
    map.slots = {-1, 0, 1, -1, -1};
    builder.AddMap(map);
    return builder.WriteTo(path);
}

// One filter of each stored form.
bool WriteFilters(const std::wstring& path) { return WriteFilterFile(path, OneFilterOfEachStoredForm()); }

// Adds nothing but a public default constructor, so that WriteRuntimeSettings can create the
// manager as a local.
class RuntimeSettingsWriter : public cu::CConfigRuntimeSettingsManager {
public:
    RuntimeSettingsWriter() = default;
};

bool WriteRuntimeSettings(const std::wstring& configDirectory)
{
    RuntimeSettingsWriter settings;
    // The file does not exist yet: the load only names it and starts with no settings.
    cu::IgnoreResult(settings.Load(configDirectory.c_str(), L"Settings.cfg"));
    // The chain stops at the first failure, so Save runs last and only with all four values set.
    return SUCCEEDED(settings.SetGlobalValue(14, 7)) && SUCCEEDED(settings.SetSectionValue(110, 3, 1)) &&
           SUCCEEDED(settings.SetSectionValue(111, 5, 2)) && SUCCEEDED(settings.SetString(9, L"Desktop")) &&
           SUCCEEDED(settings.Save(1));
}

// The files of the devices fixture that the handlers read: the SyncML
// connector's directory beside the configurations directory (its settings
// with a protected password, the phone's model, known devices and device
// information) and the old Outlook connector's options in the configuration.
std::string WriteDeviceFiles(const std::wstring& dir, const std::wstring& config)
{
    const std::wstring connector = dir + L"\\SyncML Connector";
    const std::wstring phone = connector + L"\\Nokia 6310";
    // The literal is split after each separator because a hex escape takes in the hex digits that
    // follow: \x1F directly before 1 would read as 0x1F1. The parts join to 48 bytes.
    const std::string body = "Nokia\x1F" "1\x1F" "2\x1F" "3\x1F" "4\x1F" "5\x1F" "6\x1F" "7\x1F" "8\x1F" "9\x1F"
                             "10\x1F" "c\x1F" "_TransportID\x1F" "4\x1F" "IrDA";
    // Four length bytes and then the body. The vector starts out zeroed, so setting the first byte
    // to 48 gives the length in little-endian order; this holds only while the body stays below
    // 256 bytes.
    std::vector<uint8_t> deviceInfo(4 + body.size());
    deviceInfo[0] = static_cast<uint8_t>(body.size());
    std::copy(body.begin(), body.end(), deviceInfo.begin() + 4);
    if (!CreateDirectories(phone) ||
        !WriteFileText(connector + L"\\SmlClntModel.cfg", "[Model]\r\nDeviceID=Nokia 6310\r\n") ||
        !WriteFileText(connector + L"\\SyncMLKnownDevices.ini", "[Devices]\r\nNokia 6310=1\r\n") ||
        !WriteFileText(connector + L"\\Settings.cfg",
                       "[General]\r\nHostName=sync.example\r\nPassword=00112233445566778899aabbccddeeff\r\n"
                       "[Obex]\r\nIrdaServiceName=OBEX\r\n") ||
        !WriteFileText(phone + L"\\dsconfig.cfg", "[ds]\r\n") || !WriteFileBytes(phone + L"\\SyncDevInf.ipr", deviceInfo)) {
        return "the SyncML connector's files cannot be written";
    }
    const struct {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } options[] = {
        {L"Appointment", L"UserProfile", L"Outlook"},
        {L"Appointment", L"CalendarFolder", L"Kalender"},
        {L"Tasks", L"UserProfile", L"Outlook Aufgaben"},
    };
    // The file is chosen by kOldOutlook.id, the same identifier from which RobustnessFormats
    // derives the path to damage.
    for (const auto& option : options) {
        if (!WriteOldOutlookOption(config, kOldOutlook.id, option.section, option.key, option.value)) {
            return "the Outlook options file cannot be written";
        }
    }
    return std::string();
}

} // namespace

// The list is built on the first call and not changed after, so references and pointers to its
// entries stay valid until the process ends.
const std::vector<RobustnessFormat>& RobustnessFormats()
{
    // Damage of a device's file must not lose what the filter step carries.
    static const wchar_t* const kDevicesCarried = L"Configurations\\New.CFG\\FILTERS.CV";
    // The old Outlook connector's options file is named by the hash of its identifier.
    static const std::wstring outlookOptions = OldOutlookOptionsPath(L"Configurations\\Old.CFG", kOldOutlook.id);
    // The entries hold bare pointers, so the options path they point into is static too and is
    // built before them. The three cvsync.psf entries damage the same file and differ in the
    // version written. The FILTERS.CV entry checks the history file instead of the filters, since
    // its own damage may change those. Entries that name no carried file are not checked, and
    // those that name no fixture use Rich.
    static const std::vector<RobustnessFormat> formats = {
        {"tables.itb", false, L"Old.CFG\\tables.itb", InputShape::Record, cu::kProfileFileVersion},
        {"cvsync.psf", false, L"Old.CFG\\cvsync.psf", InputShape::Compound, cu::kProfileFileVersion},
        {"cvsync.psf v0x10000008", false, L"Old.CFG\\cvsync.psf", InputShape::Compound, 0x10000008},
        {"cvsync.psf v0x10000006", false, L"Old.CFG\\cvsync.psf", InputShape::Compound, 0x10000006},
        {"settings storage", false, L"*\\userarea.cfg", InputShape::Compound, cu::kProfileFileVersion},
        {"Settings.cfg", false, L"Old.CFG\\Settings.cfg", InputShape::Compound, cu::kProfileFileVersion},
        {"AppConfig.ini", false, L"Old.CFG\\AppConfig.ini", InputShape::Text, cu::kProfileFileVersion},
        {"FILTERS.CV", false, L"Old.CFG\\FILTERS.CV", InputShape::Record, cu::kProfileFileVersion, L"New\\7.ush"},
        {"history", false, L"Old\\7.ish", InputShape::Record, cu::kProfileFileVersion, L"New.CFG\\FILTERS.CV"},
        {"cvlink.ini", false, L"Old\\cvlink.ini", InputShape::Text, cu::kProfileFileVersion, L"New.CFG\\FILTERS.CV"},
        {"ProdInfo.cfg", false, L"Old.CFG\\ProdInfo.cfg", InputShape::Text, cu::kProfileFileVersion},
        {"configurationupgrade.xml", true, L"configurationupgrade.xml", InputShape::Text, cu::kProfileFileVersion},
        {"conn_install.cfg", true, L"conn_install.cfg", InputShape::Text, cu::kProfileFileVersion},
        {"SyncDevInf.ipr", false, L"SyncML Connector\\Nokia 6310\\SyncDevInf.ipr", InputShape::Record,
         cu::kProfileFileVersion, kDevicesCarried, CampaignFixture::Devices},
        {"SyncML Settings.cfg", false, L"SyncML Connector\\Settings.cfg", InputShape::Text, cu::kProfileFileVersion,
         kDevicesCarried, CampaignFixture::Devices},
        {"SmlClntModel.cfg", false, L"SyncML Connector\\SmlClntModel.cfg", InputShape::Text,
         cu::kProfileFileVersion, kDevicesCarried, CampaignFixture::Devices},
        {"Outlook options", false, outlookOptions.c_str(), InputShape::Text, cu::kProfileFileVersion,
         kDevicesCarried, CampaignFixture::Devices},
    };
    return formats;
}

const RobustnessFormat* FindRobustnessFormat(const std::string& name)
{
    for (const RobustnessFormat& format : RobustnessFormats()) {
        // Compares text, not pointers, because name is a std::string; case counts. The loop
        // variable must stay a reference, or the address returned would be that of a copy that is
        // gone.
        if (name == format.name) return &format;
    }
    return nullptr;
}

void ShapeCampaignProduct(ProductLayout& layout)
{
    layout.engine.profiles = {{"Calendar", "Outlook", kAppointments}, {"Tasks", "PalmDesktop", kTasks}};
    // Palm Desktop's handler translates history ids, so that history items go through a handler.
    for (DescriptionConnector& connector : layout.upgradeDescription) {
        if (connector.guidManagerKey == "DesktopBridge.dll") connector.customUpgradeHandler = "historyconnector.dll";
    }
    layout.binaries.push_back(L"historyconnector.dll");
}

void ShapeDevicesProduct(ProductLayout& layout)
{
    // Must come first: it assigns the profile list and would drop the contacts profile added
    // below.
    ShapeCampaignProduct(layout);
    AddSyncMLConnector(layout);
    layout.engine.profiles.push_back({"Contacts", "SyncML", kContacts});
}

const wchar_t* CampaignConfigurationsDirectory(CampaignFixture fixture)
{
    return fixture == CampaignFixture::Devices ? L"\\Configurations\\" : L"";
}

std::wstring FormatFilePath(const RobustnessFormat& format, const TreeSnapshot& oldTree)
{
    const std::wstring path = format.path;
    // Without the leading wildcard the path is returned as it stands, and oldTree is not
    // consulted.
    if (path.compare(0, 2, L"*\\") != 0) return path;
    const std::wstring suffix = path.substr(1);
    for (const auto& entry : oldTree) {
        const std::wstring& name = entry.first;
        // The length test comes first, as the subtraction would wrap for a shorter name.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return name;
        }
    }
    return std::wstring();
}

std::string WriteRichOldConfiguration(const std::wstring& dir, uint32_t profileVersion, CampaignFixture fixture)
{
    std::wstring configurations = dir + CampaignConfigurationsDirectory(fixture);
    // The fixture's trailing separator goes, since the paths below add their own. dir must not be
    // empty: back() needs a character.
    if (configurations.back() == L'\\') configurations.pop_back();
    // Comes before the richer files, which are written into its tree. userarea.cfg and
    // ProdInfo.cfg, which the format list names, are not written below and come from here.
    std::string error =
        WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, configurations, kCampaignOldProfile);
    if (!error.empty()) return error;
    const std::wstring config = configurations + L"\\Old.CFG";
    const std::wstring profileDirectory = configurations + L"\\Old";
    if (!WriteTables(config + L"\\tables.itb", fixture)) return "tables.itb cannot be written";
    if (!WriteProfiles(config + L"\\cvsync.psf", profileVersion, fixture)) return "cvsync.psf cannot be written";
    if (!WriteFilters(config + L"\\FILTERS.CV")) return "FILTERS.CV cannot be written";
    if (!WriteRuntimeSettings(config)) return "Settings.cfg cannot be written";
    if (!WriteFileText(config + L"\\AppConfig.ini",
                       "[Section_0]\r\nReplace=1\r\nName=Calendar\r\n[Section_1]\r\nReplace=0\r\nName=Tasks\r\n")) {
        return "AppConfig.ini cannot be written";
    }
    // Key 7, the tasks pair, is also the name of the history file below and of the New\7.ush that
    // the FILTERS.CV format checks, so these numbers belong together.
    if (!CreateDirectories(profileDirectory) ||
        !WriteFileText(profileDirectory + L"\\cvlink.ini",
                       "[Synchronization]\r\n3=Palm Handheld.Appointments|MS Outlook.Appointments\r\n"
                       "7=Palm Handheld.Tasks|Palm Desktop.Tasks\r\n")) {
        return "cvlink.ini cannot be written";
    }
    if (!HistoryFileBuilder().Add("a1", "b1").Add("a2", "keep2").Add("a3", "c3").WriteTo(profileDirectory +
                                                                                          L"\\7.ish")) {
        return "7.ish cannot be written";
    }
    // WriteDeviceFiles takes dir as well, because the connector's directory lies beside
    // Configurations, while the options file goes into config, which exists by now.
    return fixture == CampaignFixture::Devices ? WriteDeviceFiles(dir, config) : std::string();
}

} // namespace cutest
