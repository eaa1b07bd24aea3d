// Conversion of profile storage files of older versions on their first open,
// and the byte-for-byte restore when it fails.
#include "tests/legacy/ProfileFileTestFixture.h"

#include "configurationupgrade/support/ByteOrder.h"

#include <functional>

using namespace cu;
using namespace cutest;

namespace {

// The number in the storage name is the configuration number, which is why the tests set
// header.configurationNumber to 3.
const std::wstring kConfig = L"Config_3";

// Read as signed because a value without an index is converted to -1, which is stored as 0xFFFF.
int16_t StoredI16(const std::vector<uint8_t>& record, size_t offset)
{
    return static_cast<int16_t>(LoadU16(record.data() + offset));
}

// The standard file in the old encodings, with a third profile whose values
// have no index.
ProfileFileBuilder OldFile(uint32_t version)
{
    ProfileFileBuilder builder = ProfileFileTest::Standard(version);
    // The fixture's profiles are stored from stream 110 upwards: index 0 is 110, index 1 is 111,
    // and the one appended below becomes 112.
    ProfileConfigurationFixture& config = builder.configuration(0);
    // The data types used in this file turn into their bit position: 1 to 0, 64 to 6, 512 to 9.
    // Option codes do not follow that rule (128 to 9, 8192 to 16, 16384 to 17), so the two fields
    // need separate conversions.
    config.profiles[0].record.dataType = 64;      // becomes 6
    config.profiles[0].record.optionCode = 128;   // becomes 9
    config.profiles[1].record.dataType = 1;       // becomes 0
    config.profiles[1].record.optionCode = 8192;  // becomes 16
    ProfileFixture odd;
    odd.record.dataType = 3;                      // becomes -1
    odd.record.optionCode = 5;                    // becomes -1
    config.profiles.push_back(odd);
    config.defaultProfile.dataType = 64;          // the default profile is not converted
    return builder;
}

} // namespace

TEST_F(ProfileFileTest, AnOldFileIsConvertedOnItsFirstOpen)
{
    ProfileFileBuilder builder = OldFile(0x10000008);
    // A second configuration is converted too.
    ProfileConfigurationFixture& palm = builder.AddConfiguration("Palm", 5);
    ProfileFixture memo;
    memo.record.dataType = 512;
    memo.record.optionCode = 16384;
    palm.profiles.push_back(memo);
    ASSERT_TRUE(builder.WriteTo(path));

    CCVXProfile profile = Profile();
    profile.header.configurationNumber = 3;
    // Loading one profile converts the whole file, not just the record asked for. The checks below
    // therefore also look at profiles 111 and 112 and at the other configuration.
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ(kProfileFileVersion, profile.fileVersion);
    EXPECT_EQ(6, profile.profile.dataType);
    EXPECT_EQ(9, profile.profile.optionCode);
    // The loaded map is the converted one, stamps kept.
    ASSERT_EQ(2u, profile.fileMap().EntriesOfA().size());
    // The halves of the 64-bit stamp differ, 9 above and 8 below, so exchanging them would be
    // noticed.
    EXPECT_EQ(0x0000000900000008ull, profile.fileMap().EntriesOfA()[0].stamp);

    const ProfileFileInspector file(path);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(kProfileFileVersion, LoadU32(file.Stream({L"Version"}).data()));
    // Data type and option code expected for the streams 110, 111 and 112, in that order.
    const int16_t expected[][2] = {{6, 9}, {0, 16}, {-1, -1}};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> record = file.Stream({kConfig, std::to_wstring(110 + i)});
        ASSERT_EQ(1070u, record.size());
        // The data type takes the two bytes from 553 and the option code the two from 555, inside
        // a record of 1070 bytes.
        EXPECT_EQ(expected[i][0], StoredI16(record, 553)) << i;
        EXPECT_EQ(expected[i][1], StoredI16(record, 555)) << i;
        // Nothing else of the record moved.
        std::vector<uint8_t> original = ProfileFileBuilder::RecordBytes(builder.configuration(0).profiles[i]);
        // Patching just these four bytes of the original and then comparing the whole record
        // catches a change to any other byte.
        StoreU16(original.data() + 553, static_cast<uint16_t>(expected[i][0]));
        StoreU16(original.data() + 555, static_cast<uint16_t>(expected[i][1]));
        EXPECT_EQ(original, record) << i;
    }
    // Stream 100 is the default profile. It keeps the 64 that became 6 in profile 110.
    EXPECT_EQ(64, StoredI16(file.Stream({kConfig, L"100"}), 553));
    const std::vector<uint8_t> memoRecord = file.Stream({L"Config_5", L"110"});
    EXPECT_EQ(9, StoredI16(memoRecord, 553));
    EXPECT_EQ(17, StoredI16(memoRecord, 555));

    // Every profile's map is rewritten in the current form.
    const ProfileFixture& contacts = builder.configuration(0).profiles[0];
    EXPECT_EQ(ProfileFileBuilder::MapDataBytes(contacts.fileMap, contacts.listB, kProfileFileVersion),
              file.Stream({kConfig, L"MultiFile_Map", L"110", L"MapData"}));
    EXPECT_TRUE(file.Has({kConfig, L"MultiFile_Map", L"112", L"MapHeader"}));
    EXPECT_EQ((std::vector<std::wstring>{L"cvsync.psf"}), FilesMatching(dir.path(), L"*")); // the backup is gone

    // Opened again, the file is current and nothing is converted twice.
    CCVXProfile again = Profile();
    // Another pass would take 6 and 9 for old codes. The version number written by the first
    // conversion is what marks the file as done.
    again.header.configurationNumber = 3;
    ASSERT_EQ(0, again.LoadProfile(110));
    EXPECT_EQ(6, again.profile.dataType);
    EXPECT_EQ(9, again.profile.optionCode);
}

