// The device information file of a SyncML device: the body conversion field by
// field, the file written beside the copy, and damaged old files.
#include "configurationupgrade/handlers/SyncMLDeviceInfoFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace cutest;

namespace {

const std::string kSep = "\x1F";

// Fields joined by the unit separator, as the old connector wrote them.
std::string Join(const std::vector<std::string>& fields)
{
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        body += (i == 0 ? "" : kSep) + fields[i];
    }
    return body;
}

// An old body: a name, the numbers A1..A9, the count and the properties.
std::string OldBody(const std::string& name, const std::vector<std::pair<std::string, std::string>>& properties)
{
    std::vector<std::string> fields = {name, "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    size_t characters = 0;
    for (const auto& p : properties) {
        characters += p.first.size() + p.second.size();
    }
    char count[16];
    std::snprintf(count, sizeof count, "%zx", characters);
    fields.push_back(count);
    for (const auto& p : properties) {
        char length[16];
        std::snprintf(length, sizeof length, "%zx", p.first.size());
        fields.push_back(length);
        fields.push_back(p.first);
        std::snprintf(length, sizeof length, "%zx", p.second.size());
        fields.push_back(length);
        fields.push_back(p.second);
    }
    return Join(fields);
}

// The new body's head: the name, A1..A6, the inserted "-", A7 and A8.
std::string NewHead(const std::string& name) { return name + kSep + Join({"1", "2", "3", "4", "5", "6", "-", "7", "8"}); }

std::vector<uint8_t> FileOf(const std::string& body, uint32_t length)
{
    std::vector<uint8_t> bytes(4 + body.size());
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    std::copy(body.begin(), body.end(), bytes.begin() + 4);
    return bytes;
}

} // namespace

TEST(SyncMLDeviceInfoFileTest, BodiesConvertFieldByField)
{
    struct Case {
        const char* what;
        std::string oldBody;
        std::string newBody;
    };
    const Case cases[] = {
        {"a TCP device speaks HTTP over TCP",
         OldBody("Phone", {{"_TransportID", "TCP"}, {"Model", "X1"}}),
         NewHead("Phone") + kSep + "2b" + kSep + Join({"5", "Model", "2", "X1", "11", "_OtherTransportID", "3", "TCP",
                                                          "c", "_TransportID", "4", "HTTP"})},
        {"any other transport is OBEX over it",
         OldBody("Phone", {{"_TransportID", "IrDA"}}),
         NewHead("Phone") + kSep + "25" + kSep +
             Join({"11", "_OtherTransportID", "4", "IrDA", "c", "_TransportID", "4", "OBEX"})},
        {"without a transport the set stays, PrivateData is doubled",
         OldBody("Phone", {{"PrivateData", "abc"}, {"Alpha", ""}}),
         // An empty value is written as an empty field after its zero length.
         NewHead("Phone") + kSep + "22" + kSep +
             Join({"5", "Alpha", "", "", "b", "PrivateData", "3", "abc", "c", "_PrivateData", "3", "abc"})},
        {"a later duplicate keeps the first value",
         OldBody("P", {{"K", "first"}, {"K", "second"}}), NewHead("P") + kSep + "6" + kSep + Join({"1", "K", "5", "first"})},
        {"no properties", OldBody("P", {}), NewHead("P") + kSep},
        // An empty first field is a lone separator, so that the body begins with one.
        {"an empty first field", OldBody("", {}), kSep + kSep + Join({"1", "2", "3", "4", "5", "6", "-", "7", "8"}) + kSep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.newBody, cu::ConvertDeviceInfoBody(c.oldBody));
    }
}

TEST(SyncMLDeviceInfoFileTest, NumbersAreReadInEitherCaseAndWrittenInLowerCase)
{
    // 0 reads from an empty field and is written as one; FF is 255 written
    // "ff"; "-" is -1.
    const std::string old = Join({"N", "", "FF", "-", "0", "a", "B", "c", "d", "e", "0"});
    EXPECT_EQ(Join({"N", "", "ff", "-", "", "a", "b", "-", "c", "d", ""}), cu::ConvertDeviceInfoBody(old));
}

