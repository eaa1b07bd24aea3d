// CCVXProfile on real compound files: header, profile records, file maps,
// creation of a missing file and the import of a flat profile file.
#include "tests/legacy/ProfileFileTestFixture.h"

#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <algorithm>
#include <functional>

using namespace cu;
using namespace cutest;

namespace {

// Storage that holds configuration 3, the one Standard() builds first. The inspectors open streams
// below it directly, so these checks do not depend on the reading code of CCVXProfile.
const std::wstring kConfig = L"Config_3";

// Joins two 32-bit words, low word first, as the 64-bit change masks are stored. It does no bounds
// check: the caller must know that offset + 8 lies within the bytes, which is why the mask test
// asserts the record size of 1070 before reading at 940 and 948.
uint64_t U64At(const std::vector<uint8_t>& bytes, size_t offset)
{
    return LoadU32(bytes.data() + offset) | (static_cast<uint64_t>(LoadU32(bytes.data() + offset + 4)) << 32);
}

} // namespace

TEST_F(ProfileFileTest, ReadsTheHeaderOfTheOnlyConfiguration)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    // A value that the header read must overwrite. Reading a header also discards the data type of
    // the profile held so far, so the final check expects -1 and not 6.
    profile.profile.dataType = 6;
    ASSERT_TRUE(profile.ReadWriteHeader(false));
    EXPECT_EQ("Outlook", profile.header.connectorName);
    EXPECT_EQ(3, profile.header.configurationNumber);
    EXPECT_EQ(2, profile.header.profileCount);
    EXPECT_EQ("C:\\Data\\Outlook", profile.header.text5);
    EXPECT_EQ(42u, profile.header.number3);
    EXPECT_EQ(-1, profile.profile.dataType);
}

// Once the file holds two configurations, the number in the object's header selects the storage.
// Number 0 matches neither Config_3 nor Config_1, so the read is refused instead of falling back
// to the first one.
TEST_F(ProfileFileTest, WithSeveralConfigurationsTheNumberChooses)
{
    ProfileFileBuilder builder = Standard();
    builder.AddConfiguration("Palm", 1).header.text1 = "palm";
    ASSERT_TRUE(builder.WriteTo(path));

    CCVXProfile profile = Profile();
    profile.header.configurationNumber = 0;
    EXPECT_FALSE(profile.ReadWriteHeader(false));
    profile.header.configurationNumber = 1;
    ASSERT_TRUE(profile.ReadWriteHeader(false));
    EXPECT_EQ("Palm", profile.header.connectorName);

    // Writing stores the object's fields in that configuration's header only.
    profile.header.text1 = "changed";
    // The flag is a single byte at offset 1013 of the 1018-byte header, and text1 starts at offset
    // 35, after the connector name and the two-byte profile count at 33. The checks below read
    // these raw offsets, so a change of the header layout must be made in both places.
    profile.header.flag = 7;
    ASSERT_TRUE(profile.ReadWriteHeader(true));
    const ProfileFileInspector file(path);
    const std::vector<uint8_t> header = file.Stream({L"Config_1", L"Header"});
    ASSERT_EQ(1018u, header.size());
    EXPECT_EQ("changed", std::string(reinterpret_cast<const char*>(header.data() + 35)));
    EXPECT_EQ(7, header[1013]);
    // The neighbouring header must stay identical byte for byte: a write aimed at the wrong
    // storage, or at both, would show here.
    EXPECT_EQ(builder.HeaderBytes(0), file.Stream({kConfig, L"Header"}));
}

// A header is accepted when its stream holds at least the full 1018-byte record, and surplus bytes
// are ignored. With one byte less, or without the stream or a usable configuration storage, the
// read returns false. Each row starts from a fresh valid file and changes one thing.
TEST_F(ProfileFileTest, UnreadableHeadersAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(ProfileFileBuilder&)> change;
        bool readable;
    };
    const Case cases[] = {
        {"valid", [](ProfileFileBuilder&) {}, true},
        {"header longer than its record", [](ProfileFileBuilder& b) {
             // The valid 1018 bytes come first and 82 filler bytes follow, so the record itself is
             // intact and just the length differs.
             b.configuration(0).rawHeader = b.HeaderBytes(0);
             b.configuration(0).rawHeader.resize(1100, 0x5A);
         }, true},
        {"no header stream", [](ProfileFileBuilder& b) { b.configuration(0).omitHeader = true; }, false},
        {"header one byte short", [](ProfileFileBuilder& b) {
             // Leaves 1017 bytes, the longest header that is still too short. Unlike a short
             // profile record, a short header is not filled up with default values.
             b.configuration(0).rawHeader = b.HeaderBytes(0);
             b.configuration(0).rawHeader.pop_back();
         }, false},
        {"empty header", [](ProfileFileBuilder& b) { b.configuration(0).rawHeader = {0}; }, false},
        {"no configuration", [](ProfileFileBuilder& b) { b.configuration(0).storageName = L"Other"; }, false},
        {"configuration name too long", [](ProfileFileBuilder& b) {
             // The name has the right prefix but is 16 characters long; the read must pass over
             // such a storage instead of taking it for a configuration.
             b.configuration(0).storageName = L"Config_123456789";
         }, false},
    };
    for (const Case& c : cases) {
        ProfileFileBuilder builder = Standard();
        c.change(builder);
        ASSERT_TRUE(builder.WriteTo(path)) << c.what;
        CCVXProfile profile = Profile();
        EXPECT_EQ(c.readable, profile.ReadWriteHeader(false)) << c.what;
    }
    ::DeleteFileW(path.c_str());
    // A header read of a missing file must fail without creating the file. That differs from
    // LoadProfile, which does create it once the header fields are filled in.
    CCVXProfile missing = Profile();
    EXPECT_FALSE(missing.ReadWriteHeader(false));
    EXPECT_FALSE(FileExists(path));
    // Not a compound file at all.
    ASSERT_TRUE(WriteFileText(path, std::string(4096, 'x')));
    // The same object is used again after its first failure: here the file exists, but 4096
    // letters do not form a compound file, and the result is again a plain false.
    EXPECT_FALSE(missing.ReadWriteHeader(false));
}

