// The filter step over real filter files: filters of the old partner table
// copied with their field references rewritten and their texts in UTF-8, the
// profile's filter slot re-pointed, conditions without a new field dropped,
// groups kept as groups; the old configuration stays as it was.
#include "configurationupgrade/steps/CFilterUpgrade.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/steps/DataStepFixture.h"
#include "tests/steps/UserFilterRecords.h"
#include "tests/support/StageFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace cutest;

namespace {

constexpr uint32_t kFree = 17001;
constexpr int16_t kOldValue = 20;   // data type value of the old partner's data type
constexpr int16_t kNewValue = 50;
constexpr int kNewListIndex = 3;

// Stores raw records in a new filter file at path.
void PutRecords(const std::wstring& path, const std::vector<std::pair<long, std::string>>& records)
{
    cu::CUserFilterDataFileAccess access;
    const std::string file = cu::WideToUtf8(path);
    ASSERT_EQ(0, access.Create(file, 64));
    std::unique_ptr<cu::IUserFilterRecordFile> open;
    ASSERT_EQ(0, access.Open(file, true, open));
    for (const auto& record : records) {
        ASSERT_EQ(0, open->WriteRecord(record.first, record.second)) << record.first;
    }
    ASSERT_EQ(0, open->Close());
}

std::string Tagged(uint16_t version, const std::string& name, char itemKind, const std::string& expression)
{
    return TaggedRecord(version, name, "02", "14", "0001", '0', itemKind, expression);
}

// A current item section of tuples built from 401 items.
std::string Items(const std::vector<std::string>& items401)
{
    std::string body;
    for (size_t i = 0; i < items401.size(); ++i) {
        if (i != 0) body += kBs;
        body += Prefix403() + items401[i];
    }
    return Counted(body);
}

// An open filter file whose close (the write that stores its directory)
// fails; every other operation goes to the file on disk.
class CloseFailingFile : public cu::IUserFilterRecordFile {
public:
    explicit CloseFailingFile(std::unique_ptr<cu::IUserFilterRecordFile> file) : file_(std::move(file)) {}
    long RecordCount() const override { return file_->RecordCount(); }
    bool IsRecordPresent(long n) const override { return file_->IsRecordPresent(n); }
    long ReadRecord(long n, std::string& out) override { return file_->ReadRecord(n, out); }
    long WriteRecord(long n, const std::string& record) override { return file_->WriteRecord(n, record); }
    long FindFreeRecord() override { return file_->FindFreeRecord(); }
    long DeleteRecord(long n, bool* keyDeleted) override { return file_->DeleteRecord(n, keyDeleted); }
    long Close() override
    {
        cu::IgnoreResult(file_->Close()); // the fault is the answer
        return cu::DF_IO_ERROR;
    }

private:
    std::unique_ptr<cu::IUserFilterRecordFile> file_;
};

// The filter files on disk, where the file at path `failing`, opened for
// writing, fails at its close.
class CloseFailingFiles : public cu::IUserFilterFileAccess {
public:
    explicit CloseFailingFiles(std::string failingPath) : failing(std::move(failingPath)) {}
    long Open(const std::string& path, bool forWriting, std::unique_ptr<cu::IUserFilterRecordFile>& out) override
    {
        std::unique_ptr<cu::IUserFilterRecordFile> file;
        const long opened = disk.Open(path, forWriting, file);
        if (opened == 0 && forWriting && path == failing) {
            file.reset(new CloseFailingFile(std::move(file)));
        }
        out = std::move(file);
        return opened;
    }
    long Create(const std::string& path, long recordCount) override { return disk.Create(path, recordCount); }
    bool Exists(const std::string& path) override { return disk.Exists(path); }

    std::string failing;
    cu::CUserFilterDataFileAccess disk;
};

class FilterUpgrade : public ::testing::Test {
protected:
    DataStepLocations where;
    ProgressRecorder progress;
    cu::CUserFilterDataFileAccess access;
    cu::CFilterLanguageResources words;

