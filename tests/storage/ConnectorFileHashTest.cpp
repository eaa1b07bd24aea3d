// The connector file hash and the folder identifier hash, and the decimal
// reading of settings texts.
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/DecimalText.h"

#include <gtest/gtest.h>

TEST(ConnectorFileHashTest, SignedAndUnsignedBytes)
{
    EXPECT_EQ("A9E2D0AD", cu::ConnectorFileHashText("{00000000-0000-0000-C000-000000000046}"));
    EXPECT_EQ(0u, cu::ConnectorFileHash(""));
    EXPECT_EQ("0", cu::ConnectorFileHashText(""));
    EXPECT_EQ("61", cu::ConnectorFileHashText("a"));
    // U+00E9 in UTF-8 is C3 A9: as signed bytes -61 * 31 - 87, as unsigned 195 * 31 + 169.
    EXPECT_EQ(0xFFFFF846u, cu::ConnectorFileHash("\xC3\xA9"));
    EXPECT_EQ(6214u, cu::FolderIdentifierHash("\xC3\xA9"));
    EXPECT_EQ(0x61u, cu::FolderIdentifierHash("a"));
    // 0 and 1 are moved to 2 and 3.
    EXPECT_EQ(2u, cu::FolderIdentifierHash(""));
    EXPECT_EQ(3u, cu::FolderIdentifierHash(std::string(1, '\x01')));
    EXPECT_EQ(3u, cu::FolderIdentifierHash(std::string("\0\x01", 2)));
}

TEST(DecimalTextTest, LeadingDigitsSignAndSaturation)
{
    struct Case {
        const char* text;
        int32_t asInt;
        uint32_t asUnsigned;
    };
    const Case cases[] = {
        {"12abc", 12, 12},     {"", 0, 0},        {"abc", 0, 0},
        {"-5", -5, 0},         {" +7", 7, 7},     {"- 5", 0, 0},
        {"99999999999999999999", 2147483647, 4294967295u},
        {"-99999999999", -2147483647 - 1, 0}, {"4294967295", 2147483647, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.asInt, cu::LeadingDecimalInt32(c.text));
        EXPECT_EQ(c.asUnsigned, cu::LeadingDecimalUInt32(c.text));
    }
    // Only the given length is read.
    EXPECT_EQ(12, cu::LeadingDecimalInt32("1234", 2));
}