// Loads profile 110 completely, then 111 and 100 into the same object, so that each load must
// replace the range, file map and options left by the one before. The header is not read
// explicitly here; the load fetches it because the profile count is still 0.
TEST_F(ProfileFileTest, LoadsARecordWithItsDateRangeAndFileMap)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ(110, profile.profileId);
    EXPECT_EQ(kProfileFileVersion, profile.fileVersion);
    EXPECT_EQ(2, profile.header.profileCount); // read on the way: the count was 0
    EXPECT_EQ(3, profile.profile.dataType);
    EXPECT_EQ("Palm", profile.profile.textA);
    EXPECT_EQ(5, profile.profile.partnerSystemId);
    EXPECT_EQ(4, profile.profile.slots[0].code);
    EXPECT_EQ(1, profile.profile.flags[12]);
    // Range type 1 keeps what is stored.
    EXPECT_EQ(1000u, profile.profile.rangeStart);
    EXPECT_EQ(2000u, profile.profile.rangeEnd);

    std::vector<int32_t> keys;
    // The two keys are counted over both lists. GetFileMapEntries then looks in list B and
    // GetOtherFileMapEntries in list A, so key 1 gives one entry from each call.
    EXPECT_EQ(2, profile.GetFileMapKeys(keys));
    std::vector<FileMapEntry> entries;
    EXPECT_EQ(1, profile.GetFileMapEntries(1, entries)); // list B
    EXPECT_EQ("pkey-1", entries[0].name2);
    EXPECT_EQ(1, profile.GetOtherFileMapEntries(1, entries));
    EXPECT_EQ(0x0000000900000008ull, entries[0].stamp);
    EXPECT_EQ(3u, profile.nextKey());
    EXPECT_EQ(1u, profile.twoListFlag());

    // Range type 2 is recomputed from today.
    ASSERT_EQ(0, profile.LoadProfile(111));
    // A one-week range includes today, hence the + 6: if today were day 42000, the range would run
    // from 42000 to 42006, seven days. What the record stores for such a range is not used.
    const uint32_t today = TodayDayNumber();
    EXPECT_EQ(today, profile.profile.rangeStart);
    EXPECT_EQ(today + 6, profile.profile.rangeEnd);
    // Profile 111 has no file map: both lists are empty.
    EXPECT_EQ(0, profile.GetFileMapKeys(keys));

    // The default profile.
    ASSERT_EQ(0, profile.LoadProfile(100));
    EXPECT_EQ(-1, profile.profile.optionCode);
}

// Id 100 is the default profile and the others start at 110. With a count of 2, ids 110 and 111
// have records, and 112 is the next free one: it passes the range check, so a load reports a
// missing record and a save creates it. Ids such as 99, 109 and 113 give -1.
TEST_F(ProfileFileTest, ProfileIdsOutsideTheCountAreRefusedAndASaveMayAddOne)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    EXPECT_EQ(-1, profile.LoadProfile(109));
    EXPECT_EQ(-1, profile.LoadProfile(99));
    EXPECT_EQ(kProfileRecordMissing, profile.LoadProfile(112));
    EXPECT_EQ(-1, profile.LoadProfile(113));
    EXPECT_EQ(-1, profile.SaveProfile(113));
    // The refused save must not leave a stream behind, since a gap in the ids would then exist on
    // disk.
    EXPECT_FALSE(ProfileFileInspector(path).Has({kConfig, L"113"}));

    profile.profile.textA = "new profile";
    ASSERT_EQ(0, profile.SaveProfile(112));
    EXPECT_TRUE(ProfileFileInspector(path).Has({kConfig, L"112"}));
    // A second object reads the record back, so the text has to come from the file and not from
    // the fields still held in memory.
    CCVXProfile other = Profile();
    ASSERT_EQ(0, other.LoadProfile(112));
    EXPECT_EQ("new profile", other.profile.textA);
}

