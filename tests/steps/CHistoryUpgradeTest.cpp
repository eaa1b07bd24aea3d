// The history step with the stand-in history library (cvtif32.dll installed
// in a registered product directory) and test handlers: history files found
// through cvlink.ini, copied as "ush" files, their ids translated by both
// sides' handlers and listed in cvlink.upg; the old configuration stays as it
// was.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/steps/CHistoryUpgrade.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/DataStepFixture.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/StageFixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace cu {
inline void PrintTo(const HistoryItem& item, std::ostream* os)
{
    *os << "{\"" << item.idA << "\", \"" << item.idB << "\"}";
}
} // namespace cu

using namespace cutest;

namespace {

using cu::HistoryItem;

GUID ParseGuid(const char* text)
{
    GUID id{};
    std::wstring wide = cu::Utf8ToWide(text);
    EXPECT_EQ(S_OK, ::IIDFromString(&wide[0], &id));
    return id;
}

// How a test handler behaves, and what it was asked.
struct HandlerScript {
    std::string prefix;                 // translation: prefix + old id
    HRESULT initializeResult = S_OK;
    HRESULT translateResult = S_OK;     // anything but S_OK is answered as it is
    int failHandlerRequests = 0;        // the first requests for a handler get none
    // Recorded.
    int requests = 0;
    int translations = 0;
    std::vector<std::string> events;
    uint32_t dataType = 0xFFFF;
    uint32_t subType = 0xFFFF;
};

class ScriptHandler : public cu::IConnectorUpgradeHandler {
public:
    explicit ScriptHandler(HandlerScript& script) : script_(script) {}

    HRESULT Initialize(cu::IConnectorUpgradeInfo* info) override
    {
        script_.events.push_back("Initialize");
        if (info != nullptr) info->GetDataType(&script_.dataType, &script_.subType);
        return script_.initializeResult;
    }
    HRESULT Uninitialize() override
    {
        script_.events.push_back("Uninitialize");
        return S_OK;
    }
    HRESULT GetOldUserName(wchar_t**, wchar_t**) override { return S_OK; }
    HRESULT UpgradeSettings() override { return S_OK; }
    HRESULT UpgradeFolder(cu::IFolder*, const char*, cu::IFolderDataStorageMap*, cu::IFolder*,
                                            cu::IFolderDataStorageMap*) override
    {
        return S_OK;
    }
    HRESULT TranslateHistoryId(const char* oldId, char** newId) override
    {
        ++script_.translations;
        if (script_.translateResult != S_OK) return script_.translateResult;
        const std::string id = oldId != nullptr ? oldId : "";
        if (id.rfind("keep", 0) == 0) return S_OK;        // success, id left as it is
        if (id.rfind("bad", 0) == 0) return E_FAIL;        // this one does not translate
        buffer_ = script_.prefix + id;
        *newId = &buffer_[0];
        return S_OK;
    }
    HRESULT Release() override
    {
        script_.events.push_back("Release");
        delete this;
        return S_OK;
    }
    virtual ~ScriptHandler() = default;

private:
    HandlerScript& script_;
    std::string buffer_;
};

// The step with the test handlers in place of the handler factory.
class ScriptedHistoryUpgrade : public cu::CHistoryUpgrade {
public:
    ScriptedHistoryUpgrade(const DataStepLocations& where, std::map<std::string, HandlerScript*> scripts)
        : cu::CHistoryUpgrade(where.oldDir(), where.kOldProfile, where.newDir(), where.kNewProfile, &where.map,
                              cu::GetUpgradeContext().productId, cu::GetUpgradeContext().languageId),
          scripts_(std::move(scripts))
    {
        SetProgressCallback(cu::GetUpgradeContext().progressCallback);
    }

    HRESULT GetHandler(const GUID& classId, cu::IConnectorUpgradeHandler** handler) override
    {
        *handler = nullptr;
        for (auto& entry : scripts_) {
            if (IsEqualGUID(ParseGuid(entry.first.c_str()), classId)) {
                HandlerScript& script = *entry.second;
                if (script.requests++ < script.failHandlerRequests) return E_FAIL;
                *handler = new ScriptHandler(script);
                return S_OK;
            }
        }
        return E_FAIL;
    }

private:
    std::map<std::string, HandlerScript*> scripts_;
};

class HistoryUpgrade : public ::testing::Test {
protected:
    DataStepLocations where;
    ProgressRecorder progress;
    RegisteredProduct product;
    GUID savedProduct{};
    HandlerScript own;
    HandlerScript partner;

