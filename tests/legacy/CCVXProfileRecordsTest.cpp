// The records of the profile storage file at their byte offsets, the defaults
// of a new record, day numbers and date ranges, the old bit encodings and the
// change mask.
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/legacy/CCVXProfileRecords.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace cu;

namespace {

// The cast brings back the sign: stored bytes FD FF load as 0xFFFD and come out as -3. The fields
// have no alignment (the first number sits at offset 31), so they are read through the byte order
// helpers and not through a cast pointer.
int16_t I16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<int16_t>(LoadU16(bytes.data() + offset));
}
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) { return LoadU32(bytes.data() + offset); }
// Reads up to the first zero byte, so it shows the text as a C reader would see it and not the
// full width of the field. It relies on a terminator inside the record; without one it would run
// past the end of the vector.
std::string Text(const std::vector<uint8_t>& bytes, size_t offset)
{
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

} // namespace

TEST(ProfileRecords, HeaderFieldsLieAtTheirOffsets)
{
    // The fields get different values, so two fields swapped in the layout cannot cancel out. The
    // negative numbers and those with the high bit set show that signs and full widths survive.
    ProfileHeaderFields header;
    header.connectorName = "Outlook";
    header.configurationNumber = -3;
    header.profileCount = 7;
    header.text1 = "one";
    header.text2 = "two";
    header.number1 = 0x01020304;
    header.text3 = "three";
    header.text4 = "four";
    header.text5 = "five";
    header.text6 = "six";
    header.number2 = -2;
    header.text7 = "seven";
    header.flag = 0xA5;
    header.number3 = 0xCAFEBABE;
    const std::vector<uint8_t> bytes = BuildHeaderRecord(header);
    // The last field starts at 1014 and takes four bytes, which gives 1018. The records are
    // packed: the name takes 31 bytes, so the configuration number starts at the odd offset 31 and
    // the count at 33.
    ASSERT_EQ(1018u, bytes.size());
    EXPECT_EQ("Outlook", Text(bytes, 0));
    EXPECT_EQ(-3, I16(bytes, 31));
    EXPECT_EQ(7, I16(bytes, 33));
    EXPECT_EQ("one", Text(bytes, 35));
    EXPECT_EQ("two", Text(bytes, 99));
    EXPECT_EQ(0x01020304u, U32(bytes, 131));
    EXPECT_EQ("three", Text(bytes, 135));
    EXPECT_EQ("four", Text(bytes, 167));
    EXPECT_EQ("five", Text(bytes, 231));
    EXPECT_EQ("six", Text(bytes, 491));
    EXPECT_EQ(-2, I16(bytes, 751));
    EXPECT_EQ("seven", Text(bytes, 753));
    EXPECT_EQ(0xA5, bytes[1013]);
    EXPECT_EQ(0xCAFEBABEu, U32(bytes, 1014));

    // Parsing needs the complete record. With 1018 bytes the fields come back as they were
    // written; with 1017, which cuts the last byte of number3, it returns false.
    ProfileHeaderFields back;
    ASSERT_TRUE(ParseHeaderRecord(ByteView(bytes), back));
    EXPECT_EQ(header.connectorName, back.connectorName);
    EXPECT_EQ(header.text7, back.text7);
    EXPECT_EQ(header.number3, back.number3);
    EXPECT_EQ(7, back.profileCount);
    EXPECT_FALSE(ParseHeaderRecord(ByteView(bytes.data(), 1017), back));
}

TEST(ProfileRecords, LongTextsAreCutToTheirFieldWithATerminator)
{
    ProfileHeaderFields header;
    // The name field is 31 bytes wide and text5 is 260 (231 up to 491, where text6 starts). One
    // byte of each is kept for the terminator, so 40 characters are cut to 30 and 300 to 259.
    header.connectorName = std::string(40, 'n');
    header.text5 = std::string(300, 'x');
    const std::vector<uint8_t> bytes = BuildHeaderRecord(header);
    EXPECT_EQ(std::string(30, 'n'), Text(bytes, 0));
    EXPECT_EQ(std::string(259, 'x'), Text(bytes, 231));
    EXPECT_EQ(0, bytes[231 + 259]);
    // A count beyond 16 bits is kept at the limit rather than wrapped.
    header.profileCount = 70000;
    // profileCount is wider in memory than the 16 bits it has in the file. Plain truncation would
    // store 70000 as 70000 - 65536 = 4464, a believable but wrong count.
    EXPECT_EQ(32767, I16(BuildHeaderRecord(header), 33));
}