// LoadProfile resets the object before it finds out that the record is missing. After the failure
// the object is a mixture: the new id 111, some fields still from 110 and others at their reset
// values. A caller must therefore check the result before using the fields.
TEST_F(ProfileFileTest, AFailedLoadKeepsWhatTheResetKeeps)
{
    ProfileFileBuilder builder = Standard();
    builder.configuration(0).profiles[1].omitRecord = true;
    ASSERT_TRUE(builder.WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ(kProfileRecordMissing, profile.LoadProfile(111));
    EXPECT_EQ(111, profile.profileId);
    // These four fields survive the reset and still carry the values of profile 110; the text A,
    // partner and slots checked next do not.
    EXPECT_EQ("contacts text", profile.profile.textC);
    EXPECT_EQ(3, profile.profile.dataType);
    EXPECT_EQ(2, profile.profile.optionCode);
    EXPECT_EQ(66, profile.profile.option6);
    EXPECT_EQ("", profile.profile.textA);
    EXPECT_EQ(0, profile.profile.partnerSystemId);
    EXPECT_EQ(-1, profile.profile.slots[0].code);
    // The reset cleared list B of list A's keys.
    EXPECT_TRUE(profile.fileMap().ListBEmpty());
    EXPECT_EQ(2u, profile.fileMap().EntriesOfA().size());
}

// A record takes 1070 bytes. A longer stream is read up to that size, and a shorter one supplies
// the fields it covers while the others take reset values. Neither is an error, and a load does
// not repair the stream; a later save writes it at full size.
TEST_F(ProfileFileTest, ShortAndLongRecordStreams)
{
    ProfileFileBuilder builder = Standard();
    std::vector<uint8_t> longRecord = ProfileFileBuilder::RecordBytes(builder.configuration(0).profiles[0]);
    // Adds 430 bytes after the record; the load must ignore them.
    longRecord.resize(1500, 0x77);
    builder.configuration(0).profiles[0].rawRecord = longRecord;
    std::vector<uint8_t> shortRecord = ProfileFileBuilder::RecordBytes(builder.configuration(0).profiles[1]);
    // Cuts the record at byte 600, so the leading texts and the date range still load, while
    // option 15, the slots and the second byte block fall into the missing part.
    shortRecord.resize(600);
    builder.configuration(0).profiles[1].rawRecord = shortRecord;
    ASSERT_TRUE(builder.WriteTo(path));
    const std::vector<uint8_t> before = ReadFileBytes(path);

    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ("Palm", profile.profile.textA);
    // Puts unusual values into fields that the short record of 111 lacks. Without them the checks
    // below could not tell a real reset from values that merely happened to be the defaults.
    profile.profile.option15 = 77;
    profile.profile.slots[3].code = 12;
    // A short record loads what it holds; the rest keeps the reset values.
    ASSERT_EQ(0, profile.LoadProfile(111));
    EXPECT_EQ(111, profile.profileId);
    EXPECT_EQ("Palm", profile.profile.textA);
    EXPECT_EQ("appointments text", profile.profile.textC);
    EXPECT_EQ(kRangeOneWeek, profile.profile.rangeType);
    EXPECT_EQ(TodayDayNumber() + 6, profile.profile.rangeEnd);
    EXPECT_EQ(1, profile.profile.option15);
    EXPECT_EQ(-1, profile.profile.slots[0].code);
    EXPECT_EQ(-1, profile.profile.slots[3].code);
    EXPECT_EQ(0xFF, profile.profile.byteBlock2[31]);
    // Both loads, of the long record and of the short one, leave the whole file unchanged byte for
    // byte.
    EXPECT_EQ(before, ReadFileBytes(path));

    // Saving over the short record compares with zeros where it lacks bytes.
    ASSERT_EQ(0, profile.SaveProfile(111));
    EXPECT_NE(0u, profile.profile.changeMask1 & 0x8000u); // option 17 lay beyond the short record
    // The save replaces the 600-byte stream by a full record, so the reset values that filled the
    // gap in memory are now stored as well.
    EXPECT_EQ(1070u, ProfileFileInspector(path).Stream({kConfig, L"111"}).size());
    ASSERT_EQ(0, profile.LoadProfile(111));
    EXPECT_EQ("Palm", profile.profile.textA);
}

// A stream without usable content counts as a very short record: the load succeeds with reset
// values, whereas a stream that does not exist gives kProfileRecordMissing. Profile 110 is loaded
// first so that the text kept over a reset is visible.
TEST_F(ProfileFileTest, AnEmptyRecordStreamLoadsTheResetValues)
{
    ProfileFileBuilder builder = Standard();
    builder.configuration(0).profiles[1].rawRecord = {0};
    ASSERT_TRUE(builder.WriteTo(path));
    const std::vector<uint8_t> before = ReadFileBytes(path);
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    ASSERT_EQ(0, profile.LoadProfile(111));
    EXPECT_EQ("", profile.profile.textA);
    EXPECT_EQ(2, profile.profile.option2);
    // Kept from the profile loaded before, as a reset keeps them.
    EXPECT_EQ("contacts text", profile.profile.textC);
    EXPECT_EQ(before, ReadFileBytes(path));
}

// A save compares the object with the stored record and adds a bit per changed group to both
// masks. Earlier bits are kept: text A gives 0x8, option 2 then adds 0x100 for 0x108, and slot 3
// adds 0x80000 for 0x80108.
TEST_F(ProfileFileTest, SavedChangesAccumulateInBothMasksOfObjectAndFile)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(111));
    ASSERT_EQ(0, profile.SaveProfile(111));
    // Saving what was just loaded must set no bit. This also shows that a range recomputed from
    // today at load time is not counted as a change.
    EXPECT_EQ(0u, profile.profile.changeMask1);

    profile.profile.textA = "Notes";
    ASSERT_EQ(0, profile.SaveProfile(111));
    EXPECT_EQ(0x8u, profile.profile.changeMask1);
    EXPECT_EQ(0x8u, profile.profile.changeMask2);
    profile.profile.option2 = 9;
    ASSERT_EQ(0, profile.SaveProfile(111));
    EXPECT_EQ(0x108u, profile.profile.changeMask1);
    EXPECT_EQ(0x108u, profile.profile.changeMask2);

    const std::vector<uint8_t> stored = ProfileFileInspector(path).Stream({kConfig, L"111"});
    ASSERT_EQ(1070u, stored.size());
    // The masks are two 64-bit fields side by side, 940 to 947 and 948 to 955; option 2 is a
    // 16-bit value at 557.
    EXPECT_EQ(0x108u, U64At(stored, 940));
    EXPECT_EQ(0x108u, U64At(stored, 948));
    EXPECT_EQ(9, LoadU16(stored.data() + 557));

    // A fresh object loads the masks and keeps adding to them.
    CCVXProfile other = Profile();
    ASSERT_EQ(0, other.LoadProfile(111));
    other.profile.slots[3].data[0] = 1;
    ASSERT_EQ(0, other.SaveProfile(111));
    EXPECT_EQ(0x80108u, other.profile.changeMask1);
}

// The file map is stored in streams of its own, so its change bit results from comparing the map
// and not the record. It must stay clear after an unchanged save and appear in both masks once an
// entry is added.
TEST_F(ProfileFileTest, TheFileMapBitTellsWhetherTheMapChanged)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    ASSERT_EQ(0, profile.SaveProfile(110));
    EXPECT_EQ(0u, profile.profile.changeMask1 & ChangeBits::kFileMap);

    // Key 5 is above the next key 3 read from the file, so the next key moves to 5 + 1 = 6, the
    // value expected in the stored map header below.
    EXPECT_TRUE(profile.AddFileMapEntry(5, "Tasks", "key-5", "5", 1, 2));
    ASSERT_EQ(0, profile.SaveProfile(110));
    EXPECT_EQ(ChangeBits::kFileMap, profile.profile.changeMask1 & ChangeBits::kFileMap);
    EXPECT_EQ(ChangeBits::kFileMap, profile.profile.changeMask2 & ChangeBits::kFileMap);

    // The stored map: header and data as a current file keeps them.
    const ProfileFileInspector file(path);
    const std::vector<uint8_t> header = file.Stream({kConfig, L"MultiFile_Map", L"110", L"MapHeader"});
    ASSERT_EQ(8u, header.size());
    EXPECT_EQ(6u, LoadU32(header.data()));
    EXPECT_EQ(1u, LoadU32(header.data() + 4));
    // The expected data is rebuilt from the two lists in memory, list A first. This ties the
    // written layout to the builder that makes the test files, so both must change together.
    EXPECT_EQ(ProfileFileBuilder::MapDataBytes(profile.fileMap().EntriesOfA(), profile.fileMap().EntriesOfB(),
                                               kProfileFileVersion),
              file.Stream({kConfig, L"MultiFile_Map", L"110", L"MapData"}));

    // A profile without a map and with an empty list B saves as unchanged.
    ASSERT_EQ(0, profile.LoadProfile(111));
    ASSERT_EQ(0, profile.SaveProfile(111));
    EXPECT_EQ(0u, profile.profile.changeMask1 & ChangeBits::kFileMap);
}

