// The manager's orchestration: the stage operations are overridden by a
// recording subclass that can make any stage fail.
#include "configurationupgrade/manager/CUpgradeManager.h"
#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/connectors/IConfigurationXMLReader.h"
#include "configurationupgrade/connectors/IConnectorsVersionMap.h"
#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/support/CLogerPFNContainer.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <functional>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Three ids that differ in their bytes, so an IsEqualGUID check can tell the old main connector,
// its translator and the replacing connector apart when one is passed where another belongs.
const GUID kOldMain = {0x01010101, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID kOldTranslator = {0x02020202, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID kNewMain = {0x03030303, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};
// The top bit is set, so FAILED() holds. The tests expect this exact value back from the manager,
// which means a stage's own failure code has to come through unchanged.
const HRESULT kStageFailure = static_cast<HRESULT>(0x80041234UL);

// In-memory map that keeps its entries in insertion order. Its three Find methods answer false
// whatever it holds, so code under test can reach an entry only by walking GetCount and GetAt.
class TestVersionMap : public IConnectorsVersionMap {
public:
    uint32_t GetCount() const override { return static_cast<uint32_t>(entries_.size()); }
    HRESULT GetAt(uint32_t index, ConnectorVersionInfo* out) const override
    {
        // Past the end, *out is left as the caller had it.
        if (index >= entries_.size()) return CU_HR_E_INVALIDARG;
        *out = entries_[index];
        return CU_S_OK;
    }
    bool FindByGuid(GUID, ConnectorVersionInfo*) const override { return false; }
    void Clear() override { entries_.clear(); }
    void Add(const ConnectorVersionInfo& entry) override { entries_.push_back(entry); }
    bool FindByOldVersionName(const char*, int32_t, ConnectorVersionInfo*) const override { return false; }
    bool FindByName(const char*, int32_t, ConnectorVersionInfo*) const override { return false; }

private:
    std::vector<ConnectorVersionInfo> entries_;
};

// Builds an entry whose translatorId stays at its default; a test that needs a translator sets it
// on the returned value. The old versions are taken by value and moved in, so a nested entry
// passed as {old} is a copy and later changes to the original do not reach it.
ConnectorVersionInfo Connector(const char* name, const GUID& id, int32_t systemId,
                               std::vector<ConnectorVersionInfo> old = {})
{
    ConnectorVersionInfo entry;
    entry.name = name;
    entry.id = id;
    entry.systemId = systemId;
    entry.oldVersions = std::move(old);
    return entry;
}

// Reader that succeeds without doing anything. ReadConnectorVersionMap leaves its out pointer
// unset, so the map has to come from RecordingManager's override of the same name and not from
// this object.
class TestReader : public IConfigurationXMLReader {
public:
    HRESULT Open(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) override { return CU_S_OK; }
    HRESULT ReadConnectorVersionMap(IConnectorsVersionMap**) override { return CU_S_OK; }
    HRESULT Close() override { return CU_S_OK; }
};

// Records every stage it runs; `failing` names the stage that answers
// kStageFailure, `throwing` the one that throws `thrown`.
class RecordingManager : public CUpgradeManager {
public:
    // The context is handed on as a raw pointer; in these tests it is the fixture's context_,
    // which lives longer than the managers built inside a test body.
    explicit RecordingManager(UpgradeContext* context) : CUpgradeManager(context) {}

    // Stage names in the order they ran, some with an argument appended. The tests compare this
    // list as a whole, so a missing, extra or swapped stage shows up.
    std::vector<std::string> calls;
    std::string failing;
    std::string throwing;
    // Used only when `throwing` names a stage. It has to throw: if it returned, the stage would
    // carry on and answer as usual.
    std::function<void()> thrown = [] { throw std::bad_alloc(); };
    // The stage `acting` runs `act` first (and then answers as any stage).
    std::string acting;
    // Must be set whenever `acting` is, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> act;
    // When false, the old version in the map carries a null id in place of kOldMain, so the old
    // main connector has no replacement.
    bool mapKnowsOldMain = true;
    // Written by two overrides: SetMainConnector stores the id to be set, GetOldUserName the id
    // whose handler is asked. An upgrade reaches the first and a parse the second, so one field
    // serves both.
    GUID setMainId{};
    // Borrowed, not copied: the string has to outlive the call that reads it. Null means that the
    // old configuration yields no user name.
    const wchar_t* userName = nullptr;

    // The name is recorded before anything can go wrong, so a stage that fails or throws is still
    // the last entry in `calls`. Matching is by the full recorded text: to fail the filter stage,
    // `failing` must be "UpgradeFilters 1036", not "UpgradeFilters".
    HRESULT Stage(const std::string& name)
    {
        calls.push_back(name);
        if (name == acting) {
            act();
        }
        if (name == throwing) {
            thrown();
        }
        return name == failing ? kStageFailure : CU_S_OK;
    }

    HRESULT CheckOldConfiguration(const wchar_t*, const wchar_t*) override { return Stage("Check"); }
    // The id is filled in before the stage answers, so it is set even when the stage is told to
    // fail.
    HRESULT ReadMainConnectorId(const wchar_t*, const wchar_t*, GUID* out) override
    {
        *out = kOldMain;
        return Stage("ReadMainConnectorId");
    }
    // Creates both directories with content, as the engine does, also when
    // it then fails.
    HRESULT BuildEmptyConfiguration(const wchar_t* dir, const wchar_t* profile) override
    {
        // For dir D and profile New this gives D\New, from which both directories follow:
        // D\New.CFG with the profile and table files, and D\New with a subdirectory.
        const std::wstring base = std::wstring(dir) + L"\\" + profile;
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
        // does not compile in a function that returns HRESULT.
        EXPECT_TRUE(CreateDirectories(base + L".CFG") && CreateDirectories(base + L"\\sub"));
        EXPECT_TRUE(WriteFileText(base + L".CFG\\cvsync.psf", "built") &&
                    WriteFileText(base + L".CFG\\tables.itb", "t") && WriteFileText(base + L"\\sub\\b", "b"));
        return Stage("BuildEmptyConfiguration " + WideToUtf8(profile));
    }
    HRESULT CreateUpgradeDescriptionReader(UpgradeContext*, const wchar_t*, const wchar_t*, const wchar_t*,
                                           const wchar_t* newProfile, IConfigurationXMLReader** out) override
    {
        *out = new TestReader();
        // The profile becomes part of the name because the two entry points differ in it: an
        // upgrade reads the description through "New", a parse through the context's working name
        // "CVDATA".
        return Stage("CreateUpgradeDescriptionReader " + WideToUtf8(newProfile));
    }
    HRESULT ReadConnectorVersionMap(IConfigurationXMLReader*, IConnectorsVersionMap** out) override
    {
        auto* map = new TestVersionMap();
        // The old main connector is nested as an old version of "New", so kOldMain leads to
        // kNewMain. With mapKnowsOldMain false neither the null id nor kOldTranslator equals
        // kOldMain, and the lookup finds nothing.
        ConnectorVersionInfo old = Connector("Old", mapKnowsOldMain ? kOldMain : GUID{}, 5);
        old.translatorId = kOldTranslator;
        map->Add(Connector("New", kNewMain, 7, {old}));
        *out = map;
        return Stage("ReadConnectorVersionMap");
    }
    HRESULT SetMainConnector(const wchar_t*, const wchar_t*, const GUID* id) override
    {
        setMainId = *id;
        return Stage("SetMainConnector");
    }
    HRESULT UpgradeProfiles(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                            IConnectorsVersionMap* map) override
    {
        // A null map gives a different name, so the comparison of the call list also proves that
        // the map read earlier reached this stage.
        return Stage(map != nullptr ? "UpgradeProfiles" : "UpgradeProfiles without map");
    }
    HRESULT UpgradeConnectorSettings(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                     IConnectorsVersionMap*) override
    {
        return Stage("UpgradeConnectorSettings");
    }
    HRESULT RebuildConfiguration(const wchar_t*, const wchar_t*) override { return Stage("RebuildConfiguration"); }
    HRESULT UpgradeSyncPairs(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                             IConnectorsVersionMap*) override
    {
        return Stage("UpgradeSyncPairs");
    }
    HRESULT UpgradeFieldMaps(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                             IConnectorsVersionMap*) override
    {
        return Stage("UpgradeFieldMaps");
    }
    HRESULT UpgradeFilters(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, IConnectorsVersionMap*,
                           uint16_t languageId) override
    {
        // Carrying the language in the name checks that the context's languageId arrives here:
        // 1036 from SetUp is expected as "UpgradeFilters 1036".
        return Stage("UpgradeFilters " + std::to_string(languageId));
    }
    HRESULT UpgradeHistory(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                           IConnectorsVersionMap*) override
    {
        return Stage("UpgradeHistory");
    }
    HRESULT CopyProductInfo(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) override
    {
        return Stage("CopyProductInfo");
    }
    HRESULT Rollback(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                     const wchar_t* newProfile) override
    {
        // Recorded directly and not through Stage, so `failing` and `throwing` cannot hit it. The
        // base class then does the real work, which the tests verify by comparing directory
        // snapshots.
        calls.push_back("Rollback");
        return CUpgradeManager::Rollback(oldDir, oldProfile, newDir, newProfile);
    }
    HRESULT ActivatePalmOs(const wchar_t*, const wchar_t*) override { return Stage("ActivatePalmOs"); }
    HRESULT GetOldUserName(const wchar_t*, const wchar_t*, const GUID* connectorId, const GUID* sourceId,
                           wchar_t** name, wchar_t** second) override
    {
        *name = const_cast<wchar_t*>(userName);
        *second = nullptr;
        setMainId = *connectorId;
        // The source id is the old main connector in every case, also when the map does not know
        // it and the connector id falls back to the same value.
        EXPECT_TRUE(IsEqualGUID(kOldMain, *sourceId));
        return Stage("GetOldUserName");
    }
};

// Both the expected call order and the list of stages the failure tests walk through.
// ActivatePalmOs is kept out because its failure does not fail the upgrade, so it would break
// loops that expect kStageFailure for each entry.
const std::vector<std::string> kUpgradeStages = {
    "Check", "ReadMainConnectorId", "BuildEmptyConfiguration New", "CreateUpgradeDescriptionReader New",
    "ReadConnectorVersionMap", "SetMainConnector", "UpgradeProfiles", "UpgradeConnectorSettings",
    "RebuildConfiguration", "UpgradeSyncPairs", "UpgradeFieldMaps", "UpgradeFilters 1036", "UpgradeHistory",
    "CopyProductInfo",
};
// Zero-based index into kUpgradeStages, to be adjusted when a stage is added or removed ahead of
// it. The two stages before it only read the old configuration, so their failure is expected to
// cause no Rollback call.
constexpr size_t kFirstRolledBackStage = 2; // BuildEmptyConfiguration
// Also a zero-based index. When SetMainConnector is skipped, the stage that follows it moves into
// this position.
constexpr size_t kSetMainConnectorStage = 5;

class ManagerTest : public ::testing::Test {
protected:
    // The snapshot comes last, after the old configuration has been written. Tests compare against
    // it afterwards to prove that the old directory is only read.
    void SetUp() override
    {
        context_.languageId = 1036;
        context_.workingDirectory = work_.path();
        context_.workingName = L"CVDATA";
        ASSERT_TRUE(CreateDirectories(old_ / L"Old.CFG"));
        ASSERT_TRUE(WriteFileText(old_ / L"Old.CFG\\tables.itb", "old tables"));
        oldBefore_ = SnapshotTree(old_.path());
    }

    // A new configuration with content in both of its directories.
    void MakeNewConfiguration()
    {
        ASSERT_TRUE(CreateDirectories(new_ / L"New.CFG\\sub"));
        ASSERT_TRUE(CreateDirectories(new_ / L"New\\deeper\\deepest"));
        ASSERT_TRUE(WriteFileText(new_ / L"New.CFG\\cvsync.psf", "x"));
        ASSERT_TRUE(WriteFileText(new_ / L"New.CFG\\tables.itb", "x"));
        ASSERT_TRUE(WriteFileText(new_ / L"New.CFG\\sub\\a.cfg", "x"));
        ASSERT_TRUE(WriteFileText(new_ / L"New\\deeper\\deepest\\b", "x"));
    }

    // Runs the whole upgrade from old_\Old to new_\New. Whether an earlier configuration is in the
    // way depends on the test having called MakeNewConfiguration first.
    HRESULT Upgrade(RecordingManager& manager)
    {
        return manager.UpgradeConfiguration(old_.path().c_str(), L"Old", new_.path().c_str(), L"New");
    }

    UpgradeContext context_;
    TempDirectory work_, old_, new_;
    TreeSnapshot oldBefore_;
};

} // namespace

TEST_F(ManagerTest, UpgradeRunsEveryStageInOrderThenActivatesPalmOs)
{
    RecordingManager manager(&context_);
    EXPECT_EQ(CU_S_OK, Upgrade(manager));
    std::vector<std::string> expected = kUpgradeStages;
    expected.push_back("ActivatePalmOs");
    EXPECT_EQ(expected, manager.calls);
    // kNewMain is expected although ReadMainConnectorId answered kOldMain: the manager has to
    // translate the id through the old versions in the map.
    EXPECT_TRUE(IsEqualGUID(kNewMain, manager.setMainId));
    EXPECT_EQ(oldBefore_, SnapshotTree(old_.path()));
}

TEST_F(ManagerTest, AFailingStageEndsTheUpgradeAndRollsBackFromTheEmptyConfigurationOn)
{
    // A file beside New and New.CFG that belongs to neither. It would vanish if a rollback removed
    // the whole target directory and not just the two it created.
    ASSERT_TRUE(WriteFileText(new_ / L"sentinel", "user's"));
    // All passes share new_, so each one starts from what the previous rollback left behind;
    // leftovers would also spoil the passes after it.
    for (size_t failing = 0; failing < kUpgradeStages.size(); ++failing) {
        SCOPED_TRACE(kUpgradeStages[failing]);
        RecordingManager manager(&context_);
        manager.failing = kUpgradeStages[failing];
        EXPECT_EQ(kStageFailure, Upgrade(manager));

        // The stages up to and including the failing one. For failing = 2 these are Check,
        // ReadMainConnectorId and BuildEmptyConfiguration New, followed by Rollback.
        std::vector<std::string> expected(kUpgradeStages.begin(), kUpgradeStages.begin() + failing + 1);
        if (failing >= kFirstRolledBackStage) {
            expected.push_back("Rollback");
        }
        EXPECT_EQ(expected, manager.calls);
        // Only what the upgrade created went.
        EXPECT_EQ((TreeSnapshot{{L"sentinel", {'u', 's', 'e', 'r', '\'', 's'}}}), SnapshotTree(new_.path()));
        EXPECT_EQ(oldBefore_, SnapshotTree(old_.path()));
    }
}

TEST_F(ManagerTest, AnEarlierConfigurationIsSetAsideAndPutBackExactlyWhenTheUpgradeFails)
{
    MakeNewConfiguration();
    // The files here contain "x", whereas BuildEmptyConfiguration writes "built" to the same
    // cvsync.psf. Equal snapshots therefore show that the earlier files came back, not merely that
    // files of those names exist.
    const TreeSnapshot earlier = SnapshotTree(new_.path());
    for (size_t failing = 0; failing < kUpgradeStages.size(); ++failing) {
        SCOPED_TRACE(kUpgradeStages[failing]);
        RecordingManager manager(&context_);
        manager.failing = kUpgradeStages[failing];
        EXPECT_EQ(kStageFailure, Upgrade(manager));
        EXPECT_EQ(earlier, SnapshotTree(new_.path()));
    }
}

TEST_F(ManagerTest, AfterASuccessfulUpgradeTheEarlierConfigurationStaysAsideIntact)
{
    MakeNewConfiguration();
    const TreeSnapshot earlier = SnapshotTree(new_.path());
    RecordingManager manager(&context_);
    ASSERT_EQ(CU_S_OK, Upgrade(manager));

    const std::set<std::wstring> aside = ListEarlierConfigurations(new_.path(), L"New");
    // One for New.CFG and one for New: the two directories of a configuration are set aside as a
    // pair.
    ASSERT_EQ(2u, aside.size());
    // Both carry the same time stamp, and hold what the two directories held.
    // (".CFG" sorts before ".before")
    const std::wstring stamp = aside.rbegin()->substr((new_ / L"New").size());
    // The stamp was cut from the New directory's path and includes the marker, so this requires
    // New.CFG to carry exactly the same suffix.
    EXPECT_EQ(new_ / L"New.CFG" + stamp, *aside.begin());
    EXPECT_EQ(0u, stamp.find(kSetAsideMarker));
    // Eight digits for the date, a hyphen and six digits for the time make 15 characters after the
    // marker.
    EXPECT_EQ(std::wstring(kSetAsideMarker).size() + 15, stamp.size()) << "YYYYMMDD-HHMMSS";
    const TreeSnapshot now = SnapshotTree(new_.path());
    for (const auto& entry : earlier) {
        const std::wstring& name = entry.first;
        const size_t slash = name.find(L'\\');
        // The suffix goes on the top directory, not at the end of the path. For New.CFG\sub\a.cfg
        // the top is New.CFG, so the file is expected at New.CFG, then the stamp, then \sub\a.cfg.
        // An entry without a backslash is its own top.
        const std::wstring top = name.substr(0, slash == std::wstring::npos ? name.size() : slash);
        const std::wstring moved = top + stamp + name.substr(top.size());
        ASSERT_EQ(1u, now.count(moved)) << WideToUtf8(moved);
        EXPECT_EQ(entry.second, now.at(moved));
    }
    // The new configuration is the one just built.
    EXPECT_EQ(std::vector<uint8_t>({'b', 'u', 'i', 'l', 't'}), ReadFileBytes(new_ / L"New.CFG\\cvsync.psf"));

    // Another upgrade, within the same second or not, sets that one aside
    // under names of its own and leaves the first set-aside as it was.
    std::vector<TreeSnapshot> firstAside;
    for (const std::wstring& path : aside) {
        firstAside.push_back(SnapshotTree(path));
    }
    RecordingManager again(&context_);
    ASSERT_EQ(CU_S_OK, Upgrade(again));
    // Two directories per upgrade. A name clash between runs in the same second would leave fewer
    // than four.
    EXPECT_EQ(4u, ListEarlierConfigurations(new_.path(), L"New").size());
    size_t index = 0;
    for (const std::wstring& path : aside) {
        // Indexing is sound because `aside` is a sorted set that has not changed since firstAside
        // was filled from it in the same order.
        EXPECT_EQ(firstAside[index++], SnapshotTree(path));
    }
}

TEST_F(ManagerTest, AnExceptionOfAStageBecomesAResultAndRollsBack)
{
    struct Case {
        const char* stage;
        std::function<void()> thrown;
        HRESULT result;
    };
    // std::bad_alloc has a result of its own, while another standard exception becomes the general
    // failure. The stages lie on both sides of the point where the earlier configuration is set
    // aside, and the target must end up unchanged either way.
    const Case cases[] = {
        {"UpgradeSyncPairs", [] { throw std::bad_alloc(); }, CU_E_OUT_OF_MEMORY},
        {"BuildEmptyConfiguration New", [] { throw std::runtime_error("x"); }, CU_HR_E_FAIL},
        {"Check", [] { throw std::bad_alloc(); }, CU_E_OUT_OF_MEMORY},
    };
    MakeNewConfiguration();
    const TreeSnapshot earlier = SnapshotTree(new_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        RecordingManager manager(&context_);
        manager.throwing = c.stage;
        manager.thrown = c.thrown;
        // Before anything is set aside, the export's own guard catches it.
        EXPECT_EQ(c.result, GuardedResult([&]() { return Upgrade(manager); }));
        EXPECT_EQ(earlier, SnapshotTree(new_.path()));
    }
}

TEST_F(ManagerTest, SettingsThatWereNotSavedFailTheUpgradeAndRollItBack)
{
    // The connector settings stage answers success whatever its handlers'
    // writes did; a batch of the new configuration's settings whose save
    // failed (its file held open elsewhere) still ends the upgrade with the
    // write fault, and the new configuration goes.
    ASSERT_TRUE(WriteFileText(new_ / L"sentinel", "user's"));
    RecordingManager manager(&context_);
    manager.acting = "UpgradeConnectorSettings";
    // ASSERT inside this lambda leaves only the lambda. The stage would then still answer success,
    // and the test would go on to the checks below.
    manager.act = [this] {
        const std::string path = WideToUtf8(new_ / L"New.CFG\\userarea.cfg");
        Microsoft::WRL::ComPtr<CDataStorage> storage(new CDataStorage());
        ASSERT_EQ(S_OK, storage->Load(path.c_str(), false, false));
        // From here SetValue succeeds without the file being saved; the failure surfaces only when
        // the batch ends.
        storage->BeginDeferredSaves();
        ASSERT_EQ(S_OK, storage->SetValue("S", "k", "v", 0));
        // Holding the storage across EndDeferredSaves is what makes the save fail, so it must not
        // be released earlier.
        Microsoft::WRL::ComPtr<IStorage> held;
        ASSERT_EQ(S_OK, storage->GetStorage(held.GetAddressOf()));
        EXPECT_TRUE(FAILED(storage->EndDeferredSaves()));
    };
    EXPECT_EQ(CU_STG_E_WRITEFAULT, Upgrade(manager));

    std::vector<std::string> expected = kUpgradeStages;
    // The unsaved batch does not stop the run at the settings stage. The remaining stages and the
    // Palm OS activation still run, and only then does the upgrade fail and roll back.
    expected.push_back("ActivatePalmOs");
    expected.push_back("Rollback");
    EXPECT_EQ(expected, manager.calls);
    EXPECT_EQ((TreeSnapshot{{L"sentinel", {'u', 's', 'e', 'r', '\'', 's'}}}), SnapshotTree(new_.path()));
    EXPECT_EQ(oldBefore_, SnapshotTree(old_.path()));
}

TEST_F(ManagerTest, RollbackOutsideAnUpgradeRemovesNothing)
{
    MakeNewConfiguration();
    const TreeSnapshot before = SnapshotTree(new_.path());
    // This manager has run no upgrade, so it has created nothing to remove. The configuration
    // under the given names must survive, and the call still succeeds.
    CUpgradeManager manager(&context_);
    EXPECT_EQ(CU_S_OK, manager.Rollback(old_.path().c_str(), L"Old", new_.path().c_str(), L"New"));
    EXPECT_EQ(before, SnapshotTree(new_.path()));
}

TEST_F(ManagerTest, PalmOsActivationNeverChangesTheResult)
{
    RecordingManager manager(&context_);
    manager.failing = "ActivatePalmOs";
    EXPECT_EQ(CU_S_OK, Upgrade(manager));
    EXPECT_EQ("ActivatePalmOs", manager.calls.back());
}

TEST_F(ManagerTest, AnUnmappedOldMainConnectorSkipsSetMainConnector)
{
    RecordingManager manager(&context_);
    manager.mapKnowsOldMain = false;
    EXPECT_EQ(CU_S_OK, Upgrade(manager));
    // SetMainConnector would be at index 5; finding UpgradeProfiles there shows that it was left
    // out and the upgrade went on.
    EXPECT_EQ("UpgradeProfiles", manager.calls[kSetMainConnectorStage]);
}

TEST_F(ManagerTest, NullArgumentsAreRefusedBeforeAnyStage)
{
    RecordingManager manager(&context_);
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.UpgradeConfiguration(nullptr, L"Old", L"x", L"New"));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.UpgradeConfiguration(L"x", L"Old", L"x", nullptr));
    GUID id{};
    wchar_t name[4];
    uint32_t length = 4;
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.ParseOldConfiguration(L"x", L"Old", &id, name, nullptr));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.ParseOldConfiguration(L"x", nullptr, &id, name, &length));
    EXPECT_TRUE(manager.calls.empty());
}