    void SetUp() override
    {
        ASSERT_TRUE(product.Install(L"cvtif32.dll", L"cvtif32.dll"));
        savedProduct = cu::GetUpgradeContext().productId;
        cu::GetUpgradeContext().productId = product.id();
        own.prefix = "own:";
        partner.prefix = "partner:";
        ASSERT_TRUE(OldTables().WriteTo(where.oldTables()));
        ASSERT_TRUE(NewTables().WriteTo(where.newTables()));
        WriteProfiles(1, 4);
        WriteLinks("[Synchronization]\r\n3=Outlook Old.Calendar|Notes Old.Calendar\r\n"
                   "7=Outlook Old.Calendar|Palm Old.Date Book\r\n8=Outlook Old.Calendar|Palm Old.Date Book\r\n");
        ASSERT_TRUE(HistoryFileBuilder().Add("a1", "b1").Add("a2", "b2").WriteTo(where.oldProfileDir() + L"\\7.ish"));
    }
    void TearDown() override { cu::GetUpgradeContext().productId = savedProduct; }

    void WriteProfiles(int16_t option10, int16_t newOption7, int newProfiles = 1)
    {
        cu::ProfileRecordFields old = DataProfile(0, kOldPartnerName, kOldPartnerSystem);
        old.option10 = option10;
        ASSERT_TRUE(where.WriteOldProfiles({old}));
        cu::ProfileRecordFields fresh = DataProfile(0, kNewPartnerName, kNewPartnerSystem);
        fresh.option7 = newOption7;
        ASSERT_TRUE(where.WriteNewProfiles(std::vector<cu::ProfileRecordFields>(static_cast<size_t>(newProfiles), fresh)));
    }
    void WriteLinks(const std::string& text) { ASSERT_TRUE(WriteFileText(where.oldProfileDir() + L"\\cvlink.ini", text)); }

    HRESULT Run()
    {
        const TreeSnapshot before = where.OldSnapshot();
        ScriptedHistoryUpgrade step(where, {{kOwnClassId, &own}, {kPartnerClassId, &partner}});
        EXPECT_TRUE(step.HasTranslator());
        const HRESULT hr = step.Upgrade();
        EXPECT_EQ(before, where.OldSnapshot()) << "the old configuration changed";
        return hr;
    }

    std::wstring NewHistory() const { return where.newProfileDir() + L"\\7.ush"; }
    std::wstring UpgradeList() const { return where.newProfileDir() + L"\\cvlink.upg"; }

    std::vector<HistoryItem> NewItems() const
    {
        std::vector<HistoryItem> items;
        EXPECT_EQ(S_OK, HistoryFileBuilder::Read(NewHistory(), items));
        return items;
    }

    // The value of key in section "Upgrade" of the new cvlink.upg ("<none>" when absent).
    std::wstring UpgradeEntry(const wchar_t* key) const
    {
        wchar_t value[64] = {};
        ::GetPrivateProfileStringW(L"Upgrade", key, L"<none>", value, 64, UpgradeList().c_str());
        return value;
    }

    static std::vector<std::string> Lifecycle() { return {"Initialize", "Uninitialize", "Release"}; }
};

TEST_F(HistoryUpgrade, CopiesTranslatesAndListsTheHistory)
{
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(1u, progress.Count(cu::kProgressHistory));
    EXPECT_EQ((std::vector<HistoryItem>{{"own:a1", "partner:b1"}, {"own:a2", "partner:b2"}}), NewItems());

    const std::vector<uint8_t> list = ReadFileBytes(UpgradeList());
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(0xFF, list[0]);
    EXPECT_EQ(0xFE, list[1]);
    EXPECT_EQ(L"7", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));

    // Each handler ran with its side's data type and sub type, and was let go.
    EXPECT_EQ(Lifecycle(), own.events);
    EXPECT_EQ(Lifecycle(), partner.events);
    EXPECT_EQ(0u, own.dataType);
    EXPECT_EQ(31u, own.subType);
    EXPECT_EQ(51u, partner.subType);
    EXPECT_EQ(2, own.translations);
}