// A profile loaded without its map is saved without touching a stored map;
// one that has none gets the empty map a save with the map would write. Both
// files end as a load and save with the maps leaves them.
TEST_F(ProfileFileTest, AProfileLoadedWithoutItsMapIsSavedWithoutRewritingIt)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    // The copy is taken before either object opens its file, so both sequences start from
    // identical bytes and a later difference comes from how the maps were handled.
    const std::wstring withMaps = dir / L"with maps.psf";
    ASSERT_TRUE(::CopyFileW(path.c_str(), withMaps.c_str(), FALSE));
    CCVXProfile reference;
    reference.SetFilePath(cu::WideToUtf8(withMaps));
    CCVXProfile profile = Profile();
    for (int32_t id : {110, 111}) {
        // The false argument leaves the map unread, so list A is empty even for 110, which has a
        // map on disk. The object has to remember this: a save that trusted the empty lists would
        // erase the stored map.
        ASSERT_EQ(0, profile.LoadProfile(id, false)) << id;
        EXPECT_TRUE(profile.fileMap().EntriesOfA().empty()) << id;
        ASSERT_EQ(0, reference.LoadProfile(id)) << id;
        EXPECT_EQ(reference.profile.textC, profile.profile.textC) << id;
        profile.profile.option9 = reference.profile.option9 = 77;
        ASSERT_EQ(0, profile.SaveProfile(id)) << id;
        ASSERT_EQ(0, reference.SaveProfile(id)) << id;
        // The masks must agree too. If the unread map of 110 were compared as an empty one, the
        // file map bit would be set here and not in the reference.
        EXPECT_EQ(reference.profile.changeMask1, profile.profile.changeMask1) << id;
    }
    const ProfileFileInspector saved(path);
    const ProfileFileInspector expected(withMaps);
    ASSERT_TRUE(saved.ok() && expected.ok());
    for (const wchar_t* id : {L"110", L"111"}) {
        EXPECT_EQ(expected.Stream({kConfig, id}), saved.Stream({kConfig, id}));
        for (const wchar_t* stream : {L"MapHeader", L"MapData"}) {
            // Two missing streams would compare as equal, so the test first makes sure that there
            // is content. For 111 this also proves that the empty map was written.
            EXPECT_FALSE(saved.Stream({kConfig, L"MultiFile_Map", id, stream}).empty());
            EXPECT_EQ(expected.Stream({kConfig, L"MultiFile_Map", id, stream}),
                      saved.Stream({kConfig, L"MultiFile_Map", id, stream}));
        }
    }
}

// Damage to the map must not cost the user the profile: LoadProfile returns 0 in each row, and
// just the number of entries in list A varies. The result of the map itself is visible through a
// direct ReadFileMap, which reports a failure when the header exists but the data stream does not.
TEST_F(ProfileFileTest, DamagedFileMapsLeaveTheProfileLoadable)
{
    struct Case {
        const char* what;
        std::function<void(ProfileFixture&)> change;
        long readResult;
        size_t entriesA;
    };
    const Case cases[] = {
        {"valid", [](ProfileFixture&) {}, 0, 2},
        {"no map header", [](ProfileFixture& p) { p.omitMapHeader = true; }, 0, 0},
        {"no map data", [](ProfileFixture& p) { p.omitMapData = true; }, kProfileStorageFailure, 0},
        {"short map header", [](ProfileFixture& p) { p.rawMapHeader = {1, 0, 0, 0, 1}; }, 0, 2},
        {"empty map header", [](ProfileFixture& p) { p.rawMapHeader = {0}; }, 0, 2},
        {"map data without a full length", [](ProfileFixture& p) { p.rawMapData = {9, 0}; }, 0, 0},
        {"total length beyond the stream", [](ProfileFixture& p) {
             p.rawMapData = ProfileFileBuilder::MapDataBytes(p.fileMap, p.listB, kProfileFileVersion);
             // Overwrites the total length in the first four bytes. The length is limited by the
             // stream, so the sections behind it are still found and both entries of list A load.
             StoreU32(p.rawMapData.data(), 0xFFFFFFFFu);
         }, 0, 2},
        {"total length of 4", [](ProfileFixture& p) {
             p.rawMapData = ProfileFileBuilder::MapDataBytes(p.fileMap, p.listB, kProfileFileVersion);
             // A total of 4 covers the length field alone and leaves no room for sections, so the
             // map counts as empty even though the bytes of the sections follow.
             StoreU32(p.rawMapData.data(), 4);
         }, 0, 0},
        {"sections beyond the data", [](ProfileFixture& p) {
             p.rawMapData = ProfileFileBuilder::MapDataBytes(p.fileMap, p.listB, kProfileFileVersion);
             // The length of section A is at offset 4 and counts its own four bytes, so the next
             // section starts at 4 + lengthA; with a length of 60 that would be offset 64. An
             // impossible length there discards list A as well, although its own section is
             // intact: the map is taken whole or not at all.
             const uint32_t lengthA = LoadU32(p.rawMapData.data() + 4);
             StoreU32(p.rawMapData.data() + 4 + lengthA, 0x7FFFFFFFu);
         }, 0, 0},
    };
    for (const Case& c : cases) {
        ProfileFileBuilder builder = Standard();
        c.change(builder.configuration(0).profiles[0]);
        ASSERT_TRUE(builder.WriteTo(path)) << c.what;
        CCVXProfile profile = Profile();
        EXPECT_EQ(0, profile.LoadProfile(110)) << c.what;
        EXPECT_EQ("Palm", profile.profile.textA) << c.what;
        EXPECT_EQ(c.entriesA, profile.fileMap().EntriesOfA().size()) << c.what;
        EXPECT_EQ(c.readResult, profile.ReadFileMap(110)) << c.what;
        // The id is checked before the storage is opened, so a bad id gives -1 whatever the damage
        // to the map of 110.
        EXPECT_EQ(-1, profile.ReadFileMap(109)) << c.what;
    }
}