TEST(ProfileRecords, ProfileFieldsLieAtTheirOffsets)
{
    ProfileRecordFields r;
    r.textA = "A";
    r.textB = "B";
    r.textC = "C";
    r.textD = "D";
    int16_t value = 1000;
    // The pointers are listed in file order, two bytes apart from offset 551. dataType, optionCode
    // and partnerSystemId sit between the numbered options, as second, third and sixth.
    // Consecutive values from 1000 then let one loop check the sixteen fields, and a misplaced one
    // shows which field it was taken for.
    for (int16_t* option : {&r.option1, &r.dataType, &r.optionCode, &r.option2, &r.option3, &r.partnerSystemId,
                            &r.option5, &r.option6, &r.option7, &r.option8, &r.option9, &r.option10, &r.option11,
                            &r.option12, &r.option13, &r.option14}) {
        *option = value++;
    }
    r.rangeStart = 11111;
    r.rangeEnd = 22222;
    r.daysBefore = -5;
    r.daysAfter = 9;
    r.rangeType = 5;
    r.numberBlock1 = {1, 2, 3, 4};
    // A slot is a 16-bit code followed by 16 data bytes, 18 in total. Sixteen of them from 613 end
    // at 613 + 288 = 901, exactly where text D starts, so a change to the slot size would move the
    // fields behind it.
    for (size_t i = 0; i < 16; ++i) {
        r.slots[i].code = static_cast<int16_t>(100 + i);
        r.slots[i].data.fill(static_cast<uint8_t>(i));
    }
    r.option15 = 15;
    r.option16 = 0x11223344;
    r.option17 = 17;
    // The eight bytes of each mask differ, so the checks below can tell the order of its halves:
    // the low 32 bits are at 940 and the high 32 bits at 944. Swapped halves would put the change
    // bits in the wrong word.
    r.changeMask1 = 0x0102030405060708ull;
    r.changeMask2 = 0x1112131415161718ull;
    r.option18 = 18;
    r.numberBlock2 = {5, 6, 7, 8};
    r.numberBlock3 = {9, 10, 11, 12};
    r.byteBlock1.fill(0x31);
    r.byteBlock2.fill(0x32);
    // The fifteen flags fill 1054 to 1068. The byte at 1069 belongs to none of them; it is written
    // as zero and still counts towards the record length of 1070.
    for (size_t i = 0; i < 15; ++i) r.flags[i] = static_cast<uint8_t>(i + 1);

    const std::vector<uint8_t> b = BuildProfileRecord(r);
    ASSERT_EQ(1070u, b.size());
    EXPECT_EQ("A", Text(b, 0));
    EXPECT_EQ("B", Text(b, 31));
    EXPECT_EQ("C", Text(b, 291));
    const size_t optionOffsets[] = {551, 553, 555, 557, 559, 561, 563, 565, 567, 569, 571, 573, 575, 577, 579, 581};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(1000 + static_cast<int>(i), I16(b, optionOffsets[i])) << i;
    EXPECT_EQ(11111u, U32(b, 583));
    EXPECT_EQ(22222u, U32(b, 587));
    EXPECT_EQ(-5, I16(b, 591));
    EXPECT_EQ(9, I16(b, 593));
    EXPECT_EQ(5, I16(b, 595));
    EXPECT_EQ(1u, U32(b, 597));
    EXPECT_EQ(4u, U32(b, 609));
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(100 + static_cast<int>(i), I16(b, 613 + 18 * i));
        EXPECT_EQ(i, b[613 + 18 * i + 2]);
        EXPECT_EQ(i, b[613 + 18 * i + 17]);
    }
    EXPECT_EQ("D", Text(b, 901));
    EXPECT_EQ(15, I16(b, 932));
    EXPECT_EQ(0x11223344u, U32(b, 934));
    EXPECT_EQ(17, I16(b, 938));
    EXPECT_EQ(0x05060708u, U32(b, 940));
    EXPECT_EQ(0x01020304u, U32(b, 944));
    EXPECT_EQ(0x15161718u, U32(b, 948));
    EXPECT_EQ(18, I16(b, 956));
    EXPECT_EQ(5u, U32(b, 958));
    EXPECT_EQ(9u, U32(b, 974));
    EXPECT_EQ(12u, U32(b, 986));
    EXPECT_EQ(0x31, b[990]);
    EXPECT_EQ(0x31, b[1021]);
    EXPECT_EQ(0x32, b[1022]);
    EXPECT_EQ(0x32, b[1053]);
    EXPECT_EQ(1, b[1054]);
    EXPECT_EQ(15, b[1068]);
    EXPECT_EQ(0, b[1069]);

    ProfileRecordFields back;
    ASSERT_TRUE(ParseProfileRecord(ByteView(b), back));
    // Comparing the rebuilt bytes instead of single members also covers fields that have no check
    // of their own above, such as the high half of the second mask: a value lost in parsing would
    // leave a difference in the bytes.
    EXPECT_EQ(b, BuildProfileRecord(back));
    EXPECT_FALSE(ParseProfileRecord(ByteView(b.data(), 1069), back));
}

