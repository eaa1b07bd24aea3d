// The stand-in sync engine cvsyncEx.dll on its own, installed in a stand-in
// product directory: driven through the library's empty configuration builder
// (its real caller) and through its session directly, the files it writes read
// back with the library's classes.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/manager/CEmptyConfigurationBuilder.h"
#include "configurationupgrade/manager/SyncEngineSession.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/EngineConfigurationReader.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// The same value as E_UNEXPECTED. The literals do not fit a signed 32-bit type, hence the casts to
// the negative HRESULT.
constexpr HRESULT kNotOpen = static_cast<HRESULT>(0x8000FFFFUL);
// The 0x8007 codes wrap a Win32 error in their low 16 bits: here 2, ERROR_FILE_NOT_FOUND.
constexpr HRESULT kNoDescription = static_cast<HRESULT>(0x80070002UL);
constexpr HRESULT kBadDescription = static_cast<HRESULT>(0x8007000BUL);
constexpr HRESULT kNoConfiguration = static_cast<HRESULT>(0x80070003UL);
// 0x490 is 1168, ERROR_NOT_FOUND.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490UL);
// The same value as E_INVALIDARG, which GetEntry also answers for an index out of range.
constexpr HRESULT kNotOwnConnector = static_cast<HRESULT>(0x80070057UL);

// A session is made inside the engine DLL, so it is given back through its own Release and not
// with delete. unique_ptr does not call this for a null pointer.
struct SessionRelease {
    void operator()(SyncEngineSession* session) const { session->Release(); }
};
using SessionPtr = std::unique_ptr<SyncEngineSession, SessionRelease>;