    void SetUp() override
    {
        words.Load(cu::CFilterLanguageResources::LibraryPath(1033));
        SetOldFilterSlot(-1);
        ASSERT_TRUE(where.WriteNewProfiles({DataProfile(0, kNewPartnerName, kNewPartnerSystem)}));
        TableFileBuilder oldTables = OldTables();
        oldTables.AddFieldList(DataList(1, kOldPartnerSystem,
                                        {DataField("Description", 100), DataField("Begin", 101),
                                         DataField("Gone", 555), DataField("Hobby", kFree, "Hobby", 2),
                                         DataField("Pet", kFree, "Pet", 2), DataField("Long", 777)}));
        ASSERT_TRUE(oldTables.WriteTo(where.oldTables()));
        TableFileBuilder newTables = NewTables();
        newTables.AddFieldList(DataList(0, kNewOwnSystem, {DataField("Own", 100)}));
        newTables.AddFieldList(DataList(kNewListIndex, kNewPartnerSystem,
                                        {DataField("Note", 100), DataField("Start", 101),
                                         DataField("Misc", kFree, "hobby", 2), DataField("Pastime", kFree, "Hobby", 2),
                                         DataField("Animal", kFree, "PET", 2),
                                         DataField(std::string(63, 'L'), 777)}));
        ASSERT_TRUE(newTables.WriteTo(where.newTables()));
    }

    void SetOldFilterSlot(int16_t code, int profiles = 1)
    {
        cu::ProfileRecordFields old = DataProfile(0, kOldPartnerName, kOldPartnerSystem);
        old.slots[0].code = code;
        ASSERT_TRUE(where.WriteOldProfiles(std::vector<cu::ProfileRecordFields>(static_cast<size_t>(profiles), old)));
    }

    // Runs the step over the filter files on disk (through files when given).
    // The step has closed them when it answers: what it wrote is there while
    // it still lives (whenDone looks).
    HRESULT Run(
        uint16_t language = 1033, cu::IUserFilterFileAccess* files = nullptr,
        const std::function<void()>& whenDone = [] {})
    {
        const TreeSnapshot before = where.OldSnapshot();
        cu::CFilterUpgrade step(where.oldDir(), where.kOldProfile, where.newDir(), where.kNewProfile, &where.map,
                                language, files != nullptr ? *files : access);
        step.SetProgressCallback(cu::GetUpgradeContext().progressCallback);
        const HRESULT hr = step.Upgrade();
        whenDone();
        EXPECT_EQ(before, where.OldSnapshot()) << "the old configuration changed";
        return hr;
    }

    // The filters of the new file for the new partner table, loaded.
    struct Loaded {
        long number;
        std::string name;
        std::unique_ptr<cu::CCVUserFilterObj> filter;
    };
    std::vector<Loaded> NewFilters()
    {
        std::vector<Loaded> loaded;
        const std::string path = cu::WideToUtf8(where.newFilters());
        cu::CCVUserFilterObj lister(&access, &words);
        cu::IgnoreResult(lister.SetPath(path)); // fails only when memory runs out
        std::vector<std::string> names;
        std::vector<long> numbers;
        lister.EnumerateFilters(kNewPartnerSystem, kNewValue, names, numbers, 0);
        for (size_t i = 0; i < numbers.size(); ++i) {
            Loaded entry{numbers[i], names[i], std::unique_ptr<cu::CCVUserFilterObj>(new cu::CCVUserFilterObj(&access, &words))};
            EXPECT_TRUE(entry.filter->LoadFilter(numbers[i], path)) << names[i];
            loaded.push_back(std::move(entry));
        }
        return loaded;
    }

    // The raw record n of the new filter file.
    std::string NewRecord(long n)
    {
        std::unique_ptr<cu::IUserFilterRecordFile> file;
        std::string record;
        if (access.Open(cu::WideToUtf8(where.newFilters()), false, file) == 0) {
            file->ReadRecord(n, record);
        }
        return record;
    }