// A file is created just when the object knows what to put in it. The first load has no count and
// fails without touching the disk; the second has connector, configuration 3 and count 2, and
// creates the version, the header and one default record for each of 100, 110 and 111.
TEST_F(ProfileFileTest, AMissingFileIsCreatedWithDefaultRecords)
{
    CCVXProfile profile = Profile();
    EXPECT_EQ(-1, profile.LoadProfile(110)); // nothing tells the count
    EXPECT_FALSE(FileExists(path));

    profile.header.connectorName = "Outlook";
    profile.header.configurationNumber = 3;
    profile.header.profileCount = 2;
    ASSERT_EQ(0, profile.LoadProfile(111));
    EXPECT_EQ(2, profile.profile.option2);
    EXPECT_EQ(TodayDayNumber(), profile.profile.rangeStart);

    const ProfileFileInspector file(path);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(kProfileFileVersion, LoadU32(file.Stream({L"Version"}).data()));
    const std::vector<uint8_t> header = file.Stream({kConfig, L"Header"});
    ASSERT_EQ(1018u, header.size());
    EXPECT_EQ("Outlook", std::string(reinterpret_cast<const char*>(header.data())));
    EXPECT_EQ(2, LoadU16(header.data() + 33));
    const std::vector<uint8_t> defaults = BuildProfileRecord(DefaultProfileFields(TodayDayNumber()));
    for (const wchar_t* id : {L"100", L"110", L"111"}) EXPECT_EQ(defaults, file.Stream({kConfig, id})) << id;
    // The creation stops at the count: 112 would be the third profile.
    EXPECT_FALSE(file.Has({kConfig, L"112"}));
}

// The count is valid here, so the negative number is what stops the load. It has a result code of
// its own, and the check comes before the file is created.
TEST_F(ProfileFileTest, ANegativeConfigurationNumberCreatesNothing)
{
    CCVXProfile profile = Profile();
    profile.header.configurationNumber = -2;
    profile.header.profileCount = 1;
    EXPECT_EQ(kProfileNegativeConfiguration, profile.LoadProfile(110));
    EXPECT_FALSE(FileExists(path));
}

// The file exists but holds Config_5, while the object asks for 3. The load adds Config_3 with
// default records and leaves Config_5 in place.
TEST_F(ProfileFileTest, AMissingConfigurationStorageIsAdded)
{
    ProfileFileBuilder builder = Standard();
    builder.configuration(0).header.configurationNumber = 5;
    ASSERT_TRUE(builder.WriteTo(path));
    CCVXProfile profile = Profile();
    profile.header.configurationNumber = 3;
    // A count that is not 0 keeps the load from reading the header of the file, which would bring
    // in the configuration stored there.
    profile.header.profileCount = 1;
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ("", profile.profile.textA);
    const ProfileFileInspector file(path);
    EXPECT_TRUE(file.Has({kConfig, L"110"}));
    EXPECT_TRUE(file.Has({L"Config_5", L"110"}));
}

// An existing file without a version is neither converted nor filled in: load and save both give
// the storage failure and the bytes stay as they were. A missing file, in contrast, is created.
TEST_F(ProfileFileTest, AMissingVersionStreamFailsTheOpen)
{
    ProfileFileBuilder builder = Standard();
    builder.OmitVersion();
    ASSERT_TRUE(builder.WriteTo(path));
    const std::vector<uint8_t> before = ReadFileBytes(path);
    CCVXProfile profile = Profile();
    EXPECT_TRUE(profile.ReadWriteHeader(false)); // the header read does not need it
    EXPECT_EQ(kProfileStorageFailure, profile.LoadProfile(110));
    EXPECT_EQ(kProfileStorageFailure, profile.SaveProfile(110));
    EXPECT_EQ(before, ReadFileBytes(path));
}

TEST_F(ProfileFileTest, ShortStreamsCountForWhatTheyHold)
{
    // A short "Version" holds the low bytes of the version: three bytes of a
    // current file read as 0x10, an old version, and the file is converted.
    ProfileFileBuilder builder = Standard();
    builder.SetRawVersion({0x10, 0, 0});
    builder.configuration(0).profiles[0].record.dataType = 8; // old encoding of 3
    // Three of the eight header bytes: next key 9 is complete in its low bytes, and the missing
    // ones count as zeros, so the two-list flag becomes 0.
    builder.configuration(0).profiles[0].rawMapHeader = {9, 0, 0};
    ASSERT_TRUE(builder.WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ(kProfileFileVersion, profile.fileVersion);
    EXPECT_EQ(3, profile.profile.dataType);
    // A short map header: next key 9, two-list flag 0; the map stays.
    EXPECT_EQ(9u, profile.nextKey());
    EXPECT_EQ(0u, profile.twoListFlag());
    EXPECT_FALSE(profile.fileMap().EntriesOfA().empty());
    const ProfileFileInspector file(path);
    // After the conversion both short streams are back at full length: the version has the fourth
    // byte that makes it current, and the map header has eight bytes.
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0, 0, 0x10}), file.Stream({L"Version"}));
    EXPECT_EQ((std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0}),
              file.Stream({kConfig, L"MultiFile_Map", L"110", L"MapHeader"}));
}