TEST_F(ManagerTest, ParseUsesTheWorkingConfigurationAndNegotiatesTheNameLength)
{
    struct Case {
        uint32_t length;
        HRESULT result;
        uint32_t lengthAfter;
        std::wstring nameAfter;
    };
    const std::wstring name = L"Jane Doe"; // 8 characters
    // The length counts the terminator, so 8 characters need 9. Exactly 9 fits, 100 is reduced to
    // 9, and 8 is one short. The needed length is reported on failure too, so a caller can retry,
    // and the buffer stays unwritten.
    const Case cases[] = {
        {9, CU_S_OK, 9, name},
        {100, CU_S_OK, 9, name},
        {8, CU_E_BUFFER_TOO_SMALL, 9, L"untouched"},
        {0, CU_E_BUFFER_TOO_SMALL, 9, L"untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        RecordingManager manager(&context_);
        manager.userName = name.c_str();
        GUID id{};
        // The array is large enough in all cases, so the result depends on the length passed in
        // and not on the real size.
        wchar_t buffer[100] = L"untouched";
        uint32_t length = c.length;
        EXPECT_EQ(c.result, manager.ParseOldConfiguration(old_.path().c_str(), L"Old", &id, buffer, &length));
        EXPECT_EQ(c.lengthAfter, length);
        EXPECT_EQ(c.nameAfter, std::wstring(buffer));
        // The id is answered even when the name does not fit.
        EXPECT_TRUE(IsEqualGUID(kNewMain, id));
        // No BuildEmptyConfiguration and no Rollback: parsing only reads and creates no
        // configuration in the target.
        EXPECT_EQ((std::vector<std::string>{"Check", "ReadMainConnectorId", "CreateUpgradeDescriptionReader CVDATA",
                                            "ReadConnectorVersionMap", "GetOldUserName"}),
                  manager.calls);
    }
}

TEST_F(ManagerTest, ParseAnswersTheOldIdWhenTheDescriptionDoesNotMapItAndKeepsTheBufferWithoutAName)
{
    RecordingManager manager(&context_);
    manager.mapKnowsOldMain = false;
    GUID id{};
    wchar_t buffer[16] = L"untouched";
    uint32_t length = 16;
    EXPECT_EQ(CU_S_OK, manager.ParseOldConfiguration(old_.path().c_str(), L"Old", &id, buffer, &length));
    EXPECT_TRUE(IsEqualGUID(kOldMain, id));
    EXPECT_TRUE(IsEqualGUID(kOldMain, manager.setMainId)); // the handler is asked for the answered id
    // With no user name, the length is not reduced to 1 for an empty string; it keeps the caller's
    // value, just as the buffer keeps its text.
    EXPECT_EQ(16u, length);
    EXPECT_EQ(std::wstring(L"untouched"), buffer);
}

TEST_F(ManagerTest, ParseStopsAtTheFirstFailingStage)
{
    for (const char* stage : {"Check", "ReadMainConnectorId", "CreateUpgradeDescriptionReader CVDATA",
                              "ReadConnectorVersionMap", "GetOldUserName"}) {
        SCOPED_TRACE(stage);
        RecordingManager manager(&context_);
        manager.failing = stage;
        manager.userName = L"Name";
        GUID id{};
        wchar_t buffer[16] = L"untouched";
        uint32_t length = 16;
        EXPECT_EQ(kStageFailure, manager.ParseOldConfiguration(old_.path().c_str(), L"Old", &id, buffer, &length));
        EXPECT_EQ(stage, manager.calls.back());
        // A name is available in each pass, so an untouched buffer shows that it is not copied out
        // once a stage has failed, not even when GetOldUserName itself supplied it.
        EXPECT_EQ(std::wstring(L"untouched"), buffer);
    }
}

TEST_F(ManagerTest, CopyProductInfoKeepsAnExistingFileAndNeverFails)
{
    CUpgradeManager manager(&context_);
    ASSERT_TRUE(CreateDirectories(new_ / L"New.CFG"));
    // Without an old ProdInfo.cfg there is nothing to copy; that counts as success and leaves no
    // empty file behind.
    EXPECT_EQ(CU_S_OK, manager.CopyProductInfo(old_.path().c_str(), L"Old", new_.path().c_str(), L"New"));
    EXPECT_FALSE(FileExists(new_ / L"New.CFG\\ProdInfo.cfg"));

    ASSERT_TRUE(WriteFileText(old_ / L"Old.CFG\\ProdInfo.cfg", "old product info"));
    EXPECT_EQ(CU_S_OK, manager.CopyProductInfo(old_.path().c_str(), L"Old", new_.path().c_str(), L"New"));
    EXPECT_EQ(ReadFileBytes(old_ / L"Old.CFG\\ProdInfo.cfg"), ReadFileBytes(new_ / L"New.CFG\\ProdInfo.cfg"));

    // The target now differs from the old file, so the next call shows whether an existing file is
    // overwritten.
    ASSERT_TRUE(WriteFileText(new_ / L"New.CFG\\ProdInfo.cfg", "new product info"));
    EXPECT_EQ(CU_S_OK, manager.CopyProductInfo(old_.path().c_str(), L"Old", new_.path().c_str(), L"New"));
    const std::vector<uint8_t> kept = ReadFileBytes(new_ / L"New.CFG\\ProdInfo.cfg");
    EXPECT_EQ("new product info", std::string(kept.begin(), kept.end()));
}

TEST_F(ManagerTest, CheckRefusesAMissingConfigurationDirectory)
{
    CUpgradeManager manager(&context_);
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, manager.CheckOldConfiguration(nullptr, L"Old"));
    EXPECT_EQ(CU_E_OLD_CONFIGURATION, manager.CheckOldConfiguration(old_.path().c_str(), L"Missing"));
    EXPECT_EQ(oldBefore_, SnapshotTree(old_.path()));
}