TEST_F(ProfileFileTest, FileMapsOfFilesBeforeStampsGetZeroStamps)
{
    ProfileFileBuilder builder = OldFile(0x10000006);
    ASSERT_TRUE(builder.WriteTo(path));
    // Stored without stamps.
    ProfileFixture& contacts = builder.configuration(0).profiles[0];
    // Checks the starting point first: the stored map really has the old layout, so zero stamps
    // found later come from the conversion.
    EXPECT_EQ(ProfileFileBuilder::MapDataBytes(contacts.fileMap, contacts.listB, 0x10000006),
              ProfileFileInspector(path).Stream({kConfig, L"MultiFile_Map", L"110", L"MapData"}));

    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    // The file has been written already, so this changes only the expectation. The map data holds
    // both lists, and each has stamps to be zeroed.
    for (FileMapEntry& entry : contacts.fileMap) entry.stamp = 0;
    for (FileMapEntry& entry : contacts.listB) entry.stamp = 0;
    EXPECT_EQ(ProfileFileBuilder::MapDataBytes(contacts.fileMap, contacts.listB, kProfileFileVersion),
              ProfileFileInspector(path).Stream({kConfig, L"MultiFile_Map", L"110", L"MapData"}));
    ASSERT_EQ(2u, profile.fileMap().EntriesOfA().size());
    // Looking at the second entry matters: if the first were read with the length of a stamped
    // one, everything after it would be shifted.
    EXPECT_EQ("key-2", profile.fileMap().EntriesOfA()[1].name2);
    EXPECT_EQ(0u, profile.fileMap().EntriesOfA()[0].stamp);
}

TEST_F(ProfileFileTest, AFailedConversionPutsTheFileBackByteForByte)
{
    struct Case {
        const char* what;
        std::function<void(ProfileFileBuilder&)> damage;
    };
    // None of the damage touches profile 110, the one being loaded. A fault anywhere in the file
    // has to fail the conversion, and with it every load or save that needs it.
    const Case cases[] = {
        {"a configuration without header", [](ProfileFileBuilder& b) {
             b.AddConfiguration("Palm", 5).omitHeader = true;
         }},
        {"a short header", [](ProfileFileBuilder& b) {
             ProfileConfigurationFixture& palm = b.AddConfiguration("Palm", 5);
             palm.rawHeader = std::vector<uint8_t>(500, 1);
         }},
        {"a file map without data", [](ProfileFileBuilder& b) {
             // The map has to be switched on before its data can be left out; the result is a map
             // storage without its data stream.
             b.configuration(0).profiles[2].writeFileMap = true;
             b.configuration(0).profiles[2].omitMapData = true;
         }},
    };
    for (const Case& c : cases) {
        ProfileFileBuilder builder = OldFile(0x10000005);
        c.damage(builder);
        ASSERT_TRUE(builder.WriteTo(path)) << c.what;
        // Taken after the damage is written, so the comparison is with the damaged old file and
        // not with a repaired one.
        const std::vector<uint8_t> before = ReadFileBytes(path);

        CCVXProfile profile = Profile();
        profile.header.configurationNumber = 3;
        EXPECT_EQ(kProfileStorageFailure, profile.LoadProfile(110)) << c.what;
        EXPECT_EQ(before, ReadFileBytes(path)) << c.what;
        // Saving needs the conversion too. It has to fail in the same way instead of writing a
        // current record into a file that is still old.
        EXPECT_EQ(kProfileStorageFailure, profile.SaveProfile(110)) << c.what;
        EXPECT_EQ(before, ReadFileBytes(path)) << c.what;
        // A single file in the directory shows that the backup is removed after a failure as well
        // as after a success.
        EXPECT_EQ((std::vector<std::wstring>{L"cvsync.psf"}), FilesMatching(dir.path(), L"*")) << c.what;
        // The header read does not convert and still works.
        EXPECT_TRUE(profile.ReadWriteHeader(false)) << c.what;
    }
}