// The header read accepts the count as stored, and the range check of the ids has to cope with it.
// A negative count leaves no profile but still allows the default profile 100, which does not
// depend on the count.
TEST_F(ProfileFileTest, HeaderCountsOutOfRange)
{
    for (int16_t count : {int16_t(-5), int16_t(-32768), int16_t(32767)}) {
        ProfileFileBuilder builder = Standard();
        builder.configuration(0).storedProfileCount = count;
        ASSERT_TRUE(builder.WriteTo(path));
        CCVXProfile profile = Profile();
        ASSERT_TRUE(profile.ReadWriteHeader(false));
        EXPECT_EQ(count, profile.header.profileCount);
        const long expected = count < 0 ? -1 : 0;
        EXPECT_EQ(expected, profile.LoadProfile(110)) << count;
        EXPECT_EQ(0, profile.LoadProfile(100)) << count;
        if (count > 0) {
            // For 32767 the id is 32877, which no longer fits into 16 bits. Id arithmetic in a
            // 16-bit type would wrap to a negative number and give -1 instead of the missing
            // record expected here.
            EXPECT_EQ(kProfileRecordMissing, profile.LoadProfile(110 + count)) << count;
        }
    }
}

// ---- import of the flat profile file ----

namespace {

// Builds a flat file with one record more than there are profiles: record 0 comes first and
// profile k is record k, which becomes id 110 + k - 1. The texts and numbers depend on k, so a
// record imported into the wrong profile is noticed.
LegacyProfileFileFixture FlatFile(int16_t configurationNumber, size_t profiles)
{
    LegacyProfileFileFixture flat;
    flat.connectorName = "Outlook";
    flat.configurationNumber = configurationNumber;
    flat.records.resize(profiles + 1);
    flat.records[0].textA = "record zero";
    for (size_t k = 1; k <= profiles; ++k) {
        flat.records[k].textA = "Palm " + std::to_string(k);
        flat.records[k].dataType = static_cast<int16_t>(k);
        // Needed for the check of the start day: another range type would be recomputed from today
        // at load time and hide the imported value.
        flat.records[k].rangeType = kRangeAsStored;
        flat.records[k].rangeStart = 100 + static_cast<uint32_t>(k);
        flat.records[k].daysAfter = 77;           // among the last bytes a flat record holds
        flat.records[k].numberBlock1[0] = 0xABCD; // just beyond the flat record: keeps the default
        flat.records[k].option15 = 0;             // beyond the flat record: keeps the default
    }
    return flat;
}

} // namespace

// When the profile file is missing and a flat file lies beside it, the load creates the new file
// from its records, provided that the configuration number matches. The flat file is then deleted,
// so the import happens once.
TEST_F(ProfileFileTest, AFlatFileOfTheSameConfigurationIsImportedAndRemoved)
{
    const std::wstring flatPath = dir / L"cvsync.cfg";
    const LegacyProfileFileFixture flat = FlatFile(3, 2);
    ASSERT_TRUE(flat.WriteTo(flatPath));
    CCVXProfile profile = Profile();
    profile.header.connectorName = "Outlook";
    profile.header.configurationNumber = 3;
    profile.header.profileCount = 2;
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_FALSE(FileExists(flatPath));
    EXPECT_EQ("Palm 1", profile.profile.textA);
    EXPECT_EQ(1, profile.profile.dataType);
    EXPECT_EQ(101u, profile.profile.rangeStart);
    EXPECT_EQ(77, profile.profile.daysAfter);
    EXPECT_EQ(0u, profile.profile.numberBlock1[0]);
    EXPECT_EQ(1, profile.profile.option15);

    const ProfileFileInspector file(path);
    const std::vector<uint8_t> flatBytes = flat.Build();
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> record = file.Stream({kConfig, std::to_wstring(110 + i)});
        ASSERT_EQ(1070u, record.size());
        // A flat file has 35 leading bytes and then records of 597 bytes. Record 0 is skipped, so
        // profile 110 starts at 35 + 597 = 632 and profile 111 at 35 + 2 * 597 = 1229.
        const size_t from = 35 + 597 * static_cast<size_t>(i + 1);
        EXPECT_TRUE(std::equal(record.begin(), record.begin() + 597, flatBytes.begin() + from)) << i;
        const std::vector<uint8_t> defaults = BuildProfileRecord(DefaultProfileFields(TodayDayNumber()));
        // The remaining 1070 - 597 = 473 bytes have no source in the flat file and must equal
        // those of a default record.
        EXPECT_TRUE(std::equal(record.begin() + 597, record.end(), defaults.begin() + 597)) << i;
    }
}

// Separates two outcomes. A flat file of another configuration or with an incomplete header is
// left on disk and the profiles get defaults. One with a matching header is used up even if
// records are missing at its end; those profiles alone get defaults.
TEST_F(ProfileFileTest, AFlatFileThatDoesNotMatchStaysAndGivesDefaults)
{
    struct Case {
        const char* what;
        LegacyProfileFileFixture flat;
        bool imported;
    };
    LegacyProfileFileFixture shortHeader = FlatFile(3, 0);
    // One byte less than the 1018 bytes of a profile header. The header check thus asks for more
    // than the 35 bytes that precede the records.
    shortHeader.truncateTo = 1017;
    LegacyProfileFileFixture lastRecordCut = FlatFile(3, 3);
    // 35 + 597 * 4 - 1 = 2422 bytes: records 0 to 2 are whole and record 3, meant for profile 112,
    // lacks its last byte. Such a record is dropped entirely, not loaded in part.
    lastRecordCut.truncateTo = 35 + 597 * 4 - 1;
    const Case cases[] = {
        {"another configuration", FlatFile(4, 3), false},
        {"shorter than its header", shortHeader, false},
        {"the last record cut", lastRecordCut, true},
        {"fewer records than profiles", FlatFile(3, 1), true},
    };
    for (const Case& c : cases) {
        // Each row gets its own directory, because a profile file or flat file left by the
        // previous row would change which path the load takes.
        TempDirectory local;
        const std::wstring flatPath = local / L"cvsync.cfg";
        ASSERT_TRUE(c.flat.WriteTo(flatPath));
        CCVXProfile profile;
        profile.SetFilePath(WideToUtf8(local / L"cvsync.psf"));
        profile.header.configurationNumber = 3;
        profile.header.profileCount = 3;
        ASSERT_EQ(0, profile.LoadProfile(110)) << c.what;
        EXPECT_EQ(!c.imported, FileExists(flatPath)) << c.what;
        EXPECT_EQ(c.imported ? "Palm 1" : "", profile.profile.textA) << c.what;
        // A record that cannot be read in full starts from the defaults.
        ASSERT_EQ(0, profile.LoadProfile(112)) << c.what;
        EXPECT_EQ("", profile.profile.textA) << c.what;
        EXPECT_EQ(2, profile.profile.option2) << c.what;
    }
}