TEST(ManagerLookups, FindConnectorsByNameSystemIdAndOldIdentifier)
{
    TestVersionMap map;
    ConnectorVersionInfo oldOutlook = Connector("Outlook Connector", kOldMain, 3);
    // A null id with only a translator set, so this old version can be found by kOldTranslator
    // alone.
    ConnectorVersionInfo oldPalm = Connector("Palm", GUID{}, 4);
    oldPalm.translatorId = kOldTranslator;
    map.Add(Connector("MS Outlook", kNewMain, 1, {oldOutlook}));
    map.Add(Connector("Palm Handheld", kOldTranslator, 2, {oldPalm}));

    ConnectorVersionInfo found;
    // Names match without regard to case, but the system id has to agree as well: the same
    // connector with system id 2 is not found.
    EXPECT_TRUE(CUpgradeManager::FindConnector(&map, "ms outlook", 1, &found));
    EXPECT_TRUE(IsEqualGUID(kNewMain, found.id));
    EXPECT_FALSE(CUpgradeManager::FindConnector(&map, "MS Outlook", 2, &found));

    // FindOldVersion answers the nested old record itself, while FindConnectorOfOldVersion, given
    // the same key, answers the current connector that contains it.
    EXPECT_TRUE(CUpgradeManager::FindOldVersion(&map, "OUTLOOK CONNECTOR", 3, &found));
    EXPECT_EQ("Outlook Connector", found.name);
    EXPECT_TRUE(found.oldVersions.empty());
    EXPECT_TRUE(CUpgradeManager::FindConnectorOfOldVersion(&map, "outlook connector", 3, &found));
    EXPECT_EQ("MS Outlook", found.name);
    EXPECT_FALSE(CUpgradeManager::FindOldVersion(&map, "Outlook Connector", 4, &found));

    EXPECT_TRUE(CUpgradeManager::FindConnectorForOldId(&map, &kOldMain, &found));
    EXPECT_EQ("MS Outlook", found.name);
    EXPECT_TRUE(CUpgradeManager::FindConnectorForOldId(&map, &kOldTranslator, &found));
    EXPECT_EQ("Palm Handheld", found.name);
    // A null id (no main system record) matches the first old version with a
    // null identifier or translator: here the Outlook record's null translator.
    const GUID none{};
    EXPECT_TRUE(CUpgradeManager::FindConnectorForOldId(&map, &none, &found));
    EXPECT_EQ("MS Outlook", found.name);
    EXPECT_FALSE(CUpgradeManager::FindConnectorForOldId(nullptr, &none, &found));
}

