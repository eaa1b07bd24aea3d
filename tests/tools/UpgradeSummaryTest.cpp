// cvupgrade's summary of what an upgrade did beside the new configuration:
// the connector directories it wrote and what it set aside, from the record
// of the upgrade (written here as the library writes it) and the inspection of
// the new location.
#include "tools/cvupgrade/UpgradeSummary.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/InspectorFixtures.h"
#include "tools/cvinspect/CConfigurationInspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;
using cu::UpgradeRecordKind;

namespace {

// Inspects the new location and summarizes it, with an empty object in place of the second
// document. A null record stands for an upgrade that left none. The inspection is checked with
// EXPECT, so a failure is reported and the caller's own checks still run.
cu::tools::UpgradeSummary Summarize(const InspectedLocation& location, const cu::UpgradeRecord* record)
{
    cu::inspect::CInspectValue document;
    cu::inspect::CConfigurationInspector inspector(location.directory(), location.profile());
    EXPECT_EQ(0u, inspector.Inspect(document));
    return cu::tools::SummarizeUpgrade(document, cu::inspect::CInspectValue::Object(), record);
}

} // namespace

TEST(UpgradeSummary, ConnectorDirectoriesAndSetAsidePathsComeFromTheRecord)
{
    TempDirectory root;
    // The paths below append names such as New.CFG straight to directory(), so they need it to end
    // in a backslash.
    const InspectedLocation location(root / L"new\\Configurations\\", L"New");
    const std::wstring syncML = root / L"new\\SyncML Device Connector";
    const std::wstring mobile = root / L"new\\Windows Mobile Connector";
    ASSERT_TRUE(CreateDirectories(syncML + L"\\D1") && CreateDirectories(mobile));
    // Three keys in one section of one file give the "3 values" expected below.
    for (const wchar_t* key : {L"Username", L"Password", L"HostName"}) {
        ASSERT_TRUE(InspectedLocation::WriteIni(syncML + L"\\Settings.cfg", L"General", key, L"x"));
    }
    // This file lies one level down and still counts towards the directory's 2 files, but it adds
    // nothing to the 3 values.
    ASSERT_TRUE(WriteFileText(syncML + L"\\D1\\SyncDevInf.ipr", "device"));
    ASSERT_TRUE(InspectedLocation::WriteIni(mobile + L"\\WCESettings.ini", L"General", L"Device", L"x"));
    ASSERT_TRUE(WriteFileText(mobile + L"\\WCEDevVersion.cfg", "v2"));
    const std::wstring aside = location.directory() + L"New.CFG.before-upgrade-20270101-101010";
    const std::wstring record = cu::UpgradeRecordPath(location.directory(), L"New");
    // The record names the SyncML directory itself as created, but only a replaced file inside the
    // Windows Mobile one. This difference selects the two wordings checked below: "created by the
    // upgrade" against "0 files created, 1 replaced".
    ASSERT_TRUE(WriteUpgradeRecordFile(
        record, {cu::RecordPath(UpgradeRecordKind::SetAside, location.directory() + L"New.CFG", aside),
                 cu::RecordPath(UpgradeRecordKind::Created, syncML),
                 cu::RecordPath(UpgradeRecordKind::Created, syncML + L"\\Settings.cfg"),
                 cu::RecordPath(UpgradeRecordKind::Replaced, mobile + L"\\WCESettings.ini",
                                mobile + L"\\WCESettings.ini.before-upgrade-20270101-101010"),
                 cu::RecordWarning("a warning"), cu::RecordComplete("2027-01-01T10:10:11")}));
    // The summary is made from what the reader returns, so the entries pass through the file
    // format first.
    cu::UpgradeRecord read;
    ASSERT_EQ(S_OK, cu::ReadUpgradeRecord(record, read));

    const cu::tools::UpgradeSummary summary = Summarize(location, &read);
    const std::string text = cu::tools::SummaryText(summary);
    EXPECT_NE(std::string::npos, text.find("summary: connector directories: 2\n")) << text;
    EXPECT_NE(std::string::npos, text.find("summary: connector directory: " + cu::WideToUtf8(syncML) +
                                           ": 2 files, 3 values (created by the upgrade)\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("summary: connector directory: " + cu::WideToUtf8(mobile) +
                                           ": 2 files, 1 value (0 files created, 1 replaced; the earlier files are set "
                                           "aside)\n"))
        << text;
    const nlohmann::ordered_json json = cu::tools::SummaryJson(summary);
    ASSERT_EQ(2u, json["connectorDirectories"].size());
    EXPECT_EQ(true, json["connectorDirectories"][0]["createdByUpgrade"]);
    // Two Created entries concern this directory, but the one for the directory itself is not
    // counted as a file, which leaves Settings.cfg.
    EXPECT_EQ(1, json["connectorDirectories"][0]["filesCreated"]);
    EXPECT_EQ(1, json["connectorDirectories"][1]["filesReplaced"]);

    // Both SetAside and Replaced entries yield a moved path, in the order of the record. The
    // Created, warning and completion entries yield none, so six entries give two paths.
    const std::vector<cu::tools::SetAsidePath> moved = cu::tools::RecordedSetAside(read);
    ASSERT_EQ(2u, moved.size());
    EXPECT_EQ(aside, moved[0].aside);
    EXPECT_EQ(mobile + L"\\WCESettings.ini", moved[1].path);

    // A directory the record names nothing in was not part of the run.
    cu::UpgradeRecord syncMLOnly;
    // The Windows Mobile directory is still on disk here, so the count of 1 shows that the record
    // decides what is listed.
    syncMLOnly.entries = {cu::RecordPath(UpgradeRecordKind::Created, syncML)};
    EXPECT_EQ(1u, Summarize(location, &syncMLOnly).connectorDirectories.size());
    // Without a record every connector directory of the new configuration is listed.
    const cu::tools::UpgradeSummary unrecorded = Summarize(location, nullptr);
    ASSERT_EQ(2u, unrecorded.connectorDirectories.size());
    // The line must end right after the values: with no record there is nothing to say about
    // created or replaced files.
    EXPECT_NE(std::string::npos,
              cu::tools::SummaryText(unrecorded)
                  .find("summary: connector directory: " + cu::WideToUtf8(syncML) + ": 2 files, 3 values\n"));
}