// ---- damaged files ----

namespace {

// Deterministic pseudo-random numbers for the mutations.
struct Lcg {
    uint32_t state;
    uint32_t Next()
    {
        // Unsigned arithmetic wraps at 32 bits, which is the modulus of the generator. The seed
        // 12345 gives the state 87628868.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped:
        // 87628868 gives 342300. The result is below 2^24, which the mutation code relies on.
        return state >> 8;
    }
};

} // namespace

// Damages one stream at a time and then runs the whole sequence of header read, loads, map queries
// and save on one object. The exact result of a variant does not matter; it must be one of the
// known codes, and the lists must stay usable after a failed load. The fixed seed makes a failure
// repeatable.
TEST_F(ProfileFileTest, MutatedStreamsGiveCodesNeverCrashes)
{
    // Each stream of a valid file in turn: cut, lengthened, and bytes changed.
    enum Target { kVersion, kHeader, kDefault, kRecord, kMapHeader, kMapData, kTargetCount };
    const ProfileFileBuilder base = Standard();
    auto validBytes = [&base](int target) -> std::vector<uint8_t> {
        // The builder's accessor is used on a copy, so the base stays valid for the next variant.
        ProfileFileBuilder copy = base;
        const ProfileFixture& contacts = copy.configuration(0).profiles[0];
        switch (target) {
        case kVersion: return {0x10, 0, 0, 0x10};
        case kHeader: return copy.HeaderBytes(0);
        case kDefault: return BuildProfileRecord(copy.configuration(0).defaultProfile);
        case kRecord: return ProfileFileBuilder::RecordBytes(contacts);
        case kMapHeader: return {3, 0, 0, 0, 1, 0, 0, 0};
        default: return ProfileFileBuilder::MapDataBytes(contacts.fileMap, contacts.listB, kProfileFileVersion);
        }
    };
    const std::vector<long> allowed = {0, -1, kProfileRecordMissing, kProfileStorageFailure};
    Lcg random{12345};
    int variants = 0, loaded = 0;
    for (int target = 0; target < kTargetCount; ++target) {
        const std::vector<uint8_t> valid = validBytes(target);
        std::vector<std::vector<uint8_t>> mutations;
        // The cuts cover nothing, a fragment of a field, half and all but the last byte. For the
        // four-byte version they are 0, 1, 3, 2 and 3, so some variants occur twice.
        for (size_t size : {size_t(0), size_t(1), size_t(3), valid.size() / 2, valid.size() - 1}) {
            mutations.emplace_back(valid.begin(), valid.begin() + std::min(size, valid.size()));
        }
        std::vector<uint8_t> longer = valid;
        longer.resize(valid.size() + 37, 0xEE);
        mutations.push_back(longer);
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> changed = valid;
            const int flips = 1 + static_cast<int>(random.Next() % 4);
            for (int f = 0; f < flips; ++f) {
                const uint32_t pick = random.Next();
                // One draw decides both place and value: a third of the draws write 0xFF, a third
                // 0, and the others the top byte of the 24-bit number. 0xFF and 0 are favoured
                // because they produce extreme lengths and counts. The byte may already have that
                // value, so a variant can equal the valid stream.
                changed[pick % changed.size()] = static_cast<uint8_t>(pick % 3 == 0 ? 0xFF : (pick % 3 == 1 ? 0 : pick >> 16));
            }
            mutations.push_back(changed);
        }
        for (const std::vector<uint8_t>& bytes : mutations) {
            ProfileFileBuilder builder = base;
            ProfileConfigurationFixture& config = builder.configuration(0);
            ProfileFixture& contacts = config.profiles[0];
            // An empty replacement means "left out" for the streams that allow it.
            switch (target) {
            case kVersion: if (bytes.empty()) builder.OmitVersion(); else builder.SetRawVersion(bytes); break;
            case kHeader: if (bytes.empty()) config.omitHeader = true; else config.rawHeader = bytes; break;
            case kDefault: if (bytes.empty()) config.omitDefaultProfile = true; else config.rawDefaultProfile = bytes; break;
            case kRecord: if (bytes.empty()) contacts.omitRecord = true; else contacts.rawRecord = bytes; break;
            case kMapHeader: if (bytes.empty()) contacts.omitMapHeader = true; else contacts.rawMapHeader = bytes; break;
            default: if (bytes.empty()) contacts.omitMapData = true; else contacts.rawMapData = bytes; break;
            }
            ASSERT_TRUE(builder.WriteTo(path));
            ++variants;
            CCVXProfile profile = Profile();
            // The result is ignored on purpose: a damaged header may be refused, and the loads
            // have to cope with the state this leaves.
            profile.ReadWriteHeader(false);
            for (int32_t id : {100, 110, 111, 112}) {
                const long result = profile.LoadProfile(id);
                EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), result))
                    << "target " << target << " id " << id << " result " << result;
                if (id == 110 && result == 0) ++loaded;
                std::vector<int32_t> keys;
                EXPECT_GE(profile.GetFileMapKeys(keys), 0);
                for (int32_t key : keys) {
                    std::vector<FileMapEntry> entries;
                    EXPECT_GE(profile.GetFileMapEntries(key, entries), 0);
                }
            }
            // The object now holds whatever the load of 112 left, so this saves a partly reset
            // profile into a damaged file.
            const long saved = profile.SaveProfile(110);
            EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), saved)) << "save " << saved;
        }
    }
    // Each of the six streams gives 5 cuts, 1 longer and 40 changed versions, 276 in all. The
    // bound guards against a loop that silently tests less.
    EXPECT_GT(variants, 250);
    EXPECT_GT(loaded, 0); // many mutations still leave profile 110 readable
}