TEST(EarlierConfigurations, OnlyCompleteConfigurationsAreOffered)
{
    TempDirectory directory;
    // Both directories are always created; `both` decides only whether tables.itb joins
    // cvsync.psf. A null `record` writes no upgrade record, otherwise the text follows the header
    // line. ASSERT in here leaves only the lambda.
    auto configuration = [&](const std::wstring& stamp, bool both, const char* record) {
        const std::wstring path = directory / (L"New.CFG" + std::wstring(kSetAsideMarker) + stamp);
        ASSERT_TRUE(CreateDirectories(path));
        ASSERT_TRUE(CreateDirectories(directory / (L"New" + std::wstring(kSetAsideMarker) + stamp)));
        ASSERT_TRUE(WriteFileText(path + L"\\cvsync.psf", "p"));
        if (both) {
            ASSERT_TRUE(WriteFileText(path + L"\\tables.itb", "t"));
        }
        if (record != nullptr) {
            ASSERT_TRUE(WriteFileText(path + L"\\" + kUpgradeRecordFileName,
                                      std::string(kUpgradeRecordHeader) + "\n" + record));
        }
    };
    configuration(L"20260101-000000", true, nullptr);                        // made by the product
    configuration(L"20260102-000000", true, "started\tt\t1\ncomplete\tt\n"); // by a completed upgrade
    configuration(L"20260103-000000", true, "started\tt\t1\n");              // by an upgrade never completed
    configuration(L"20260104-000000", false, nullptr);                       // without a configuration's files
    // A New directory with no New.CFG of the same stamp, which must not be listed on its own.
    ASSERT_TRUE(CreateDirectories(directory / (L"New" + std::wstring(kSetAsideMarker) + L"20260105-000000")));

    std::set<std::wstring> expected;
    // Each complete stamp contributes both of its directories, giving four paths.
    for (const wchar_t* stamp : {L"20260101-000000", L"20260102-000000"}) {
        expected.insert(directory / (L"New.CFG" + std::wstring(kSetAsideMarker) + stamp));
        expected.insert(directory / (L"New" + std::wstring(kSetAsideMarker) + stamp));
    }
    EXPECT_EQ(expected, ListEarlierConfigurations(directory.path(), L"New"));
}