TEST_F(HistoryUpgrade, ReversedSidesExchangeTheHandlersAndTheKey)
{
    WriteProfiles(1, 1);
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ((std::vector<HistoryItem>{{"partner:a1", "own:b1"}, {"partner:a2", "own:b2"}}), NewItems());
    EXPECT_EQ(L"7", UpgradeEntry(L"Palm.Date Book-Outlook.Calendar"));
    EXPECT_EQ(L"<none>", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));
}

// Three new profiles pair with the one old profile: the history file is
// translated once (the other two would write the same bytes), and every
// profile still reports progress.
TEST_F(HistoryUpgrade, TheSameTranslationIsMadeOnce)
{
    WriteProfiles(1, 4, 3);
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(3u, progress.Count(cu::kProgressHistory));
    EXPECT_EQ(1, own.requests);
    EXPECT_EQ(2, own.translations);
    EXPECT_EQ((std::vector<HistoryItem>{{"own:a1", "partner:b1"}, {"own:a2", "partner:b2"}}), NewItems());
    EXPECT_EQ(L"7", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));
}

TEST_F(HistoryUpgrade, AProfileWithoutHistoryOptionIsLeftAlone)
{
    WriteProfiles(0, 4);
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_FALSE(FileExists(NewHistory()));
    EXPECT_FALSE(FileExists(UpgradeList()));
    EXPECT_EQ(0u, progress.Count(cu::kProgressHistory));
    EXPECT_EQ(0, own.requests);
}

// A handler that answers "not implemented" is not asked again; when both do,
// the walk stops at the first item and the file is still saved and listed.
TEST_F(HistoryUpgrade, HandlersThatDoNotTranslateAreAskedOnce)
{
    own.translateResult = cu::CU_HR_E_NOTIMPL;
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(1, own.translations);
    EXPECT_EQ(2, partner.translations);
    EXPECT_EQ((std::vector<HistoryItem>{{"a1", "partner:b1"}, {"a2", "partner:b2"}}), NewItems());

    partner.translateResult = cu::CU_HR_E_NOTIMPL;
    own.translations = partner.translations = 0;
    ASSERT_TRUE(HistoryFileBuilder().Add("a1", "b1").Add("a2", "b2").Add("a3", "b3").WriteTo(
        where.oldProfileDir() + L"\\7.ish"));
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(1, own.translations);
    EXPECT_EQ(1, partner.translations);
    EXPECT_EQ((std::vector<HistoryItem>{{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}}), NewItems());
    EXPECT_EQ(L"7", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));
}

// Ids that a handler leaves alone or cannot translate keep their old value.
TEST_F(HistoryUpgrade, UntranslatedIdsStayAsTheyWere)
{
    ASSERT_TRUE(HistoryFileBuilder().Add("keep1", "b1").Add("bad2", "bad2").Add("a3", "keep3").WriteTo(
        where.oldProfileDir() + L"\\7.ish"));
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ((std::vector<HistoryItem>{{"keep1", "partner:b1"}, {"bad2", "bad2"}, {"own:a3", "keep3"}}), NewItems());
}

// A side whose handler does not initialize stays untranslated; the handler is
// still uninitialized and released.
TEST_F(HistoryUpgrade, AHandlerThatDoesNotInitialize)
{
    own.initializeResult = static_cast<HRESULT>(0x80041234UL);
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(Lifecycle(), own.events);
    EXPECT_EQ(0, own.translations);
    EXPECT_EQ((std::vector<HistoryItem>{{"a1", "partner:b1"}, {"a2", "partner:b2"}}), NewItems());
    EXPECT_EQ(L"7", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));
}

// Without a handler for one side nothing is translated or listed, the other
// side's handler is released unused, and the history file is closed again, so
// that the next profile's history is translated.
TEST_F(HistoryUpgrade, AMissingHandlerSkipsOnlyThatProfile)
{
    WriteProfiles(1, 4, 2);
    partner.failHandlerRequests = 1;
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ((std::vector<std::string>{"Release", "Initialize", "Uninitialize", "Release"}), own.events);
    EXPECT_EQ((std::vector<HistoryItem>{{"own:a1", "partner:b1"}, {"own:a2", "partner:b2"}}), NewItems());
    EXPECT_EQ(L"7", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));
    EXPECT_EQ(2u, progress.Count(cu::kProgressHistory));
}