TEST(SyncMLDeviceInfoFileTest, APropertyCutShortIsNotWritten)
{
    // The body ends after a key length, or a number holds no digit: the new
    // body holds the properties before it and nothing made up.
    const std::string head = Join({"P", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ff", "1", "A", "1", "B"});
    const std::string expected = NewHead("P") + kSep + "2" + kSep + Join({"1", "A", "1", "B"});
    for (const std::string& tail : {std::string("\x1F" "5"), std::string("\x1F" "zz\x1F" "3")}) {
        EXPECT_EQ(expected, cu::ConvertDeviceInfoBody(head + tail));
    }
}

TEST(SyncMLDeviceInfoFileTest, TheNewFileIsWrittenBesideTheCopyOnce)
{
    TempDirectory dir;
    const std::wstring oldPath = dir / L"SyncDevInf.ipr";
    const std::wstring newPath = dir / L"SyncDevInf";
    const std::string body = OldBody("Phone", {{"_TransportID", "TCP"}});
    ASSERT_TRUE(WriteFileBytes(oldPath, FileOf(body + std::string("\0garbage", 8), static_cast<uint32_t>(body.size() + 8))));
    const std::vector<uint8_t> oldBytes = ReadFileBytes(oldPath);

    EXPECT_EQ(S_OK, cu::ConvertDeviceInfoFile(oldPath.c_str()));
    const std::string newBody = cu::ConvertDeviceInfoBody(body);
    std::vector<uint8_t> expected = FileOf(newBody, static_cast<uint32_t>(newBody.size() + 4));
    expected.insert(expected.end(), 4, 0);
    EXPECT_EQ(expected, ReadFileBytes(newPath));
    EXPECT_EQ(oldBytes, ReadFileBytes(oldPath));

    // A second conversion finds the new file and leaves it alone.
    ASSERT_TRUE(WriteFileText(newPath, "converted before"));
    EXPECT_EQ(S_OK, cu::ConvertDeviceInfoFile(oldPath.c_str()));
    EXPECT_EQ(std::vector<uint8_t>({'c', 'o', 'n', 'v', 'e', 'r', 't', 'e', 'd', ' ', 'b', 'e', 'f', 'o', 'r', 'e'}),
              ReadFileBytes(newPath));

    // Without an old file nothing is written.
    EXPECT_EQ(S_OK, cu::ConvertDeviceInfoFile((dir / L"Missing.ipr").c_str()));
    EXPECT_FALSE(FileExists(dir / L"Missing"));
}

TEST(SyncMLDeviceInfoFileTest, DamagedFilesEndAtTheEndOfTheBody)
{
    // Property counts and lengths that claim more than the body holds, zero
    // lengths while data remains, a length field beyond the file, fields
    // without a terminator; and every truncation and byte overwrite of a
    // valid file. Each conversion returns and writes a consistent file.
    const std::string valid = OldBody("Phone", {{"_TransportID", "IrDA"}, {"PrivateData", "xyz"}});
    std::vector<std::vector<uint8_t>> inputs = {
        FileOf(Join({"P", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ffffffff", "0", "0", "0", "0", "junk"}), 60),
        FileOf(Join({"P", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "0", "", "0", "", "0"}), 40),
        FileOf(Join({"P", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ff", "zz", "yy"}), 40),
        FileOf(valid, 0xFFFFFFFFu),
        FileOf("no separators at all", 20),
        {1, 0},
    };
    const std::vector<uint8_t> file = FileOf(valid, static_cast<uint32_t>(valid.size()));
    for (size_t length = 0; length < file.size(); ++length) {
        inputs.emplace_back(file.begin(), file.begin() + length);
    }
    for (size_t at = 0; at < file.size(); ++at) {
        for (uint8_t value : {0x00, 0x1F, 0x2D, 0x46, 0xFF}) {
            std::vector<uint8_t> changed = file;
            changed[at] = value;
            inputs.push_back(changed);
        }
    }
    TempDirectory dir;
    const std::wstring oldPath = dir / L"SyncDevInf.ipr";
    const std::wstring newPath = dir / L"SyncDevInf";
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WriteFileBytes(oldPath, inputs[i]));
        RemoveTree(newPath);
        EXPECT_EQ(S_OK, cu::ConvertDeviceInfoFile(oldPath.c_str()));
        const std::vector<uint8_t> written = ReadFileBytes(newPath);
        if (inputs[i].size() < 4) {
            EXPECT_TRUE(written.empty());
            continue;
        }
        ASSERT_GE(written.size(), 8u);
        const uint32_t length = written[0] | (written[1] << 8) | (written[2] << 16) | (static_cast<uint32_t>(written[3]) << 24);
        EXPECT_EQ(written.size(), length + 4u);
        EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(written.end() - 4, written.end()));
    }
}
