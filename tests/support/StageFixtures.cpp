/*
 * Builds a small stage for upgrade tests: directories, a connector version map, profile files, and
 * a manager whose handlers act out a script. The manager makes a new handler for each request, and
 * the handlers log their calls as events that tests pick out by operation. What a handler does
 * with a folder is chosen by the start of the folder's key, and what its Initialize answers by the
 * data type. Progress codes take another way, through the callback of the global upgrade context
 * into one static list.
 */
#include "tests/support/StageFixtures.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/storage/StorageInterfaces.h"
#include "configurationupgrade/support/TextConversion.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <cstring>
#include <new>

namespace cutest {

using Microsoft::WRL::ComPtr;

const GUID kStageOutlookId = {0x0A11CE01, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID kStageOutlookOldId = {0x0A11CE02, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID kStagePalmId = {0x0A11CE03, 0x0003, 0x0003, {3, 3, 3, 3, 3, 3, 3, 3}};
const GUID kStagePalmTranslatorId = {0x0A11CE04, 0x0004, 0x0004, {4, 4, 4, 4, 4, 4, 4, 4}};
const GUID kStageMemoId = {0x0A11CE05, 0x0005, 0x0005, {5, 5, 5, 5, 5, 5, 5, 5}};
const GUID kStageMemoOldId = {0x0A11CE06, 0x0006, 0x0006, {6, 6, 6, 6, 6, 6, 6, 6}};

namespace {

// Leaves oldVersions empty; the caller adds the old entries before the map gets the connector.
cu::ConnectorVersionInfo Entry(const char* name, const GUID& id, const GUID& translatorId, int32_t systemId)
{
    cu::ConnectorVersionInfo entry;
    entry.name = name;
    entry.id = id;
    entry.translatorId = translatorId;
    entry.systemId = systemId;
    return entry;
}

// A value of a data storage as text, or empty; the task memory is freed.
std::string ReadValue(cu::IDataStorage2* storage, const char* section, const char* key)
{
    char* data = nullptr;
    uint32_t size = 0;
    if (storage == nullptr || FAILED(storage->GetValue(section, key, &data, &size))) {
        return std::string();
    }
    // Reads up to the first NUL, so a value with a NUL inside comes back cut.
    std::string text = data != nullptr ? data : "";
    ::CoTaskMemFree(data);
    return text;
}

// The progress callback is a plain function without a context argument, so the codes go to one
// list shared by all recorders.
std::vector<uint32_t>& RecordedCodes()
{
    static std::vector<uint32_t> codes;
    return codes;
}

void __cdecl RecordProgress(uint32_t code, uint32_t /*detail*/) { RecordedCodes().push_back(code); }

} // namespace

// Both configuration directories exist once the object is made, so files can be written into them
// straight away.
StageLocations::StageLocations()
{
    CreateDirectories(oldConfig());
    CreateDirectories(newConfig());
}

// The old entries differ in how they can be recognised: those of Outlook and Memo carry a
// connector id, the one of Palm only a translator id, with its own id left zero.
std::unique_ptr<cu::ImplConnectorVersionMap> MakeStageVersionMap()
{
    const GUID none{};
    std::unique_ptr<cu::ImplConnectorVersionMap> map(new cu::ImplConnectorVersionMap());
    cu::ConnectorVersionInfo outlook = Entry("Outlook", kStageOutlookId, none, kStageNewSystem);
    outlook.oldVersions.push_back(Entry("Outlook Old", kStageOutlookOldId, none, kStageOldSystem));
    map->Add(outlook);
    cu::ConnectorVersionInfo palm = Entry("Palm", kStagePalmId, none, kStagePalmSystem);
    palm.oldVersions.push_back(Entry("Palm Old", none, kStagePalmTranslatorId, kStagePalmOldSystem));
    map->Add(palm);
    cu::ConnectorVersionInfo memo = Entry("Notes Memo", kStageMemoId, none, kStageMemoSystem);
    memo.oldVersions.push_back(Entry("Memo Old", kStageMemoOldId, none, kStageMemoOldSystem));
    map->Add(memo);
    return map;
}

// The option code follows from the data type (type 3 gives 23), so records of different types
// differ in both fields.
cu::ProfileRecordFields StageProfile(int16_t dataType, const std::string& partner, int16_t partnerSystemId)
{
    cu::ProfileRecordFields record;
    record.dataType = dataType;
    record.textA = partner;
    record.partnerSystemId = partnerSystemId;
    record.optionCode = static_cast<int16_t>(dataType + 20);
    return record;
}

bool WriteStageProfileFile(const std::wstring& path, const std::string& connector, int16_t configurationNumber,
                           const std::vector<ProfileFixture>& profiles, uint32_t headerNumber3)
{
    ProfileFileBuilder builder;
    ProfileConfigurationFixture& config = builder.AddConfiguration(connector, configurationNumber);
    config.header.number3 = headerNumber3;
    config.profiles = profiles;
    return builder.WriteTo(path);
}

// index counts from the first profile id, so 0 is the first profile. When the header does not
// read, the answer is a StoredProfile as constructed, without a load having been tried.
StoredProfile LoadStoredProfile(const std::wstring& path, int32_t index)
{
    StoredProfile stored;
    cu::CCVXProfile file;
    file.SetFilePath(cu::WideToUtf8(path));
    if (!file.ReadWriteHeader(false)) {
        return stored;
    }
    stored.result = file.LoadProfile(cu::kFirstProfileId + index);
    stored.record = file.profile;
    stored.listA = file.fileMap().EntriesOfA();
    stored.listB = file.fileMap().EntriesOfB();
    return stored;
}

cu::FileMapEntry Folder(int32_t key, const std::string& name, const std::string& folderKey, const std::string& id,
                        uint32_t value, uint64_t stamp)
{
    cu::FileMapEntry entry;
    entry.key = key;
    entry.name1 = name;
    entry.name2 = folderKey;
    entry.name3 = id;
    entry.value = value;
    entry.stamp = stamp;
    return entry;
}

void ExpectEntries(const std::vector<cu::FileMapEntry>& expected, const std::vector<cu::FileMapEntry>& actual)
{
    // Ends the comparison on different sizes, since the loop indexes both lists by the size of
    // expected.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].key, actual[i].key);
        EXPECT_EQ(expected[i].name1, actual[i].name1);
        EXPECT_EQ(expected[i].name2, actual[i].name2);
        EXPECT_EQ(expected[i].name3, actual[i].name3);
        EXPECT_EQ(expected[i].value, actual[i].value);
        EXPECT_EQ(expected[i].stamp, actual[i].stamp);
    }
}

ScriptedHandler::ScriptedHandler(const GUID& id, std::vector<HandlerEvent>& events,
                                 const std::map<uint32_t, HRESULT>& initializeResults)
    : id_(id), events_(events), initializeResults_(initializeResults)
{
}

// Callers add details to the event through events_.back(), so they must do so before another event
// is recorded.
void ScriptedHandler::Record(const std::string& operation)
{
    HandlerEvent event;
    event.handlerId = id_;
    event.operation = operation;
    events_.push_back(event);
}

HRESULT ScriptedHandler::Initialize(cu::IConnectorUpgradeInfo* info)
{
    // Recorded before the check, so a call with a null info shows up in the events too.
    Record("Initialize");
    if (info == nullptr) {
        return cu::CU_E_INVALID_ARGUMENT;
    }
    info_ = info;
    // A reference into the vector: it holds only while nothing is appended, so no handler may
    // record during the calls below.
    HandlerEvent& event = events_.back();
    info->GetConnectorIds(&event.targetId, &event.sourceId);
    info->GetDataType(&event.dataType, &event.subType);
    // Data types without an entry in the script initialise successfully.
    const auto result = initializeResults_.find(event.dataType);
    return result != initializeResults_.end() ? result->second : cu::CU_S_OK;
}

HRESULT ScriptedHandler::Uninitialize()
{
    Record("Uninitialize");
    return cu::CU_S_OK;
}

// Leaves no event and does not touch the output pointers.
HRESULT ScriptedHandler::GetOldUserName(wchar_t**, wchar_t**) { return cu::CU_S_OK; }

// Fails each time, so a test can see how the caller goes on after failed settings.
HRESULT ScriptedHandler::UpgradeSettings()
{
    Record("UpgradeSettings");
    return kScriptedFailure;
}

HRESULT ScriptedHandler::UpgradeFolder(cu::IFolder* folder, const char* folderKey,
                                                         cu::IFolderDataStorageMap* sourceFolders,
                                                         cu::IFolder* replacement,
                                                         cu::IFolderDataStorageMap* targetFolders)
{
    Record("UpgradeFolder");
    // A null key counts as empty; it matches no prefix below and ends in plain success.
    const std::string key = folderKey != nullptr ? folderKey : "";
    events_.back().folderKey = key;
    events_.back().mapsGiven = sourceFolders != nullptr && targetFolders != nullptr;
    // rfind with position 0 looks only at the start of the key, so "drop-1" matches and "a drop"
    // does not.
    if (key.rfind("drop", 0) == 0) {
        return cu::CU_E_DROP_SYNC_PAIR;
    }
    if (key.rfind("fail", 0) == 0) {
        return kScriptedFailure;
    }
    // The rest of the key is the new name: "move:Inbox" names the replacement "Inbox". The result
    // code tells the caller to take the replacement, which is filled in only here.
    if (key.rfind("move:", 0) == 0) {
        replacement->SetFolderName(0, key.substr(5).c_str());
        replacement->SetFolderId(77);
        replacement->SetFolderFlag(9);
        replacement->SetFolderValue(1234);
        return cu::CU_S_USE_REPLACEMENT_FOLDER;
    }
    // Changes the folder passed in itself, in contrast to the replacement above.
    if (key.rfind("flag", 0) == 0) {
        return folder->SetFolderFlag(0x55);
    }
    if (key.rfind("psf", 0) == 0) {
        return WriteTargetProfileFile();
    }
    // Without both maps an "area" key falls through to plain success; mapsGiven in the event shows
    // which case it was.
    if (key.rfind("area", 0) == 0 && sourceFolders != nullptr && targetFolders != nullptr) {
        uint32_t number = 0;
        folder->GetFolderId(&number);
        ComPtr<cu::IDataStorage2> source, target, missing;
        HRESULT hr = sourceFolders->GetFolderStorage(number, source.GetAddressOf());
        if (SUCCEEDED(hr)) hr = targetFolders->GetFolderStorage(number, target.GetAddressOf());
        if (SUCCEEDED(hr)) {
            const std::string value = ReadValue(source.Get(), "Area", "Name");
            // The size includes the closing NUL: "Inbox" is stored with size 6.
            hr = target->SetValue("Area", "Name", value.c_str(), static_cast<uint32_t>(value.size() + 1));
        }
        // Asks for folder 99 after the copy; the answer to that request becomes the handler's
        // result.
        if (SUCCEEDED(hr)) hr = sourceFolders->GetFolderStorage(99, missing.GetAddressOf());
        return hr;
    }
    return cu::CU_S_OK;
}

// Needs the info kept by Initialize, which names the target profile.
HRESULT ScriptedHandler::WriteTargetProfileFile()
{
    wchar_t directory[MAX_PATH] = {};
    wchar_t profile[MAX_PATH] = {};
    // The lengths go in as the capacity of the buffers.
    uint32_t directoryLength = MAX_PATH;
    uint32_t profileLength = MAX_PATH;
    if (info_ == nullptr) {
        return cu::CU_E_INVALID_ARGUMENT;
    }
    HRESULT hr = info_->GetTargetProfile(directory, &directoryLength, profile, &profileLength, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    const std::wstring path = std::wstring(directory) + L"\\" + profile + L".CFG\\cvsync.psf";
    // root is declared first so that the stream is released before its storage.
    ComPtr<IStorage> root;
    ComPtr<IStream> stream;
    hr =
        ::StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.GetAddressOf());
    if (SUCCEEDED(hr)) {
        hr = root->CreateStream(L"Handler", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                stream.GetAddressOf());
    }
    if (SUCCEEDED(hr)) {
        const char text[] = "written by a handler";
        // sizeof counts the closing NUL, so the stream holds 21 bytes.
        hr = stream->Write(text, sizeof text, nullptr);
    }
    return hr;
}

HRESULT ScriptedHandler::TranslateHistoryId(const char*, char**) { return cu::CU_HR_E_NOTIMPL; }

// There is no reference count: one call ends the handler, and its pointer must not be used
// afterwards. The event is recorded first because the members are gone after the delete.
HRESULT ScriptedHandler::Release()
{
    Record("Release");
    delete this;
    return cu::CU_S_OK;
}

ScriptedManager::ScriptedManager() : cu::CUpgradeManager(&cu::GetUpgradeContext()) {}

HRESULT ScriptedManager::GetConnectorUpgradeHandler(const GUID* connectorId, cu::IConnectorUpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return cu::CU_HR_E_INVALIDARG;
    }
    // Connectors listed in withoutHandler get a failure; out is not written and handlersMade does
    // not grow.
    for (const GUID& id : withoutHandler) {
        if (IsEqualGUID(id, *connectorId)) {
            return cu::CU_HR_E_FAIL;
        }
    }
    *out = new ScriptedHandler(*connectorId, events, initializeResults);
    ++handlersMade;
    return cu::CU_S_OK;
}

// Copies the matching events in the order they were recorded.
std::vector<HandlerEvent> ScriptedManager::EventsOf(const std::string& operation) const
{
    std::vector<HandlerEvent> selected;
    for (const HandlerEvent& event : events) {
        if (event.operation == operation) {
            selected.push_back(event);
        }
    }
    return selected;
}

std::string GuidKey(const GUID& id)
{
    // The braced text takes 38 characters and a NUL, so 64 is enough.
    wchar_t text[64] = {};
    ::StringFromGUID2(id, text, 64);
    return cu::WideToUtf8(text);
}

// Use one recorder at a time: a second clears the codes of the first, and whichever goes first
// removes the callback for both.
ProgressRecorder::ProgressRecorder()
{
    RecordedCodes().clear();
    cu::GetUpgradeContext().progressCallback = &RecordProgress;
}

ProgressRecorder::~ProgressRecorder() { cu::GetUpgradeContext().progressCallback = nullptr; }

size_t ProgressRecorder::Count(uint32_t code) const
{
    size_t count = 0;
    for (uint32_t recorded : RecordedCodes()) {
        count += recorded == code ? 1 : 0;
    }
    return count;
}

// Refers to the shared list, so later progress and the next recorder change what the caller sees.
const std::vector<uint32_t>& ProgressRecorder::codes() const { return RecordedCodes(); }

} // namespace cutest