TEST_F(ProfileFileTest, ShortRecordsAreConvertedAndWrittenAtFullLength)
{
    ProfileFileBuilder builder = OldFile(0x10000008);
    ProfileConfigurationFixture& config = builder.configuration(0);
    // Profile 111 holds its data type (1, becoming 0) but not its option code;
    // profile 112 holds neither; profile 113 has no record.
    std::vector<uint8_t> cut = ProfileFileBuilder::RecordBytes(config.profiles[1]);
    // 555 bytes end right after the data type at 553 and 554, so the option code that would start
    // at 555 is gone.
    cut.resize(555);
    config.profiles[1].rawRecord = cut;
    // 300 bytes stop well before offset 553, so there is no stored value to convert in this
    // record.
    config.profiles[2].rawRecord = std::vector<uint8_t>(300, 0x41);
    config.profiles.emplace_back();
    config.profiles[3].omitRecord = true;
    ASSERT_TRUE(builder.WriteTo(path));
    CCVXProfile profile = Profile();
    ASSERT_EQ(0, profile.LoadProfile(110));
    EXPECT_EQ(6, profile.profile.dataType);
    ASSERT_EQ(0, profile.LoadProfile(111));
    EXPECT_EQ(0, profile.profile.dataType);
    // The missing option code comes from the default record, while the data type 1 that was still
    // present is converted to 0.
    EXPECT_EQ(-1, profile.profile.optionCode);
    EXPECT_EQ("appointments text", profile.profile.textC);
    // A missing record has a result of its own and does not make the conversion of the other
    // profiles fail.
    EXPECT_EQ(kProfileRecordMissing, profile.LoadProfile(113));

    // Each short record is now a whole record: what it held, the converted
    // data type, and the defaults.
    std::vector<uint8_t> expected = BuildProfileRecord(DefaultProfileFields(TodayDayNumber()));
    // The order counts: the defaults come first, the bytes that were held go over them, and last
    // the converted 0 replaces the old 1 that the copy brought back at 553.
    std::copy(cut.begin(), cut.end(), expected.begin());
    StoreU16(expected.data() + 553, 0);
    const ProfileFileInspector file(path);
    EXPECT_EQ(expected, file.Stream({kConfig, L"111"}));
    expected = BuildProfileRecord(DefaultProfileFields(TodayDayNumber()));
    // Only the first 300 bytes are replaced, so data type and option code keep their defaults.
    std::fill(expected.begin(), expected.begin() + 300, 0x41);
    EXPECT_EQ(expected, file.Stream({kConfig, L"112"}));
    EXPECT_FALSE(file.Has({kConfig, L"113"}));
}

TEST_F(ProfileFileTest, SavingIntoAnOldFileKeepsTheMapInHand)
{
    ASSERT_TRUE(OldFile(0x10000008).WriteTo(path));
    CCVXProfile profile = Profile();
    profile.header.configurationNumber = 3;
    // Reading the header does not convert, so the file is still old when SaveProfile is called,
    // and that call has to convert it first.
    ASSERT_TRUE(profile.ReadWriteHeader(false));
    // The owner builds a map and saves before anything converted the file.
    profile.fileMap().Reset();
    ASSERT_TRUE(profile.AddFileMapEntry(7, "Memos", "memo-key", "7", 1, 2));
    profile.profile.textA = "Notes";
    ASSERT_EQ(0, profile.SaveProfile(111));
    // The conversion works through the stored maps while this object holds an unsaved one. If it
    // used the object's own map for that, the entry added above would be lost before it was
    // written.
    ASSERT_EQ(1u, profile.fileMap().EntriesOfA().size());

    // A second object takes its contents from the file, which proves what was stored and not just
    // what the first one kept in memory.
    CCVXProfile reader = Profile();
    ASSERT_EQ(0, reader.LoadProfile(111));
    EXPECT_EQ("Notes", reader.profile.textA);
    ASSERT_EQ(1u, reader.fileMap().EntriesOfA().size());
    EXPECT_EQ("memo-key", reader.fileMap().EntriesOfA()[0].name2);
    // The other profile's map was converted, not replaced.
    ASSERT_EQ(0, reader.LoadProfile(110));
    EXPECT_EQ(2u, reader.fileMap().EntriesOfA().size());
}