// ReadFileMap and WriteFileMap take an optional name that replaces the profile id as the name of
// the map's storage. A normal load looks under the id alone, so a map stored this way has to be
// read explicitly.
TEST_F(ProfileFileTest, AFileMapMayLiveUnderANameOfItsOwn)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(111));
    ASSERT_TRUE(profile.AddFileMapEntry(4, "Notes", "note-key", "4", 3, 0x0102030405060708ull));
    // Starts as true so that the expected false proves that WriteFileMap sets it.
    bool changed = true;
    ASSERT_EQ(0, profile.WriteFileMap(111, &changed, "Custom map"));
    EXPECT_FALSE(changed); // no map before, and list B is empty
    EXPECT_TRUE(ProfileFileInspector(path).Has({kConfig, L"MultiFile_Map", L"Custom map", L"MapData"}));
    EXPECT_FALSE(ProfileFileInspector(path).Has({kConfig, L"MultiFile_Map", L"111"}));

    CCVXProfile reader = Profile();
    ASSERT_EQ(0, reader.LoadProfile(111));
    EXPECT_TRUE(reader.fileMap().EntriesOfA().empty());
    ASSERT_EQ(0, reader.ReadFileMap(111, "Custom map"));
    ASSERT_EQ(1u, reader.fileMap().EntriesOfA().size());
    EXPECT_EQ(0x0102030405060708ull, reader.fileMap().EntriesOfA()[0].stamp);
    // The next key is one above the key 4 added before, and it was stored with the map.
    EXPECT_EQ(5u, reader.nextKey());
    // The same map written again is unchanged; a different one is a change.
    ASSERT_EQ(0, reader.WriteFileMap(111, &changed, "Custom map"));
    EXPECT_FALSE(changed);
    // Replaces the entry under the same key, so the comparison has to look at the contents: the
    // set of keys alone would appear unchanged.
    reader.RemoveFileMapEntries(4);
    ASSERT_TRUE(reader.AddNewFileMapEntry(4, "Partner", "partner-key", "", 0, 0));
    ASSERT_EQ(0, reader.WriteFileMap(111, &changed, "Custom map"));
    EXPECT_TRUE(changed);
}

// The header passed in has no profile count, yet 2 is read back: the count follows from the number
// of records, which become 110 and 111 in the order of the vector.
TEST_F(ProfileFileTest, TheLibraryWritesAFileForAConfiguration)
{
    ProfileHeaderFields header;
    header.connectorName = "Outlook";
    header.configurationNumber = 7;
    std::vector<ProfileRecordFields> profiles(2);
    profiles[0].dataType = 3;
    profiles[0].textA = "Palm";
    profiles[1].dataType = 0;
    ASSERT_EQ(0, WriteProfileFileThroughLibrary(path, header, profiles));

    CCVXProfile reader = Profile();
    ASSERT_TRUE(reader.ReadWriteHeader(false));
    EXPECT_EQ("Outlook", reader.header.connectorName);
    EXPECT_EQ(7, reader.header.configurationNumber);
    EXPECT_EQ(2, reader.header.profileCount);
    ASSERT_EQ(0, reader.LoadProfile(110));
    EXPECT_EQ(3, reader.profile.dataType);
    EXPECT_EQ("Palm", reader.profile.textA);
    ASSERT_EQ(0, reader.LoadProfile(111));
    EXPECT_EQ(0, reader.profile.dataType);
}

// A file held for a rewrite is worked on in a copy that takes its place when
// it is let go: until then the file on disk is as it was; after, its streams
// are those that the same operations on the file itself leave.
TEST_F(ProfileFileTest, AFileHeldForARewriteReachesTheDiskWhenLetGo)
{
    ASSERT_TRUE(Standard().WriteTo(path));
    // The second file receives the same operations without being held and serves as the expected
    // result. It is copied before the hold, so both start from the same contents.
    const std::wstring direct = dir / L"direct.psf";
    ASSERT_TRUE(::CopyFileW(path.c_str(), direct.c_str(), FALSE));
    const std::vector<uint8_t> before = ProfileFileInspector(path).Stream({kConfig, L"110"});

    CCVXProfile reference;
    reference.SetFilePath(cu::WideToUtf8(direct));
    CCVXProfile held = Profile();
    ASSERT_EQ(0, held.HoldFileForRewrite());
    for (CCVXProfile* profile : {&reference, &held}) {
        for (int32_t id : {110, 111}) {
            ASSERT_EQ(0, profile->LoadProfile(id)) << id;
            profile->profile.textB = "changed";
            EXPECT_TRUE(profile->AddFileMapEntry(5, "Tasks", "key-5", "5", 1, 2));
            ASSERT_EQ(0, profile->SaveProfile(id)) << id;
        }
    }
    // The saves above already returned 0, but for a held file this means that the working copy was
    // changed. The file at the path can still be opened by others and shows the old record and no
    // map for 111.
    EXPECT_EQ(before, ProfileFileInspector(path).Stream({kConfig, L"110"}));
    EXPECT_TRUE(ProfileFileInspector(path).Stream({kConfig, L"MultiFile_Map", L"111", L"MapData"}).empty());

    // The result has to be checked: this call puts the copy in place, so a failure here would
    // concern all the saves made since the hold.
    ASSERT_EQ(0, held.ReleaseFile());
    const ProfileFileInspector written(path);
    const ProfileFileInspector expected(direct);
    for (const std::vector<std::wstring>& element :
         {std::vector<std::wstring>{kConfig, L"110"}, {kConfig, L"111"}, {kConfig, L"Header"},
          {kConfig, L"MultiFile_Map", L"110", L"MapData"}, {kConfig, L"MultiFile_Map", L"111", L"MapData"}}) {
        // Guards against a mistyped element name, for which both files would give equal, empty
        // streams. The header is in the list although the test does not edit it, because the
        // replacement must carry over the rest of the file too.
        EXPECT_FALSE(expected.Stream(element).empty()) << cu::WideToUtf8(element.back());
        EXPECT_EQ(expected.Stream(element), written.Stream(element)) << cu::WideToUtf8(element.back());
    }
}
