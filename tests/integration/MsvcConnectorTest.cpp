// A connector library built for Microsoft's C++ ABI (tests/doubles/msvcconnector,
// clang for i686-pc-windows-msvc) as the sample connector's CustomUpgradeHandler,
// driven through the real DLL: ParseOldConfiguration and UpgradeConfiguration
// of an old sample connector configuration with two folders and a history
// file. The library writes a trace of every operation it received and of every
// answer of its callbacks (MsvcConnector.cpp); the tests read the trace and
// the new configuration.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "tests/integration/StandInProductTest.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/StageFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cu {
inline void PrintTo(const HistoryItem& item, std::ostream* os)
{
    *os << "{\"" << item.idA << "\", \"" << item.idB << "\"}";
}
} // namespace cu

using namespace cutest;

namespace {

constexpr const wchar_t kLibrary[] = L"msvcconnector.dll";
constexpr const wchar_t kTraceFile[] = L"msvcconnector.trace";
constexpr const char* kNewAcmeDigits = "C0A1E0015EED4C0A8001000000000009";
constexpr int16_t kAppointments = 0;

// One line of the trace: its name and its key=value fields.
struct TraceLine {
    std::string name;
    std::map<std::string, std::string> fields;

    std::string operator[](const std::string& key) const
    {
        const auto it = fields.find(key);
        return it == fields.end() ? "<absent>" : it->second;
    }
};

// text cut at every separator.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end = text.find(separator); end != std::string::npos; end = text.find(separator, start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<TraceLine> ReadTrace(const std::wstring& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<TraceLine> lines;
    for (const std::string& row : Split(std::string(bytes.begin(), bytes.end()), '\n')) {
        if (row.empty()) {
            continue;
        }
        const std::vector<std::string> parts = Split(row, '\t');
        TraceLine line;
        line.name = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) {
            const size_t equals = parts[i].find('=');
            line.fields[parts[i].substr(0, equals)] = equals == std::string::npos ? "" : parts[i].substr(equals + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

// The operations the library received (the lines whose name has no point),
// each as "handler:operation".
std::vector<std::string> Operations(const std::vector<TraceLine>& trace)
{
    std::vector<std::string> operations;
    for (const TraceLine& line : trace) {
        if (line.name.find('.') == std::string::npos && line.name != "delete[]") {
            operations.push_back(line["handler"] + ":" + line.name);
        }
    }
    return operations;
}

// The lines of handler number with this name, in order.
std::vector<TraceLine> Lines(const std::vector<TraceLine>& trace, const std::string& handler, const std::string& name)
{
    std::vector<TraceLine> found;
    for (const TraceLine& line : trace) {
        if (line["handler"] == handler && line.name == name) {
            found.push_back(line);
        }
    }
    return found;
}

// The first of them; a line without fields when there is none.
TraceLine First(const std::vector<TraceLine>& trace, const std::string& handler, const std::string& name)
{
    const std::vector<TraceLine> found = Lines(trace, handler, name);
    return found.empty() ? TraceLine{} : found[0];
}

std::string Length(const std::wstring& text) { return std::to_string(text.size() + 1); }

class MsvcConnectorLibrary : public StandInProductTest {
protected:
    void SetUp() override
    {
        if (!FileExists(BuiltBinary(kLibrary))) {
            GTEST_SKIP() << "msvcconnector.dll is not built (clang or lld-link missing)";
        }
        // The sample connector's handler comes from the MSVC-built library.
        Install([](ProductLayout& layout) {
            for (DescriptionConnector& connector : layout.upgradeDescription) {
                if (connector.guidManagerKey == "SampleBridge.fil") {
                    connector.customUpgradeHandler = "msvcconnector.dll";
                }
            }
            layout.binaries.push_back(kLibrary);
        });
        // The sample connector's old settings, one appointments profile with
        // Outlook: two folders of its own (each paired with an Outlook
        // folder by key) and the history file 5.
        WriteOld(OldConfigurationKind::SampleConnector);
        ProfileFileBuilder builder;
        ProfileConfigurationFixture& config = builder.AddConfiguration(kOldAcme.name, kOldAcme.systemNumber);
        ProfileFixture calendar;
        calendar.record = cu::DefaultProfileFields(cu::TodayDayNumber());
        calendar.record.dataType = kAppointments;
        calendar.record.textA = kOldOutlook.name;
        calendar.record.partnerSystemId = kOldOutlook.systemNumber;
        calendar.record.option10 = 1; // history kept
        calendar.listB = {Folder(1, "Inbox", "move:Moved", "4", 2, 0x0000000500000006ull),
                          Folder(2, "Archive", "rename:Renamed", "5", 1, 7)};
        calendar.fileMap = {Folder(1, "Outlook Calendar", "olk-cal", "9"),
                            Folder(2, "Outlook Archive", "olk-arc", "8")};
        config.profiles = {calendar};
        ASSERT_TRUE(builder.WriteTo(old_ / L"Old.CFG\\cvsync.psf"));
        ASSERT_TRUE(CreateDirectories(old_ / L"Old"));
        ASSERT_TRUE(
            WriteFileText(old_ / L"Old\\cvlink.ini",
                          "[Synchronization]\r\n5=Acme Connector 1.0.Appointments|MS Outlook.Appointments\r\n"));
        ASSERT_TRUE(HistoryFileBuilder()
                        .Add("a1", "b1")
                        .Add("a2", "b2")
                        .Add("stop3", "b3")
                        .Add("a4", "b4")
                        .WriteTo(old_ / L"Old\\5.ish"));
        RememberOld();
    }

    // Parses and upgrades the old configuration, ends the session (the
    // library is unloaded) and answers the trace.
    std::vector<TraceLine> ParseAndUpgrade()
    {
        EXPECT_EQ(cu::CU_S_OK, Initialize());
        GUID connector{};
        wchar_t user[64] = {};
        uint32_t length = 64;
        EXPECT_EQ(cu::CU_S_OK, Parse(connector, user, length));
        EXPECT_EQ(TextOf(GuidOf(kNewAcmeId)), TextOf(connector));
        EXPECT_EQ(std::wstring(L"Pat Palmer"), user);
        EXPECT_EQ(cu::CU_S_OK, Upgrade());
        EXPECT_EQ(cu::CU_S_OK, dll_.UpgradeUninitialize());
        EXPECT_EQ(nullptr, ::GetModuleHandleW(kLibrary));
        return ReadTrace(product_->directory() + L"\\" + kTraceFile);
    }

    std::wstring NewConfig() const { return target_ / L"New.CFG"; }
};

TEST_F(MsvcConnectorLibrary, EveryOperationArrivesInItsCallingOrderWithItsArguments)
{
    const std::vector<TraceLine> trace = ParseAndUpgrade();
    // One handler per run, each ended before the next is made: the old user
    // name (parse), the settings, the folders, the history.
    ASSERT_EQ((std::vector<std::string>{"1:GetConnectorUpgradeHandler",
                                        "1:Initialize",
                                        "1:GetOldUserName",
                                        "1:Uninitialize",
                                        "1:Release",
                                        "2:GetConnectorUpgradeHandler",
                                        "2:Initialize",
                                        "2:UpgradeSettings",
                                        "2:Uninitialize",
                                        "2:Release",
                                        "3:GetConnectorUpgradeHandler",
                                        "3:Initialize",
                                        "3:UpgradeFolder",
                                        "3:UpgradeFolder",
                                        "3:Uninitialize",
                                        "3:Release",
                                        "4:GetConnectorUpgradeHandler",
                                        "4:Initialize",
                                        "4:TranslateHistoryId",
                                        "4:TranslateHistoryId",
                                        "4:TranslateHistoryId",
                                        "4:Uninitialize",
                                        "4:Release"}),
              Operations(trace));

    // What each run was told. The old user name's run has no target side and
    // the whole connector's data type; the history run names the new
    // connector on both sides, the others the old connector as the source.
    struct Run {
        const char* handler;
        const char* dataType;
        const char* sourceId;
        bool targetSide;
        bool sourceStorage; // false: the old configuration has none (its open fails with 0x80030002)
    };
    const Run runs[] = {{"1", "-1", kOldAcme.id, false, true},
                        {"2", "0", kOldAcme.id, true, true},
                        {"3", "0", kOldAcme.id, true, true},
                        {"4", "0", kNewAcmeId, true, false}};
    const std::wstring oldDir = old_.path();
    const std::wstring newDir = target_.path();
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string("handler ") + run.handler);
        EXPECT_EQ(kNewAcmeId, First(trace, run.handler, "GetConnectorUpgradeHandler")["connector"]);
        EXPECT_EQ("given", First(trace, run.handler, "Initialize")["info"]);
        const std::vector<TraceLine> dataType = Lines(trace, run.handler, "info.GetDataType");
        ASSERT_EQ(2u, dataType.size());
        EXPECT_EQ("0x00000000", dataType[0]["result"]);
        EXPECT_EQ(run.dataType, dataType[0]["dataType"]);
        const std::vector<TraceLine> ids = Lines(trace, run.handler, "info.GetConnectorIds");
        ASSERT_EQ(2u, ids.size());
        EXPECT_EQ(kNewAcmeId, ids[0]["target"]);
        EXPECT_EQ(run.sourceId, ids[0]["source"]);
        EXPECT_EQ("1033", First(trace, run.handler, "info.GetLanguage")["language"]);

        const std::vector<TraceLine> source = Lines(trace, run.handler, "info.GetSourceProfile");
        ASSERT_EQ(2u, source.size());
        EXPECT_EQ("0x80043B26", source[0]["result"]);
        EXPECT_EQ(Length(oldDir), source[0]["directoryLength"]);
        EXPECT_EQ(Length(kOldProfile), source[0]["profileLength"]);
        EXPECT_EQ(run.sourceStorage ? "0x00000000" : "0x80030002", source[1]["result"]);
        EXPECT_EQ(cu::WideToUtf8(oldDir), source[1]["directory"]);
        EXPECT_EQ("Old", source[1]["profile"]);
        EXPECT_EQ(run.sourceStorage ? "given" : "null", source[1]["storage"]);

        const std::vector<TraceLine> target = Lines(trace, run.handler, "info.GetTargetProfile");
        ASSERT_EQ(2u, target.size());
        EXPECT_EQ(run.targetSide ? "0x80043B26" : "0x00000000", target[0]["result"]);
        EXPECT_EQ("0x00000000", target[1]["result"]);
        EXPECT_EQ(run.targetSide ? cu::WideToUtf8(newDir) : "", target[1]["directory"]);
        EXPECT_EQ(run.targetSide ? "New" : "", target[1]["profile"]);
        EXPECT_EQ(run.targetSide ? "given" : "null", target[1]["storage"]);
    }
    const TraceLine name = First(trace, "1", "GetOldUserName");
    EXPECT_EQ("given", name["userName"]);
    EXPECT_EQ("given", name["secondName"]);

    // The folders in the order of the old file map, each with the folder
    // built from its entry and an empty replacement beside it.
    const std::vector<TraceLine> folders = Lines(trace, "3", "UpgradeFolder");
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ("move:Moved", folders[0]["key"]);
    EXPECT_EQ("rename:Renamed", folders[1]["key"]);
    for (const TraceLine& folder : folders) {
        for (const char* argument : {"folder", "sourceFolders", "replacement", "targetFolders"}) {
            EXPECT_EQ("given", folder[argument]) << argument;
        }
        EXPECT_EQ("yes", folder["twoFolders"]);
    }
    const std::vector<TraceLine> described = Lines(trace, "3", "folder.Get");
    ASSERT_EQ(2u, described.size());
    const std::vector<std::pair<std::string, std::string>> inbox = {
        {"result", "0x00000000"}, {"id", "4"}, {"flag", "2"}, {"name", "Inbox"}, {"nameSize", "6"}, {"value", "6"}};
    for (const auto& field : inbox) {
        EXPECT_EQ(field.second, described[0][field.first]) << field.first;
    }
    EXPECT_EQ("5", described[1]["id"]);
    EXPECT_EQ("Archive", described[1]["name"]);

    // Each history item's id of the connector's side, until the handler
    // answered "not implemented" for "stop3"; then it is asked no more.
    const std::vector<TraceLine> ids = Lines(trace, "4", "TranslateHistoryId");
    ASSERT_EQ(3u, ids.size());
    EXPECT_EQ("a1", ids[0]["oldId"]);
    EXPECT_EQ("a2", ids[1]["oldId"]);
    EXPECT_EQ("stop3", ids[2]["oldId"]);
    EXPECT_EQ("given", ids[0]["newId"]);
}

TEST_F(MsvcConnectorLibrary, ItsCallbacksAnswerAsTheContractSaysAndItsRuntimeDeletesTheDefaultBuffer)
{
    const std::vector<TraceLine> trace = ParseAndUpgrade();
    // name, the fields that tell one call from another, the answers expected.
    struct Expected {
        const char* handler;
        const char* name;
        std::vector<std::pair<std::string, std::string>> match;
        std::vector<std::pair<std::string, std::string>> answer;
    };
    const std::vector<Expected> expected = {
        {"1", "info.GetDataType", {{"dataType", "null"}}, {{"result", "0x80043B1D"}}},
        {"1", "info.GetConnectorIds", {{"source", "null"}}, {{"result", "0x00000000"}, {"sameTarget", "yes"}}},
        {"1",
         "source.GetDefaultValue",
         {{"key", "Username"}},
         {{"result", "0x00000000"}, {"value", "Pat Palmer"}, {"size", "11"}}},
        // The old storage: what it is, and that it is only read.
        {"2",
         "source.QueryInterface",
         {{"interface", "IUserDataStorage2"}},
         {{"result", "0x00000000"}, {"same", "yes"}}},
        {"2",
         "source.QueryInterface",
         {{"interface", "IFolderDataStorage"}},
         {{"result", "0x80004002"}, {"out", "null"}}},
        {"2", "source.QueryInterface", {{"interface", "IUnknown"}}, {{"result", "0x00000000"}, {"same", "yes"}}},
        {"2",
         "source.GetValue",
         {{"section", ""}, {"key", "Username"}},
         {{"result", "0x00000000"}, {"value", "Pat Palmer"}, {"size", "11"}}},
        {"2",
         "source.GetValue",
         {{"section", "Sample"}, {"key", "Server"}},
         {{"result", "0x00000000"}, {"value", "acme.example"}, {"size", "13"}}},
        {"2", "source.GetInt", {{"key", "PollMinutes"}}, {{"result", "0x00000000"}, {"value", "15"}}},
        {"2", "source.GetValue", {{"key", "Missing"}}, {{"result", "0x80030002"}, {"value", "null"}}},
        {"2", "source.SetValue", {{"key", "Server"}}, {{"result", "0x80030005"}}},
        // The new storage takes the writes and reads them back.
        {"2", "target.SetValue", {{"key", "Username"}}, {{"result", "0x00000000"}}},
        {"2", "target.SetValue", {{"key", "Server"}}, {{"result", "0x00000000"}}},
        {"2", "target.SetInt", {{"key", "PollSeconds"}}, {{"result", "0x00000000"}, {"value", "900"}}},
        {"2", "target.SetDefaultValue", {{"key", "UpgradedBy"}}, {{"result", "0x00000000"}}},
        {"2",
         "target.GetDefaultValue",
         {{"key", "UpgradedBy"}},
         {{"result", "0x00000000"}, {"value", "msvcconnector"}, {"size", "14"}}},
        {"2", "target.SetDefaultInt", {{"key", "DataType"}}, {{"result", "0x00000000"}}},
        {"2", "target.GetDefaultInt", {{"key", "DataType"}}, {{"result", "0x00000000"}, {"value", "0"}}},
        // The folders and their maps.
        {"3", "folder.Reserved1", {}, {{"result", "0x80004001"}}},
        {"3", "targetFolders.QueryInterface", {}, {{"result", "0x00000000"}, {"same", "yes"}}},
        {"3", "targetFolders.GetFolderStorage", {{"folder", "4"}}, {{"result", "0x00000000"}, {"storage", "given"}}},
        {"3", "targetFolders.SetValue", {{"folder", "4"}}, {{"result", "0x00000000"}}},
        {"3", "targetFolders.SetValue", {{"folder", "5"}}, {{"result", "0x00000000"}}},
        {"3", "sourceFolders.GetFolderStorage", {{"folder", "4"}}, {{"result", "0x00000000"}}},
        {"3", "replacement.Set", {}, {{"result", "0x00000000"}, {"name", "Moved"}}},
        {"3", "folder.SetFolderName", {}, {{"result", "0x00000000"}, {"name", "Renamed"}}},
    };
    for (const Expected& call : expected) {
        std::string described = std::string(call.handler) + " " + call.name;
        for (const auto& field : call.match) {
            described += " " + field.first + "=" + field.second;
        }
        SCOPED_TRACE(described);
        std::vector<TraceLine> matching;
        for (const TraceLine& line : Lines(trace, call.handler, call.name)) {
            bool matches = true;
            for (const auto& field : call.match) {
                matches = matches && line[field.first] == field.second;
            }
            if (matches) {
                matching.push_back(line);
            }
        }
        ASSERT_FALSE(matching.empty());
        for (const auto& field : call.answer) {
            EXPECT_EQ(field.second, matching[0][field.first]) << field.first;
        }
    }
    const TraceLine references = First(trace, "2", "source.AddRef");
    ASSERT_NE("<absent>", references["addRef"]);
    EXPECT_EQ(std::to_string(std::stoul(references["addRef"]) - 1), references["release"]);

    // Both default-section buffers (the old user name, the read back) were
    // deleted by the library's delete[], which frees on the process heap.
    std::vector<std::string> deleted;
    for (const TraceLine& line : trace) {
        if (line.name == "delete[]") {
            deleted.push_back(line["result"] == "ok" ? "ok" : "failed with error " + line["error"]);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"ok", "ok"}), deleted);
}