// Old files that lead nowhere: each case skips the profile's history.
TEST_F(HistoryUpgrade, HistoryThatCannotBeCarried)
{
    struct Case {
        const char* name;
        std::string links;
        std::vector<uint8_t> history;  // 7.ish; empty: no file
        bool copied;
    };
    const std::vector<uint8_t> good = HistoryFileBuilder().Add("a1", "b1").Bytes();
    const std::vector<Case> cases = {
        {"no cvlink.ini", "", good, false},
        {"no line names both sides", "[Synchronization]\r\n7=Outlook Old.Calendar|Notes Old.Calendar\r\n", good, false},
        {"the line has no number", "[Synchronization]\r\nX=Outlook Old.Calendar|Palm Old.Date Book\r\n", good, false},
        {"no history file", "[Synchronization]\r\n7=Outlook Old.Calendar|Palm Old.Date Book\r\n", {}, false},
        {"not a history file", "[Synchronization]\r\n7=Outlook Old.Calendar|Palm Old.Date Book\r\n",
         std::vector<uint8_t>(40, 0x33), true},
        {"no items", "[Synchronization]\r\n7=Outlook Old.Calendar|Palm Old.Date Book\r\n",
         HistoryFileBuilder().Bytes(), true},
    };
    for (const Case& c : cases) {
        ::DeleteFileW(NewHistory().c_str());
        ::DeleteFileW(UpgradeList().c_str());
        ::DeleteFileW((where.oldProfileDir() + L"\\cvlink.ini").c_str());
        ::DeleteFileW((where.oldProfileDir() + L"\\7.ish").c_str());
        if (!c.links.empty()) {
            WriteLinks(c.links);
        }
        if (!c.history.empty()) {
            ASSERT_TRUE(WriteFileBytes(where.oldProfileDir() + L"\\7.ish", c.history));
        }

        ASSERT_EQ(cu::CU_S_OK, Run()) << c.name;
        EXPECT_EQ(c.copied, FileExists(NewHistory())) << c.name;
        if (c.copied) {
            EXPECT_EQ(c.history, ReadFileBytes(NewHistory())) << c.name;
        }
        EXPECT_FALSE(FileExists(UpgradeList())) << c.name;
    }
}

// The section is read whole, however long it is.
TEST_F(HistoryUpgrade, ALongSectionIsReadWhole)
{
    std::string links = "[Synchronization]\r\n";
    for (int i = 0; i < 400; ++i) links += std::to_string(100 + i) + "=Outlook Old.Calendar|Other.Type\r\n";
    links += "7=Outlook Old.Calendar|Palm Old.Date Book\r\n";
    ASSERT_GT(links.size(), 8192u);
    WriteLinks(links);
    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(L"7", UpgradeEntry(L"Outlook.Calendar-Palm.Date Book"));
}

// Without the history library the files are copied as they are.
TEST_F(HistoryUpgrade, WithoutTheHistoryLibrary)
{
    product.Unregister();
    const TreeSnapshot before = where.OldSnapshot();
    ScriptedHistoryUpgrade step(where, {{kOwnClassId, &own}, {kPartnerClassId, &partner}});
    EXPECT_FALSE(step.HasTranslator());
    ASSERT_EQ(cu::CU_S_OK, step.Upgrade());
    EXPECT_EQ(before, where.OldSnapshot());
    EXPECT_EQ(ReadFileBytes(where.oldProfileDir() + L"\\7.ish"), ReadFileBytes(NewHistory()));
    EXPECT_FALSE(FileExists(UpgradeList()));
    EXPECT_EQ(0, own.requests);
}

TEST_F(HistoryUpgrade, TableFilesThatDoNotOpen)
{
    ASSERT_TRUE(::DeleteFileW(where.newTables().c_str()));
    EXPECT_EQ(cu::CU_E_STEP_TABLE_FILE, Run());
    ASSERT_TRUE(NewTables().WriteTo(where.newTables()));
    ASSERT_TRUE(WriteFileText(where.oldTables(), "not a table file"));
    EXPECT_EQ(cu::CU_E_STEP_TABLE_FILE, Run());
    EXPECT_FALSE(FileExists(NewHistory()));
}

} // namespace