TEST_F(ManagerTest, ASetAsideIsATraceLineNotAnError)
{
    TempDirectory logDirectory;
    const std::string log = WideToUtf8(logDirectory / L"TkTrace.log");
    const std::string options = WideToUtf8(logDirectory / L"cvoptcfg.cfg");
    // The log path set below applies to the whole process, so the state is reset here and again
    // once the file has been read, to keep tests from affecting each other.
    testhooks::ResetLogWriterState();
    GetLoggerContainer().Unbind();
    TkSSLog_SetLogFilePath(log.c_str());
    ASSERT_TRUE(WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740", options.c_str()));
    ASSERT_TRUE(WriteIniStringUtf8("General", "TraceLog", "1", options.c_str()));
    MakeNewConfiguration();
    // The first run sets aside the configuration made above, the second the one that the first run
    // built.
    for (int run = 0; run < 2; ++run) {
        RecordingManager manager(&context_);
        ASSERT_EQ(CU_S_OK, Upgrade(manager));
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(logDirectory / L"TkTrace.log");
    const std::string text(bytes.begin(), bytes.end());
    testhooks::ResetLogWriterState();
    EXPECT_NE(std::string::npos, text.find("was there before the upgrade; set aside to")) << text;
    // The moves of the new location are no error lines (the null product of
    // this test is, elsewhere in the log).
    for (const char* move : {"set aside", "before the upgrade stays at"}) {
        // Visits each occurrence; searching on from at + 1 keeps the loop from finding the same
        // one again.
        for (size_t at = text.find(move); at != std::string::npos; at = text.find(move, at + 1)) {
            // On the first line rfind finds no line break and answers npos; adding 1 wraps to 0,
            // the start of the text. Otherwise this is the character after the break.
            const size_t start = text.rfind('\n', at) + 1;
            // Only the part of the line ahead of the phrase is searched, so "Error" on another
            // line or later in the same line does not count.
            EXPECT_EQ(std::string::npos, text.substr(start, at - start).find("Error")) << text;
        }
    }
}