TEST_F(MsvcConnectorLibrary, WhatItWritesReachesTheNewConfiguration)
{
    const std::vector<TraceLine> trace = ParseAndUpgrade();
    ASSERT_FALSE(trace.empty());

    // Its settings in the new sample connector's user area.
    const std::vector<std::pair<std::pair<const char*, const char*>, std::string>> settings = {
        {{"", "Username"}, "Pat Palmer"},
        {{"Sample", "Server"}, "acme.example"},
        {{"Sample", "PollSeconds"}, "900"},
        {{"", "UpgradedBy"}, "msvcconnector"},
        {{"", "DataType"}, "0"},
        {{"Sample", "PollMinutes"}, "<missing>"}};
    for (const auto& setting : settings) {
        EXPECT_EQ(setting.second, UserAreaValue(NewConfig(), kNewAcmeId, setting.first.first, setting.first.second))
            << setting.first.first << "/" << setting.first.second;
    }

    // Its value in each folder's new folder area.
    const std::wstring areas = NewConfig() + L"\\" + cu::Utf8ToWide(kNewAcmeDigits);
    EXPECT_EQ("CDataStorage Version 1.0,1,0,13,MsvcConnector,0,3,Key,10,move:Moved,",
              ValueStreamOf(areas + L"\\fldarea_4.cfg"));
    EXPECT_EQ("CDataStorage Version 1.0,1,0,13,MsvcConnector,0,3,Key,14,rename:Renamed,",
              ValueStreamOf(areas + L"\\fldarea_5.cfg"));

    // The folders as it answered: the replacement taken for the moved one
    // (its value set anew, so the extension is gone), the renamed one kept;
    // Outlook's folders beside them as they were.
    const StoredProfile calendar = LoadStoredProfile(NewConfig() + L"\\cvsync.psf", 0);
    ASSERT_EQ(0, calendar.result);
    ExpectEntries({Folder(1, "Moved", "move:Moved", "4", 2, 6), Folder(2, "Renamed", "rename:Renamed", "5", 1, 7)},
                  calendar.listA);
    ExpectEntries({Folder(1, "Outlook Calendar", "olk-cal", "9"), Folder(2, "Outlook Archive", "olk-arc", "8")},
                  calendar.listB);

    // The history: the connector's side translated until it stopped.
    std::vector<cu::HistoryItem> items;
    ASSERT_EQ(S_OK, HistoryFileBuilder::Read(target_ / L"New\\5.ush", items));
    EXPECT_EQ((std::vector<cu::HistoryItem>{{"msvc:a1", "b1"}, {"msvc:a2", "b2"}, {"stop3", "b3"}, {"a4", "b4"}}),
              items);
}

} // namespace