TEST(ProfileRecords, ANewRecordHoldsTheDefaults)
{
    // 45364 stands for 15 March 2024, as the table of day numbers below shows. The date is passed
    // in, so the result does not depend on the day the test runs.
    const std::vector<uint8_t> b = BuildProfileRecord(DefaultProfileFields(45364));
    // The expected record starts as zeros and gets just the defaults that differ from zero. Since
    // whole records are compared, a new nonzero default anywhere, even in the unused last byte,
    // fails here until it is listed.
    std::vector<uint8_t> expected(1070, 0);
    auto put16 = [&expected](size_t offset, int16_t v) { StoreU16(expected.data() + offset, static_cast<uint16_t>(v)); };
    put16(555, -1);
    put16(557, 2);
    put16(567, 4);
    put16(575, 1);
    put16(577, 1);
    // A new record has range type 6, which runs from today to day 182986, 31 December 2400. Both
    // ends are stored already computed, next to the type.
    StoreU32(expected.data() + 583, 45364);
    StoreU32(expected.data() + 587, 182986);
    put16(595, 6);
    for (size_t i = 0; i < 16; ++i) put16(613 + 18 * i, -1);
    put16(932, 1);
    StoreU32(expected.data() + 934, 4096);
    put16(938, 1);
    // The two 32-byte blocks at 990 and 1022 start as 0xFF and not as zero. Code that clears a
    // record with zeros would therefore not produce a valid default.
    for (size_t i = 990; i < 1054; ++i) expected[i] = 0xFF;
    EXPECT_EQ(expected, b);
}