    std::string Contains() const { return words.Ansi(cu::kResTextContains); }
};

TEST_F(FilterUpgrade, CopiesFiltersWithNewFieldsAndRepointsTheProfile)
{
    // Record 1 is a current filter with a non-ASCII name and value in the
    // system's code page, one condition on a field the new table lacks, and a
    // flagged condition made in another time zone.
    cu::CCVUserFilterObj old(&access, &words);
    cu::IgnoreResult(old.SetPath(cu::WideToUtf8(where.oldFilters()))); // fails only when memory runs out
    cu::CUserFilterTuple kept, gone, flagged;
    ASSERT_TRUE(kept.Build(13, "[Description]", 20, Contains(), 13, "Caf\xE9"));
    ASSERT_TRUE(gone.Build(13, "[Gone]", 20, Contains(), 13, "y"));
    ASSERT_TRUE(flagged.Build(7, "[Begin]", 17, words.Ansi(cu::kResOnOrAfter), 7, "2005/12/31"));
    flagged.SetFlag(true);
    flagged.SetTimeZone({-5, 0, -1});
    PutRecords(where.oldFilters(), {{0, TaggedRecord(0x404, "Other table", "01", "0a", "0000", '0', '0', "0000")}});
    old.Tuples() = {kept, gone, flagged};
    old.SetItemKind(cu::kItemKindAny);
    ASSERT_TRUE(old.WriteFilter(kOldPartnerSystem, kOldValue, 1, cu::ByteView(), "B\xFCro", 0));
    ASSERT_EQ(1, old.RecordNumber());
    SetOldFilterSlot(1);

    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_EQ(1u, progress.Count(cu::kProgressFilters));

    const std::vector<Loaded> filters = NewFilters();
    ASSERT_EQ(1u, filters.size());
    const cu::CCVUserFilterObj& copy = *filters[0].filter;
    EXPECT_TRUE(copy.IsUtf8());
    EXPECT_EQ("B\xC3\xBCro", copy.Name());
    EXPECT_EQ(cu::kItemKindAny, copy.ItemKind());
    EXPECT_EQ(kNewListIndex, copy.FieldListIndex());
    ASSERT_EQ(2u, copy.Tuples().size());
    const cu::CUserFilterTuple& first = copy.Tuples()[0];
    EXPECT_EQ("[Note]", first.Field().Text());
    EXPECT_EQ(100u, first.FieldId());
    EXPECT_EQ(13, first.Field().Kind());
    EXPECT_EQ(Contains(), first.Operator().Text());
    EXPECT_EQ(20, first.Operator().Kind());
    EXPECT_EQ("Caf\xC3\xA9", first.Value().Text());
    const cu::CUserFilterTuple& second = copy.Tuples()[1];
    EXPECT_EQ("[Start]", second.Field().Text());
    // A carried condition is a new tuple: its flag is clear and it holds the
    // local time zone, not the one it was made in.
    const cu::FilterTimeZone local = cu::CUserFilterTuple::LocalTimeZone();
    for (const cu::CUserFilterTuple& tuple : copy.Tuples()) {
        EXPECT_FALSE(tuple.Flag());
        EXPECT_EQ(local.bias, tuple.TimeZone().bias);
        EXPECT_EQ(local.standardBias, tuple.TimeZone().standardBias);
        EXPECT_EQ(local.daylightBias, tuple.TimeZone().daylightBias);
    }

    uint16_t version = 0;
    EXPECT_TRUE(cu::IsTaggedFilterRecord(NewRecord(filters[0].number), &version));
    EXPECT_EQ(cu::kFilterVersion405, version);
    // The query section names the operator by keyword (the OR connector between).
    EXPECT_NE(std::string::npos, NewRecord(filters[0].number).find("[Note] CONTAINS Caf\xC3\xA9"));

    long loaded = -1;
    const cu::ProfileRecordFields profile = LoadNewProfile(where, 0, &loaded);
    ASSERT_EQ(0, loaded);
    EXPECT_EQ(filters[0].number, profile.slots[0].code);
}

TEST_F(FilterUpgrade, TheFilterFilesAreClosedInTheStepAndAFailedFinalWriteFailsIt)
{
    // The new filter file is closed, its directory stored, before the step
    // answers; when that last write fails, the step answers the write fault
    // (and so the upgrade fails and rolls back) instead of success.
    PutRecords(where.oldFilters(),
               {{2, Tagged(0x404, "Kept", '0', Items({Item401(13, "[Begin]", 20, Contains(), 13, "x")}))}});
    SetOldFilterSlot(2);

    size_t copiedWhileTheStepLives = 0;
    EXPECT_EQ(cu::CU_S_OK, Run(1033, nullptr, [&] { copiedWhileTheStepLives = NewFilters().size(); }));
    EXPECT_EQ(1u, copiedWhileTheStepLives);

    ASSERT_TRUE(::DeleteFileW(where.newFilters().c_str()));
    ASSERT_TRUE(where.WriteNewProfiles({DataProfile(0, kNewPartnerName, kNewPartnerSystem)}));
    CloseFailingFiles failing(cu::WideToUtf8(where.newFilters()));
    EXPECT_EQ(cu::CU_STG_E_WRITEFAULT, Run(1033, &failing));
}

TEST_F(FilterUpgrade, AFilterWithoutANewFieldIsNotCopied)
{
    PutRecords(where.oldFilters(),
               {{0, Tagged(0x404, "Lost", '0', Items({Item401(13, "[Gone]", 20, Contains(), 13, "x")}))}});
    SetOldFilterSlot(0);
    const std::vector<uint8_t> profilesBefore = ReadFileBytes(where.newProfileFile());

    ASSERT_EQ(cu::CU_S_OK, Run());
    EXPECT_FALSE(FileExists(where.newFilters()));
    EXPECT_EQ(profilesBefore, ReadFileBytes(where.newProfileFile())) << "the profile was saved";
}

// User-defined fields map by their exact label and group only; other fields
// by their application field id; a reference to an unknown field, or to a
// field whose name does not fit a field reference (64 bytes with the
// brackets), is dropped.
TEST_F(FilterUpgrade, ConditionsMapByLabelOrId)
{
    PutRecords(where.oldFilters(),
               {{5, Tagged(0x404, "Fields", '0',
                           Items({Item401(13, "[Hobby]", 20, Contains(), 13, "a"),
                                  Item401(13, "[Pet]", 20, Contains(), 13, "b"),
                                  Item401(13, "[Begin]", 20, Contains(), 13, "c"),
                                  Item401(13, "[Unknown]", 20, Contains(), 13, "d"),
                                  Item401(13, "[Long]", 20, Contains(), 13, "f"),
                                  Item401(13, "Description", 20, Contains(), 13, "e")}))}});
    SetOldFilterSlot(5);

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<Loaded> filters = NewFilters();
    ASSERT_EQ(1u, filters.size());
    std::vector<std::string> fields;
    for (const cu::CUserFilterTuple& tuple : filters[0].filter->Tuples()) fields.push_back(tuple.Field().Text());
    EXPECT_EQ((std::vector<std::string>{"[Pastime]", "[Start]"}), fields);
    EXPECT_EQ(filters[0].number, LoadNewProfile(where, 0).slots[0].code);
}

// Each group keeps the conditions that map; a group left empty is dropped.
TEST_F(FilterUpgrade, GroupsAreCopiedAsGroups)
{
    const std::string groups = Counted(
        "02" + Prefix403() + Item401(13, "[Description]", 20, Contains(), 13, "a") + kBs + Prefix403() +
        Item401(13, "[Gone]", 20, Contains(), 13, "b") + kBs + "01" + Prefix403() +
        Item401(13, "[Gone]", 20, Contains(), 13, "c") + kBs + "01" + Prefix403() +
        Item401(13, "[Begin]", 20, Contains(), 13, "d"));
    PutRecords(where.oldFilters(), {{0, Tagged(0x404, "Groups", '2', groups)}});

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<Loaded> filters = NewFilters();
    ASSERT_EQ(1u, filters.size());
    const cu::CCVUserFilterObj& copy = *filters[0].filter;
    EXPECT_EQ(cu::kItemKindGroups, copy.ItemKind());
    ASSERT_EQ(2u, copy.Groups().size());
    ASSERT_EQ(1u, copy.Groups()[0].Tuples().size());
    EXPECT_EQ("[Note]", copy.Groups()[0].Tuples()[0].Field().Text());
    ASSERT_EQ(1u, copy.Groups()[1].Tuples().size());
    EXPECT_EQ("[Start]", copy.Groups()[1].Tuples()[0].Field().Text());
    // The slot named no copied filter: the profile keeps its code.
    EXPECT_EQ(-1, LoadNewProfile(where, 0).slots[0].code);
}

// Filters of every stored form are read from the copy (converted there) and
// written in the current form; a filter that is UTF-8 already keeps its texts.
TEST_F(FilterUpgrade, EveryStoredFormIsCopied)
{
    const std::string item = Item401(13, "[Description]", 20, Contains(), 13, "x\xE9");
    const std::string items = Counted(item);
    const std::string items402 = Counted(Prefix402() + item);
    const std::string utf8Item = Item401(13, "[Description]", 20, Contains(), 13, "x\xC3\xA9");
    PutRecords(where.oldFilters(),
               {{0, UntaggedRecord("Untagged", "002", "020", '0', items)},
                {1, Tagged(0x401, "V401", '0', items)},
                {2, Tagged(0x402, "V402", '0', items402)},
                {3, Tagged(0x403, "V403", '0', Counted(Prefix403() + item))},
                {4, Tagged(0x405, "V405 \xC3\xA9", '0', Counted(Prefix403() + utf8Item))},
                {5, Tagged(0x402, "Broken", '0', "0099")}});

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<Loaded> filters = NewFilters();
    ASSERT_EQ(5u, filters.size());
    const std::vector<std::string> names = {"Untagged", "V401", "V402", "V403", "V405 \xC3\xA9"};
    for (size_t i = 0; i < filters.size(); ++i) {
        const cu::CCVUserFilterObj& copy = *filters[i].filter;
        EXPECT_EQ(names[i], copy.Name());
        EXPECT_TRUE(copy.IsUtf8()) << names[i];
        ASSERT_EQ(1u, copy.Tuples().size()) << names[i];
        EXPECT_EQ("[Note]", copy.Tuples()[0].Field().Text()) << names[i];
        EXPECT_EQ("x\xC3\xA9", copy.Tuples()[0].Value().Text()) << names[i];
    }
}

// Two new profiles of one data type pair with the same old profile: its
// filters are copied once and both profiles point at the copy.
TEST_F(FilterUpgrade, ProfilesWithTheSamePartnerShareTheCopies)
{
    ASSERT_TRUE(where.WriteNewProfiles({DataProfile(0, kNewPartnerName, kNewPartnerSystem),
                                        DataProfile(0, kNewPartnerName, kNewPartnerSystem)}));
    PutRecords(where.oldFilters(),
               {{3, Tagged(0x404, "Shared", '0', Items({Item401(13, "[Begin]", 20, Contains(), 13, "x")}))}});
    SetOldFilterSlot(3);

    ASSERT_EQ(cu::CU_S_OK, Run());
    const std::vector<Loaded> filters = NewFilters();
    ASSERT_EQ(1u, filters.size());
    EXPECT_EQ(filters[0].number, LoadNewProfile(where, 0).slots[0].code);
    EXPECT_EQ(filters[0].number, LoadNewProfile(where, 1).slots[0].code);
    EXPECT_EQ(2u, progress.Count(cu::kProgressFilters));
}

TEST_F(FilterUpgrade, MissingAndDamagedFiles)
{
    // No old filter file: nothing to copy.
    EXPECT_EQ(cu::CU_S_OK, Run());
    EXPECT_FALSE(FileExists(where.newFilters()));

    // A filter file that is no record file.
    ASSERT_TRUE(WriteFileText(where.oldFilters(), std::string(300, '\x7F')));
    EXPECT_EQ(cu::CU_S_OK, Run());
    EXPECT_FALSE(FileExists(where.newFilters()));

    // A record file cut short.
    PutRecords(where.oldFilters(),
               {{0, Tagged(0x404, "Cut", '0', Items({Item401(13, "[Begin]", 20, Contains(), 13, "x")}))}});
    std::vector<uint8_t> bytes = ReadFileBytes(where.oldFilters());
    bytes.resize(bytes.size() - 40);
    ASSERT_TRUE(WriteFileBytes(where.oldFilters(), bytes));
    EXPECT_EQ(cu::CU_S_OK, Run());

    // Either table file missing: 0x80043BF4, nothing written.
    PutRecords(where.oldFilters(),
               {{0, Tagged(0x404, "Kept", '0', Items({Item401(13, "[Begin]", 20, Contains(), 13, "x")}))}});
    ::DeleteFileW(where.newFilters().c_str());
    const std::vector<uint8_t> newTables = ReadFileBytes(where.newTables());
    ASSERT_TRUE(::DeleteFileW(where.newTables().c_str()));
    EXPECT_EQ(cu::CU_E_STEP_TABLE_FILE, Run());
    EXPECT_FALSE(FileExists(where.newFilters()));
    ASSERT_TRUE(WriteFileBytes(where.newTables(), newTables));
    const std::vector<uint8_t> oldTables = ReadFileBytes(where.oldTables());
    ASSERT_TRUE(::DeleteFileW(where.oldTables().c_str()));
    EXPECT_EQ(cu::CU_E_STEP_TABLE_FILE, Run());
    EXPECT_FALSE(FileExists(where.newFilters()));
    ASSERT_TRUE(WriteFileBytes(where.oldTables(), oldTables));

    // Without the language library (no texts for language 4242) the filter is
    // still copied.
    EXPECT_EQ(cu::CU_S_OK, Run(4242));
    EXPECT_EQ(1u, NewFilters().size());
}

} // namespace