// A callback that records the progress values it receives.
class RecordingCallback final : public ISyncCallback {
public:
    // The mask is what the engine is told when it asks which notifications are wanted; OnProgress
    // records whatever arrives, wanted or not, so an unwanted call shows in values.
    explicit RecordingCallback(uint32_t mask) : mask_(mask) {}
    HRESULT STDMETHODCALLTYPE GetNotificationMask(uint32_t* mask) override
    {
        *mask = mask_;
        return S_OK;
    }
    // These five record nothing: a test that looks at values does not notice whether they were
    // called.
    HRESULT STDMETHODCALLTYPE OnNotify1(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNotify2(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNotify3(uint32_t, uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNotify4(uint32_t, uint32_t, uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNotify5(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnProgress(uint32_t value, uint32_t, uint32_t) override
    {
        values.push_back(value);
        return S_OK;
    }
    std::vector<uint32_t> values;

private:
    uint32_t mask_;
};

// Component c is bit c % 32 of word c / 32: component 33 sets bit 1 of word 1, component 40 bit 8
// of the same word.
ComponentMask MaskOf(std::initializer_list<uint32_t> components)
{
    ComponentMask mask{};
    // Eight words cover the components 0 to 255; the callers must stay within that range, as the
    // number is used as an index unchecked.
    mask.wordCount = 8;
    for (uint32_t component : components) {
        mask.words[component / 32] |= 1u << (component % 32);
    }
    return mask;
}

// Holds an installed product, the engine loaded from it and an empty target directory for each
// test. Members are destroyed in reverse order, so the engine is let go before the installation
// that its DLL lies in; keep engine_ declared after product_.
class SyncEngineStandIn : public ::testing::Test {
protected:
    // Each test starts with the unshaped product. A test that needs another calls Install again,
    // which replaces this one.
    void SetUp() override { ASSERT_TRUE(Install([](ProductLayout&) {})); }

    // (Re)installs the product with a shaped layout.
    bool Install(const std::function<void(ProductLayout&)>& shape)
    {
        // The engine goes first: Windows does not let the file of a loaded DLL be deleted, and
        // this one lies in the old installation. No session may be alive here, since its code is
        // in that DLL.
        engine_.reset();
        product_.reset(new ProductInstallation(shape));
        if (!product_->ok()) {
            // Records the reason here; the caller's ASSERT_TRUE on the result then ends the test.
            ADD_FAILURE() << product_->error();
            return false;
        }
        // The builders get nothing but this context, so it has to follow each new installation.
        context_.productId = product_->id();
        const std::wstring path = product_->directory() + L"\\cvsyncEx.dll";
        // With a full path, this flag makes Windows look for the DLL's own dependencies in the
        // product directory instead of the directory of the test program.
        engine_.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        return static_cast<bool>(engine_);
    }

    // Answers null when the export is missing or the creation fails, so callers assert on the
    // pointer before they use it.
    SessionPtr NewSession() const
    {
        auto create = reinterpret_cast<CreateSyncEngineSessionFunction>(
            reinterpret_cast<void*>(::GetProcAddress(engine_.get(), "CreateSyncEngineSession")));
        SyncEngineSession* session = nullptr;
        if (create == nullptr || FAILED(create(&session))) {
            return SessionPtr();
        }
        return SessionPtr(session);
    }

    // A session opened on the target location.
    SessionPtr OpenSession() const
    {
        SessionPtr session = NewSession();
        // A session that cannot be opened is released at once, and the caller sees null as for one
        // that could not be made.
        if (session && FAILED(session->Open(L"New", target_.path().c_str(), 1033))) {
            session.reset();
        }
        return session;
    }

    // Goes through the library's builder, not a session of the test, so that the engine is called
    // in the way the library calls it.
    HRESULT Build()
    {
        CEmptyConfigurationBuilder builder(&context_);
        return builder.BuildConfiguration(target_.path().c_str(), L"New");
    }

    // Reads the files afresh at each call, so a test sees what is on disk and not what a session
    // remembers.
    EngineConfiguration Read() const { return ReadEngineConfiguration(target_.path(), L"New"); }
    std::wstring ConfigDir() const { return target_ / L"New.CFG"; }

    std::unique_ptr<ProductInstallation> product_;
    UniqueModule engine_;
    UpgradeContext context_;
    TempDirectory target_;
};

// Checks a default build file by file against the product's description. Later tests rely on these
// numbers: system 5 is the Palm handheld, 9 Acme, 1 Outlook.
TEST_F(SyncEngineStandIn, BuildConfigurationWritesTheTablesTheProfilesTheProfileDirectoryAndTheEntries)
{
    ASSERT_EQ(S_OK, Build());
    EXPECT_TRUE(DirectoryExists(target_ / L"New"));
    const EngineConfiguration config = Read();
    ASSERT_EQ("", config.error);

    // A system record per connector, the Palm handheld as main system.
    ASSERT_EQ(4u, config.systems.size());
    // This is the system's number, not its position in the list of four.
    EXPECT_EQ(5, config.mainSystem);
    const ReadSystem* palm = config.System("Palm handheld");
    ASSERT_NE(nullptr, palm);
    EXPECT_EQ(5, palm->number);
    EXPECT_EQ(kNewPalmHandheldId, palm->firstId);
    // Five data types here, but no profile for type 7 below: a profile needs a description of its
    // own.
    EXPECT_EQ((std::vector<int16_t>{0, 3, 4, 6, 7}), palm->dataTypes);
    const ReadSystem* acme = config.System("Acme Connector");
    ASSERT_NE(nullptr, acme);
    EXPECT_EQ(9, acme->number);
    EXPECT_EQ(kNewAcmeId, acme->firstId);
    ASSERT_NE(nullptr, config.System("MS Outlook"));
    ASSERT_NE(nullptr, config.System("Palm Desktop"));

    // A field list per connector and described data type.
    bool palmMemos = false;
    // Searched by connector and type, so the order of the lists in the file does not matter.
    for (const ReadFieldList& list : config.fieldLists) {
        if (list.tableId == 5 && list.dataTypeId == 6) {
            palmMemos = true;
            EXPECT_EQ((std::vector<std::string>{"Title", "Text"}), list.fields);
        }
    }
    EXPECT_TRUE(palmMemos);
    EXPECT_EQ(12u, config.fieldLists.size());

    // The own connector in the header, one profile per described data type.
    EXPECT_EQ("Palm handheld", config.ownConnector);
    EXPECT_EQ(5, config.configurationNumber);
    ASSERT_EQ(4u, config.profiles.size());
    // The order counts: the profiles are compared with these types by position.
    const int16_t types[] = {0, 3, 4, 6};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ("MS Outlook", config.profiles[i].partner);
        EXPECT_EQ(1, config.profiles[i].partnerSystemId);
        EXPECT_EQ(types[i], config.profiles[i].dataType);
    }

    // The entries, "Desktop" selected.
    ASSERT_EQ(2u, config.entries.size());
    // The current entry is kept as an index, so 0 means the first entry, "Desktop".
    EXPECT_EQ(0, config.currentEntry);
    EXPECT_EQ("Desktop", config.entries[0].name);
    EXPECT_EQ("Palm OS", config.entries[1].name);
    EXPECT_EQ(kPalmOsEntryId, config.entries[1].id);
    // Stays 0 until the entry is activated, which sets it to 4.
    EXPECT_EQ(0u, config.entries[1].state);
}

// Two separate reasons leave a connector out: it is not installed, or the component it needs is
// missing from the mask passed to CreateConfiguration.
TEST_F(SyncEngineStandIn, ConnectorsThatAreNotInstalledOrWhoseComponentIsOffAreLeftOut)
{
    // Acme is the last of the installed connectors, so pop_back removes just that one.
    ASSERT_TRUE(Install([](ProductLayout& layout) {
        layout.installedConnectors.pop_back();                // Acme is not installed
        layout.engine.Find("PalmDesktop")->component = 33;    // Palm Desktop needs component 33
        layout.engine.Find("PalmHandheld")->component = 40;   // the main connector needs component 40
    }));
    // Both passes use one installation and differ only in the mask. Acme must be absent from both,
    // as no component can make up for a connector that is not installed.
    for (const bool enabled : {false, true}) {
        // A target for each pass, so that the second build does not meet the files of the first.
        TempDirectory target;
        SessionPtr session = NewSession();
        ASSERT_TRUE(session);
        ASSERT_EQ(S_OK, session->Open(L"New", target.path().c_str(), 1033));
        // MaskOf({0}) leaves 33 and 40 off, which drops both Palm connectors; Outlook remains.
        const ComponentMask mask = enabled ? MaskOf({33, 40}) : MaskOf({0});
        ASSERT_EQ(S_OK, session->CreateConfiguration(0, &mask));
        const EngineConfiguration config = ReadEngineConfiguration(target.path(), L"New");
        ASSERT_EQ("", config.error);
        EXPECT_EQ(nullptr, config.System("Acme Connector"));
        EXPECT_EQ(enabled, config.System("Palm Desktop") != nullptr);
        EXPECT_EQ(enabled, config.System("Palm handheld") != nullptr);
        // Without its main connector the configuration takes the first one it has.
        EXPECT_EQ(enabled ? "Palm handheld" : "MS Outlook", config.ownConnector);
        // 1 is Outlook's system number.
        EXPECT_EQ(enabled ? 5 : 1, config.mainSystem);
        // Outlook is not its own partner: without the Palm handheld no profile is made.
        EXPECT_EQ(enabled ? 4u : 0u, config.profiles.size());
    }
}

// Follows a session through its states: not open, open without a configuration, and closed. The
// first and the second refuse the same calls with different codes.
TEST_F(SyncEngineStandIn, OpenCreatesNothingAndCallsNeedAnOpenSession)
{
    SessionPtr session = NewSession();
    ASSERT_TRUE(session);
    const ComponentMask mask = MaskOf({0});
    const GUID palm = GuidOf(kNewPalmHandheldId);
    uint32_t count = 7;
    // Before Open even valid arguments are refused, and with the code for the state.
    EXPECT_EQ(kNotOpen, session->CreateConfiguration(0, &mask));
    EXPECT_EQ(kNotOpen, session->SetMainConnector(&palm));
    EXPECT_EQ(kNotOpen, session->GetEntryCount(&count));

    ASSERT_EQ(S_OK, session->Open(L"New", target_.path().c_str(), 1033));
    // Open only notes the place; the calls refused after it must not leave anything there either.
    EXPECT_TRUE(SnapshotTree(target_.path()).empty());
    EXPECT_EQ(kNoConfiguration, session->SetMainConnector(&palm));
    EXPECT_EQ(kNoConfiguration, session->GetEntryCount(&count));
    EXPECT_EQ(kNoConfiguration, session->SelectEntry(&palm));
    EXPECT_TRUE(SnapshotTree(target_.path()).empty());

    // Close takes the session back to its first state, with the same code as before Open.
    EXPECT_EQ(S_OK, session->Close());
    EXPECT_EQ(kNotOpen, session->CreateConfiguration(0, &mask));
    // An empty directory and a name that leads out of the directory are refused. The exact code is
    // left open.
    EXPECT_NE(S_OK, session->Open(L"New", L"", 1033));
    EXPECT_NE(S_OK, session->Open(L"..\\New", target_.path().c_str(), 1033));
}

// 0x20 is the bit that asks for progress. The pass with 0x01 shows that a callback is not called
// merely because it is attached.
TEST_F(SyncEngineStandIn, ProgressGoesToACallbackThatAsksForIt)
{
    for (const uint32_t mask : {0x20u, 0x01u}) {
        TempDirectory target;
        SessionPtr session = NewSession();
        ASSERT_TRUE(session);
        ASSERT_EQ(S_OK, session->Open(L"New", target.path().c_str(), 1033));
        // Lives on the stack and is destroyed before the session, which was declared earlier, so
        // it has to be detached before the pass ends.
        RecordingCallback callback(mask);
        ASSERT_EQ(S_OK, session->AttachCallback(&callback));
        const ComponentMask components = MaskOf({0});
        ASSERT_EQ(S_OK, session->CreateConfiguration(0, &components));
        EXPECT_EQ(S_OK, session->DetachCallback(&callback));
        // Four reports for a whole build, in steps of 25.
        EXPECT_EQ(mask == 0x20u ? (std::vector<uint32_t>{25, 50, 75, 100}) : std::vector<uint32_t>{}, callback.values);
        // Detached: a rebuild reports nothing more.
        ASSERT_EQ(S_OK, session->CreateConfiguration(0, &components));
        // Still four: a callback that stayed attached would have received the reports of the
        // second run as well.
        EXPECT_EQ(mask == 0x20u ? 4u : 0u, callback.values.size());
    }
}

// A rebuild must succeed on an existing configuration without touching its files, even one whose
// content the engine did not write.
TEST_F(SyncEngineStandIn, ARebuildKeepsTheFilesOfTheConfiguration)
{
    ASSERT_EQ(S_OK, Build());
    // What the upgrade stages wrote stays: here, bytes of their own.
    ASSERT_TRUE(WriteFileText(ConfigDir() + L"\\Settings.cfg", "runtime"));
    // Taken after the foreign bytes are written, so the comparison below covers them together with
    // the engine's own files.
    const TreeSnapshot before = SnapshotTree(target_.path());
    CEmptyConfigurationBuilder builder(&context_);
    ASSERT_EQ(S_OK, builder.RebuildConfiguration(target_.path().c_str(), L"New"));
    EXPECT_EQ(before, SnapshotTree(target_.path()));
}

// The change has to reach the tables, the header and the profiles alike; the checks below take
// them in turn.
TEST_F(SyncEngineStandIn, SetMainConnectorMakesTheConnectorTheConfigurationsOwn)
{
    ASSERT_EQ(S_OK, Build());
    CEmptyConfigurationBuilder builder(&context_);
    const GUID acme = GuidOf(kNewAcmeId);
    ASSERT_EQ(S_OK, builder.SetMainConnector(target_.path().c_str(), L"New", &acme));
    const EngineConfiguration config = Read();
    ASSERT_EQ("", config.error);
    // 9 is Acme's system number; it was 5, the Palm handheld's, after the build.
    EXPECT_EQ(9, config.mainSystem);
    EXPECT_EQ("Acme Connector", config.ownConnector);
    EXPECT_EQ(9, config.configurationNumber);
    // The Acme connector has no memos: the memo profile is not made for it.
    ASSERT_EQ(3u, config.profiles.size());
    // The types were 0, 3, 4 and 6. Without the memo type 6 the last profile is the one of type 4,
    // at index 2.
    EXPECT_EQ(4, config.profiles[2].dataType);
    EXPECT_EQ("MS Outlook", config.profiles[2].partner);

    // Setting the own connector again changes nothing.
    const TreeSnapshot before = SnapshotTree(target_.path());
    // The call must succeed as well, not be refused because there is nothing to do.
    ASSERT_EQ(S_OK, builder.SetMainConnector(target_.path().c_str(), L"New", &acme));
    EXPECT_EQ(before, SnapshotTree(target_.path()));
}

// Outlook is installed and known here but marked as unable to be the own connector, so its refusal
// has another code than that of an identifier no connector has.
TEST_F(SyncEngineStandIn, SetMainConnectorRefusesAnUnknownConnectorAndOneThatCannotBeOwnAndChangesNothing)
{
    ASSERT_TRUE(Install([](ProductLayout& layout) { layout.engine.Find("Outlook")->ownConnector = false; }));
    ASSERT_EQ(S_OK, Build());
    const TreeSnapshot before = SnapshotTree(target_.path());
    CEmptyConfigurationBuilder builder(&context_);
    // The two codes keep "no such connector" apart from "not this one".
    const struct {
        const char* id;
        HRESULT expected;
    } cases[] = {
        {"{DEADBEEF-0000-4000-8000-000000000000}", kNotFound},
        {kNewOutlookId, kNotOwnConnector},
    };
    for (const auto& c : cases) {
        const GUID id = GuidOf(c.id);
        EXPECT_EQ(c.expected, builder.SetMainConnector(target_.path().c_str(), L"New", &id)) << c.id;
        // Compared after each case, so the message names the call that changed something.
        EXPECT_EQ(before, SnapshotTree(target_.path())) << c.id;
    }
}

// Finds the entry while another one is current, activates it, and finds it again as the current
// one. The identifier from the first search is what ActivateEntry receives.
TEST_F(SyncEngineStandIn, TheBuilderFindsAndActivatesThePalmOsEntry)
{
    ASSERT_EQ(S_OK, Build());
    CEmptyConfigurationBuilder builder(&context_);
    bool found = false;
    GUID entry{};
    ASSERT_EQ(S_OK, builder.FindPalmOs(target_.path().c_str(), L"New", &found, &entry));
    EXPECT_TRUE(found);
    EXPECT_TRUE(::IsEqualGUID(GuidOf(kPalmOsEntryId), entry));
    ASSERT_EQ(S_OK, builder.ActivateEntry(target_.path().c_str(), L"New", &entry));

    const EngineConfiguration config = Read();
    ASSERT_EQ(2u, config.entries.size());
    // The index moves from 0, "Desktop", to 1.
    EXPECT_EQ(1, config.currentEntry);
    // Activation does two things: it selects the entry and sets both of its state values to 4.
    EXPECT_EQ(4u, config.entries[1].state);
    EXPECT_EQ(4u, config.entries[1].state2);
    // The entry that was current before gets no state from this.
    EXPECT_EQ(0u, config.entries[0].state2);

    // Now the current entry is "Palm OS": found without enumerating.
    found = false;
    // Cleared so that the results of the first search cannot satisfy the checks below.
    entry = GUID{};
    ASSERT_EQ(S_OK, builder.FindPalmOs(target_.path().c_str(), L"New", &found, &entry));
    EXPECT_TRUE(found);
    EXPECT_TRUE(::IsEqualGUID(GuidOf(kPalmOsEntryId), entry));
}

// Covers what the builder's calls leave out: buffers that are too short, an index past the end and
// identifiers that no entry has.
TEST_F(SyncEngineStandIn, EntriesAreHandedOutAndUnknownEntriesRefused)
{
    ASSERT_EQ(S_OK, Build());
    SessionPtr session = OpenSession();
    ASSERT_TRUE(session);
    GUID id{};
    // Eight characters hold "Desktop" exactly: seven letters and the terminator.
    wchar_t name[8] = {};
    uint32_t length = 8;
    ASSERT_EQ(S_OK, session->GetCurrentEntry(&id, name, &length));
    EXPECT_EQ(std::wstring(L"Desktop"), name);
    EXPECT_TRUE(::IsEqualGUID(GuidOf(kDesktopEntryId), id));
    // A short buffer gets the name cut and terminated, and the needed length.
    wchar_t small[4] = {};
    // The length goes in as the buffer's size in characters and comes out as the size needed. Of 4
    // characters one is the terminator, so "Des" is left, and 8 comes back.
    length = 4;
    // A cut name is still S_OK: only the returned length, larger than the buffer, tells the
    // caller.
    ASSERT_EQ(S_OK, session->GetCurrentEntry(&id, small, &length));
    EXPECT_EQ(std::wstring(L"Des"), small);
    EXPECT_EQ(8u, length);

    uint32_t count = 0;
    ASSERT_EQ(S_OK, session->GetEntryCount(&count));
    ASSERT_EQ(2u, count);
    SyncEngineEntry* entry = nullptr;
    SyncEngineObject* extra = nullptr;
    ASSERT_EQ(S_OK, session->GetEntry(1, &entry, &extra));
    // Set again before each use, because the call writes to it.
    length = 8;
    EXPECT_EQ(S_OK, entry->GetName(name, &length));
    EXPECT_EQ(std::wstring(L"Palm OS"), name);
    EXPECT_EQ(S_OK, entry->GetId(&id));
    EXPECT_TRUE(::IsEqualGUID(GuidOf(kPalmOsEntryId), id));
    // GetEntry hands out two references, and the caller has to release both.
    EXPECT_EQ(S_OK, extra->Release());
    EXPECT_EQ(S_OK, entry->Release());
    // Index 2 equals the count, the first one out of range. Both pointers still hold released
    // objects, so the checks below show that a refusal clears them.
    EXPECT_EQ(E_INVALIDARG, session->GetEntry(2, &entry, &extra));
    EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(nullptr, extra);

    const TreeSnapshot before = SnapshotTree(target_.path());
    const GUID unknown = GuidOf("{DEADBEEF-0000-4000-8000-000000000000}");
    // An unknown identifier is refused before anything is written.
    EXPECT_EQ(kNotFound, session->SetEntryState(&unknown, 4));
    EXPECT_EQ(kNotFound, session->SelectEntry(&unknown));
    EXPECT_EQ(before, SnapshotTree(target_.path()));
}

// Guards against an engine that keeps the description or the list of installed connectors from its
// first build. Install is not called again here, since it would load the engine anew and hide
// that.
TEST_F(SyncEngineStandIn, ADescriptionOrInstallationChangedWhileTheEngineStaysLoadedIsReadAgain)
{
    // The engine stays loaded (the fixture holds it) across the builds.
    ASSERT_EQ(S_OK, Build());
    ASSERT_EQ(4u, Read().profiles.size());
    // A copy of the layout: changing it does nothing until its text is written over the product's
    // file.
    ProductLayout changed = product_->layout();
    // Builds into a directory of its own and reads the result before that directory goes, so each
    // build starts from nothing.
    const auto build = [this](EngineConfiguration& out) {
        TempDirectory target;
        CEmptyConfigurationBuilder builder(&context_);
        const HRESULT hr = builder.BuildConfiguration(target.path().c_str(), L"New");
        out = ReadEngineConfiguration(target.path(), L"New");
        return hr;
    };
    EngineConfiguration config;

    // Only the description changes in this step; Acme must still be there afterwards.
    changed.engine.profiles.pop_back();
    ASSERT_TRUE(WriteFileText(product_->directory() + L"\\" + kEngineDescriptionFileName, changed.engine.Text()));
    ASSERT_EQ(S_OK, build(config));
    EXPECT_EQ(3u, config.profiles.size());
    EXPECT_NE(nullptr, config.System("Acme Connector"));

    // Now only the list of installed connectors changes. The profile count stays at 3 because the
    // profiles pair the Palm handheld with Outlook, and Acme has no part in them.
    changed.installedConnectors.pop_back(); // Acme is no longer installed
    ASSERT_TRUE(WriteFileText(product_->directory() + L"\\" + kConnInstallFile, changed.ConnInstallText()));
    ASSERT_EQ(S_OK, build(config));
    EXPECT_EQ(3u, config.profiles.size());
    EXPECT_EQ(nullptr, config.System("Acme Connector"));
}

// Each case spoils one thing in an otherwise good product. A missing file, a description that
// contradicts itself and a good description with no connector installed each have their own code.
TEST_F(SyncEngineStandIn, AMissingOrMalformedDescriptionFailsTheBuildWithItsCode)
{
    // In the case of two connectors with one number, 1 is the number that Outlook already has.
    // std::nullopt stands for a file left out of the product.
    const struct {
        const char* what;
        std::function<void(ProductLayout&)> shape;
        HRESULT expected;
    } cases[] = {
        {"no description", [](ProductLayout& l) { l.replacedFiles[kEngineDescriptionFileName] = std::nullopt; },
         kNoDescription},
        {"no connectors", [](ProductLayout& l) { l.engine.connectors.clear(); }, kBadDescription},
        {"a connector without a name", [](ProductLayout& l) { l.engine.connectors[1].name.clear(); }, kBadDescription},
        {"two connectors with one number", [](ProductLayout& l) { l.engine.connectors[1].systemNumber = 1; },
         kBadDescription},
        {"a profile of an unknown partner", [](ProductLayout& l) { l.engine.profiles[0].partner = "Nobody"; },
         kBadDescription},
        {"an identifier that is not one", [](ProductLayout& l) { l.engine.connectors[0].id = "{not an id}"; },
         kBadDescription},
        {"an entry without an identifier", [](ProductLayout& l) { l.engine.entries[0].id.clear(); }, kBadDescription},
        {"no connector installed", [](ProductLayout& l) { l.installedConnectors.clear(); }, kNotFound},
    };
    for (const auto& c : cases) {
        // A new installation for each case, so that the damage of one does not carry over to the
        // next.
        ASSERT_TRUE(Install(c.shape)) << c.what;
        TempDirectory target;
        CEmptyConfigurationBuilder builder(&context_);
        EXPECT_EQ(c.expected, builder.BuildConfiguration(target.path().c_str(), L"New")) << c.what;
        // A failed build must not leave tables behind that could pass for a configuration.
        EXPECT_FALSE(FileExists(target / L"New.CFG\\tables.itb")) << c.what;
    }
}

} // namespace