TEST(ProfileDates, DayNumbersCountFromTheFirstOfJanuary1900)
{
    struct Case {
        int month, day, year;
        long result;
        uint32_t dayNumber;
    };
    // Day 0 is 1 January 1900, so 1 March 1900 is 31 + 28 = 59. The accepted years run from 1900
    // to 3099; a date outside them, or one that does not exist, gives 6008.
    const Case cases[] = {
        {1, 1, 1900, 0, 0},          {1, 2, 1900, 0, 1},        {3, 1, 1900, 0, 59}, // 1900 is no leap year
        {1, 1, 1901, 0, 365},        {1, 1, 1980, 0, 29219},    {2, 29, 2000, 0, 36583},
        {3, 15, 2024, 0, 45364},     {12, 31, 2400, 0, 182986}, {12, 31, 3099, 0, 438290},
        {12, 31, 1899, 6008, 7},     {1, 1, 3100, 6008, 7},     {2, 29, 1900, 6008, 7},
        {13, 1, 2000, 6008, 7},      {0, 1, 2000, 6008, 7},     {4, 31, 2000, 6008, 7},
    };
    for (const Case& c : cases) {
        // The value 7 is there to be overwritten. Where the date is refused the table expects 7
        // again: a failed conversion leaves the caller's variable alone, so the result must be
        // checked before the number is used.
        uint32_t day = 7;
        EXPECT_EQ(c.result, DayNumberFromDate(c.month, c.day, c.year, &day)) << c.year << "-" << c.month;
        EXPECT_EQ(c.dayNumber, day) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(ProfileDates, RangeTypesGiveTheirRanges)
{
    const uint32_t today = 45000;
    struct Case {
        int16_t type;
        uint32_t start, end;
    };
    // Ranges include both ends, so one week is today + 6 and two weeks are today + 13. Type 1
    // leaves start and end as passed in. Types 0 and 7 and the unknown -1 share the fixed range
    // from 1 January 1980 to 31 December 2400.
    const Case cases[] = {
        {0, 29219, 182986}, {1, 111, 222},           {2, today, today + 6},       {3, today, today + 13},
        {4, today, today + 29}, {5, today - 10, today + 20}, {6, today, 182986}, {7, 29219, 182986},
        {-1, 29219, 182986},
    };
    for (const Case& c : cases) {
        uint32_t start = 111, end = 222;
        ComputeDateRange(c.type, 10, 20, today, start, end);
        EXPECT_EQ(c.start, start) << c.type;
        EXPECT_EQ(c.end, end) << c.type;
    }
    // Days before beyond the epoch stop at day 0.
    uint32_t start = 0, end = 0;
    // Both ends are limited: 100 - 32767 and 100 - 32768 are below zero and become 0. Without the
    // limit the unsigned day numbers would wrap to dates far in the future.
    ComputeDateRange(5, 32767, -32768, 100, start, end);
    EXPECT_EQ(0u, start);
    EXPECT_EQ(0u, end);
}

TEST(ProfileConversionTables, OldBitValuesMapToIndexes)
{
    // A value with exactly one bit set, from 1 to 512, gives the position of that bit. Zero,
    // combined bits such as 3 or 6, and bits beyond the tenth give -1, including -32768, the top
    // bit of a 16-bit field.
    const int dataTypes[][2] = {{1, 0},   {2, 1},   {4, 2},   {8, 3},   {16, 4}, {32, 5}, {64, 6},
                                {128, 7}, {256, 8}, {512, 9}, {0, -1},  {3, -1}, {6, -1}, {1024, -1},
                                {-1, -1}, {-32768, -1}};
    for (const auto& c : dataTypes) EXPECT_EQ(c[1], CCVXProfile::BitToIndex(c[0])) << c[0];

    // These indexes are not plain bit positions: 7, 8 and 15 are skipped. Hence 64 gives 6 but 128
    // gives 9, and 4096 gives 14 but 8192 gives 16. The two conversions must not be used for each
    // other.
    const int options[][2] = {{1, 0},     {2, 1},      {4, 2},      {8, 3},     {16, 4},   {32, 5},
                              {64, 6},    {128, 9},    {256, 10},   {512, 11},  {1024, 12}, {2048, 13},
                              {4096, 14}, {8192, 16},  {16384, 17}, {0, -1},    {3, -1},   {-1, -1},
                              {-32768, -1}, {32767, -1}};
    for (const auto& c : options) EXPECT_EQ(c[1], CCVXProfile::BitToOptionIndex(c[0])) << c[0];
}

TEST(ProfileChangeMask, EachFieldSetsItsBit)
{
    const ProfileRecordFields base = DefaultProfileFields(45000);
    struct Case {
        const char* field;
        std::function<void(ProfileRecordFields&)> change;
        uint64_t bits;
    };
    // Each change has to differ from the default, which is why options 11, 12, 15 and 17 are set
    // to 0: they start as 1. Some fields share a bit: days before, days after and range type give
    // 0x40000, and any slot 0x80000. The row with three changes gives 0x8 | 0x100 | 0x80000 =
    // 0x80108.
    const Case cases[] = {
        {"text C", [](ProfileRecordFields& r) { r.textC = "c"; }, 0x1},
        {"option 6", [](ProfileRecordFields& r) { r.option6 = 1; }, 0x2},
        {"partner", [](ProfileRecordFields& r) { r.partnerSystemId = 9; }, 0x4},
        {"text A", [](ProfileRecordFields& r) { r.textA = "a"; }, 0x8},
        {"text B", [](ProfileRecordFields& r) { r.textB = "b"; }, 0x10},
        {"option 5", [](ProfileRecordFields& r) { r.option5 = 1; }, 0x20},
        {"option 10", [](ProfileRecordFields& r) { r.option10 = 1; }, 0x40},
        {"option 7", [](ProfileRecordFields& r) { r.option7 = 1; }, 0x80},
        {"option 2", [](ProfileRecordFields& r) { r.option2 = 1; }, 0x100},
        {"option 8", [](ProfileRecordFields& r) { r.option8 = 1; }, 0x200},
        {"option 9", [](ProfileRecordFields& r) { r.option9 = 1; }, 0x400},
        {"option 11", [](ProfileRecordFields& r) { r.option11 = 0; }, 0x800},
        {"option 12", [](ProfileRecordFields& r) { r.option12 = 0; }, 0x1000},
        {"option 13", [](ProfileRecordFields& r) { r.option13 = 1; }, 0x2000},
        {"option 14", [](ProfileRecordFields& r) { r.option14 = 1; }, 0x4000},
        {"option 17", [](ProfileRecordFields& r) { r.option17 = 0; }, 0x8000},
        {"option 15", [](ProfileRecordFields& r) { r.option15 = 0; }, 0x10000},
        {"option 16", [](ProfileRecordFields& r) { r.option16 = 1; }, 0x20000},
        {"days before", [](ProfileRecordFields& r) { r.daysBefore = 1; }, 0x40000},
        {"days after", [](ProfileRecordFields& r) { r.daysAfter = 1; }, 0x40000},
        {"range type", [](ProfileRecordFields& r) { r.rangeType = 2; }, 0x40000},
        {"slot code", [](ProfileRecordFields& r) { r.slots[15].code = 3; }, 0x80000},
        {"slot data", [](ProfileRecordFields& r) { r.slots[0].data[15] = 1; }, 0x80000},
        {"several", [](ProfileRecordFields& r) { r.textA = "x"; r.option2 = 5; r.slots[2].code = 1; }, 0x80108},
        // Fields outside the mask.
        {"option 1", [](ProfileRecordFields& r) { r.option1 = 1; }, 0},
        {"data type", [](ProfileRecordFields& r) { r.dataType = 3; }, 0},
        {"range start", [](ProfileRecordFields& r) { r.rangeStart = 1; }, 0},
        {"text D", [](ProfileRecordFields& r) { r.textD = "d"; }, 0},
        {"flags", [](ProfileRecordFields& r) { r.flags[3] = 1; }, 0},
        {"masks", [](ProfileRecordFields& r) { r.changeMask1 = 7; }, 0},
    };
    const std::vector<uint8_t> old = BuildProfileRecord(base);
    for (const Case& c : cases) {
        ProfileRecordFields changed = base;
        c.change(changed);
        const std::vector<uint8_t> next = BuildProfileRecord(changed);
        EXPECT_EQ(c.bits, CCVXProfile::ComputeChangeMask(ByteView(next), ByteView(old))) << c.field;
        // The mask tells that fields differ, not which side is newer, so swapping the records must
        // give the same bits.
        EXPECT_EQ(c.bits, CCVXProfile::ComputeChangeMask(ByteView(old), ByteView(next))) << c.field;
    }
}

TEST(ProfileChangeMask, TextsCompareUpToTheirTerminatorAndMissingBytesAreZero)
{
    std::vector<uint8_t> old = BuildProfileRecord(DefaultProfileFields(45000));
    std::vector<uint8_t> next = old;
    // Byte 5 lies inside text A's field of 31 bytes. A plain comparison of the field would report
    // 0x8 for leftovers that no reader of the text can see.
    next[5] = 'z'; // after the (empty) text A's terminator
    EXPECT_EQ(0u, CCVXProfile::ComputeChangeMask(ByteView(next), ByteView(old)));

    // Against nothing stored: the fields whose defaults are not zero.
    const uint64_t nonZeroDefaults = 0x100 | 0x80 | 0x800 | 0x1000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000;
    // An empty view reads as a record of zeros, so fields whose default is zero add no bit.
    // optionCode and the range ends have nonzero defaults too, but they have no bit in the mask.
    EXPECT_EQ(nonZeroDefaults, CCVXProfile::ComputeChangeMask(ByteView(old), ByteView()));
    // A short stored record: what it lacks counts as zero (option 17 at 938 and beyond).
    EXPECT_EQ(0x8000u | 0x20000u, CCVXProfile::ComputeChangeMask(ByteView(old), ByteView(old.data(), 933)));
}
