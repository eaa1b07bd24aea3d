// The runtime settings store: its compound file layout, loading of missing,
// foreign and short files, and the loaded/unloaded cycle.
#include "configurationupgrade/storage/CConfigRuntimeSettingsManager.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

namespace {

// A store of the test's own, so that no state leaks between tests.
class Settings : public cu::CConfigRuntimeSettingsManager {
public:
    // The base class hands out one shared Instance(). A public constructor lets a test make stores
    // of its own, and a second one to read back from disk what the first one saved.
    Settings() = default;
};

// Turns 32-bit words into stream contents, four bytes a word, so {2, 10, 100} gives 12 bytes. The
// cut positions used with substr() in the tests below count on that size.
std::string U32s(std::initializer_list<uint32_t> values)
{
    cu::ByteBuffer bytes;
    for (uint32_t v : values) bytes.AppendU32(v);
    return std::string(bytes.bytes().begin(), bytes.bytes().end());
}

// Each wchar_t becomes one 16-bit unit and no terminator is added, so L"Hello" gives 10 bytes, the
// byte length the header stores for that text. A NUL inside the string is kept.
std::string Utf16(const std::wstring& text)
{
    cu::ByteBuffer bytes;
    for (wchar_t c : text) bytes.AppendU16(static_cast<uint16_t>(c));
    return std::string(bytes.bytes().begin(), bytes.bytes().end());
}

// The streams of a settings file, by name, read without the platform.
std::map<std::wstring, std::string> StreamsOf(const std::wstring& path)
{
    std::map<std::wstring, std::string> streams;
    cutest::CompoundFileEntry root;
    std::string error;
    // A file that cannot be parsed is recorded as a failure here but does not end the test.
    // Callers therefore assert the number of streams before they use at(), which throws for a
    // missing name.
    EXPECT_TRUE(cutest::ReadCompoundFileAt(path, root, error)) << error;
    for (const auto& child : root.children) {
        streams[child.name] = std::string(child.data.begin(), child.data.end());
    }
    return streams;
}

class RuntimeSettingsTest : public ::testing::Test {
protected:
    // The same path that Load() builds from its two arguments, the directory and L"Settings.cfg";
    // the two must stay in step.
    std::wstring File() const { return dir_ / L"Settings.cfg"; }
    cutest::TempDirectory dir_;
};

} // namespace

TEST_F(RuntimeSettingsTest, MissingFileLoadsEmptyAndSaveWritesAnEmptyHeader)
{
    Settings settings;
    EXPECT_EQ(S_OK, settings.Load(dir_.path().c_str(), L"Settings.cfg"));
    EXPECT_TRUE(settings.IsLoaded());
    EXPECT_EQ(File(), settings.FilePath());
    EXPECT_EQ(S_OK, settings.Save(1));
    EXPECT_FALSE(settings.IsLoaded());
    const auto streams = StreamsOf(File());
    ASSERT_EQ(1u, streams.size());
    // Four words remain when nothing is stored: the format tag, then zero sections, zero globals
    // and zero strings.
    EXPECT_EQ(U32s({0x00070001u, 0, 0, 0}), streams.at(L"HeaderStream"));

    // A missing directory counts as a missing file: the load succeeds with an empty store.
    Settings missingDirectory;
    EXPECT_EQ(S_OK, missingDirectory.Load((dir_ / L"none").c_str(), L"Settings.cfg"));
    EXPECT_TRUE(missingDirectory.IsLoaded());
}

TEST_F(RuntimeSettingsTest, SavedLayoutAndRoundTrip)
{
    // Keys are set out of order here (20 before 10, section 3 before 0) so that the layout check
    // also proves that saving sorts them.
    Settings settings;
    ASSERT_EQ(S_OK, settings.Load(dir_.path().c_str(), L"Settings.cfg"));
    // The in-memory setters and getters refuse only a null pointer (tested in
    // LoadedCycle); the values are what the tests check.
    cu::IgnoreResult(settings.SetSectionValue(3, 20, 200));
    cu::IgnoreResult(settings.SetSectionValue(3, 10, 100));
    cu::IgnoreResult(settings.SetSectionValue(0, 1, 7));
    // Starts at 1 so that the 0 read below must have been written by GetSectionValue().
    uint32_t value = 1;
    // Asking for a section not seen before creates it, empty.
    EXPECT_EQ(S_OK, settings.GetSectionValue(9, 1, &value));
    EXPECT_EQ(0u, value);
    cu::IgnoreResult(settings.SetGlobalValue(5, 50));
    cu::IgnoreResult(settings.SetGlobalValue(2, 20));
    cu::IgnoreResult(settings.SetString(8, L"Hello"));
    // An empty string stays stored with length 0, while setting nullptr, as done for string 6
    // below, removes the entry. That is why the header lists two strings, 4 and 8.
    cu::IgnoreResult(settings.SetString(4, L""));
    cu::IgnoreResult(settings.SetString(6, L"gone"));
    cu::IgnoreResult(settings.SetString(6, nullptr));
    ASSERT_EQ(S_OK, settings.Save(1));

    const auto streams = StreamsOf(File());
    ASSERT_EQ(4u, streams.size());
    // Read the words as: tag; 3 sections, numbers 0, 3 and 9; 2 globals, 2=20 and 5=50; 2 strings,
    // number 4 of 0 bytes and number 8 of 10 bytes, whose text follows its length directly.
    EXPECT_EQ(U32s({0x00070001u, 3, 0, 3, 9, 2, 2, 20, 5, 50, 2, 4, 0, 8, 10}) + Utf16(L"Hello"),
              streams.at(L"HeaderStream"));
    EXPECT_EQ(U32s({1, 1, 7}), streams.at(L"Section_0"));
    // A section stream is a pair count followed by key and value pairs: 2 pairs, 10=100 and
    // 20=200. Section 9, created only by reading it, still gets a stream holding the count 0.
    EXPECT_EQ(U32s({2, 10, 100, 20, 200}), streams.at(L"Section_3"));
    EXPECT_EQ(U32s({0}), streams.at(L"Section_9"));

    Settings reread;
    ASSERT_EQ(S_OK, reread.Load(dir_.path().c_str(), L"Settings.cfg"));
    EXPECT_EQ(S_OK, reread.GetSectionValue(3, 20, &value));
    EXPECT_EQ(200u, value);
    EXPECT_EQ(S_OK, reread.GetGlobalValue(5, &value));
    EXPECT_EQ(50u, value);
    // A global that was not stored reads as 0 with S_OK, so the result code does not tell an
    // absent value from a stored zero.
    EXPECT_EQ(S_OK, reread.GetGlobalValue(99, &value));
    EXPECT_EQ(0u, value);
    const wchar_t* text = nullptr;
    EXPECT_EQ(S_OK, reread.GetString(8, &text));
    EXPECT_STREQ(L"Hello", text);
    // The pointer still holds "Hello" from the call before, so the null shows that GetString()
    // clears it for an absent string and still returns S_OK.
    EXPECT_EQ(S_OK, reread.GetString(6, &text));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(S_OK, reread.GetString(4, &text));
    EXPECT_STREQ(L"", text);
}

TEST_F(RuntimeSettingsTest, ForeignTagAndShortStreamsKeepWhatWasRead)
{
    struct Case {
        const char* name;
        std::string header;
        uint32_t expectedGlobal;      // value of global 2
        const wchar_t* expectedText;  // string 8, null when absent
    };
    // Eight words and six text bytes, 38 in all: tag, no sections, one global 2=20, one string 8
    // of 6 bytes. Byte 16 starts the value 20, so a cut at 18 loses the global and a cut at 20
    // keeps it. Dropping the last 3 bytes leaves 'a', 0, 'b', which reads as L"ab".
    const std::string full = U32s({0x00070001u, 0, 1, 2, 20, 1, 8, 6}) + Utf16(L"abc");
    // A count or length is only an upper limit, since reading ends where the stream ends. With
    // 0xFFFFFFFF globals the pair 2=20 is kept and the lone key 3 after it is dropped. A foreign
    // tag discards the whole content, even if the rest has the known layout.
    const std::vector<Case> cases = {
        {"complete", full, 20, L"abc"},
        {"other format tag", U32s({0x00070002u, 0, 1, 2, 20, 0}), 0, nullptr},
        {"empty header", "", 0, nullptr},
        {"tag cut", full.substr(0, 3), 0, nullptr},
        {"cut inside a global", full.substr(0, 18), 0, nullptr},
        {"cut before the strings", full.substr(0, 20), 20, nullptr},
        // The bytes read fill a zeroed buffer: an odd last byte is a character of its own.
        {"text cut short", full.substr(0, full.size() - 3), 20, L"ab"},
        {"odd text length", U32s({0x00070001u, 0, 0, 1, 8, 3}) + std::string("a\0b", 3), 0, L"ab"},
        {"text with a NUL character", U32s({0x00070001u, 0, 0, 1, 8, 6}) + Utf16(std::wstring(L"a\0b", 3)), 0, L"a"},
        {"huge section count", U32s({0x00070001u, 0xFFFFFFFFu}), 0, nullptr},
        {"huge global count", U32s({0x00070001u, 0, 0xFFFFFFFFu, 2, 20, 3}), 20, nullptr},
        {"huge text length", U32s({0x00070001u, 0, 0, 1, 8, 0xFFFFFFF0u}) + Utf16(L"xy"), 0, L"xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cutest::WriteCompoundFileStreams(File(), {{L"HeaderStream", c.header}}));
        const std::vector<uint8_t> before = cutest::ReadFileBytes(File());
        Settings settings;
        // Damage is not an error to the caller: every case loads with S_OK and leaves the store in
        // the loaded state.
        EXPECT_EQ(S_OK, settings.Load(dir_.path().c_str(), L"Settings.cfg"));
        EXPECT_TRUE(settings.IsLoaded());
        uint32_t value = 0;
        cu::IgnoreResult(settings.GetGlobalValue(2, &value));
        EXPECT_EQ(c.expectedGlobal, value);
        const wchar_t* text = nullptr;
        cu::IgnoreResult(settings.GetString(8, &text));
        if (c.expectedText == nullptr) {
            EXPECT_EQ(nullptr, text);
        } else {
            EXPECT_STREQ(c.expectedText, text);
        }
        // Loading must not repair or rewrite the file, whatever it holds.
        EXPECT_EQ(before, cutest::ReadFileBytes(File()));
    }
}

TEST_F(RuntimeSettingsTest, SectionStreamsShortOrMissing)
{
    // Section 1's stream ends inside its second pair.
    ASSERT_TRUE(cutest::WriteCompoundFileStreams(
        File(), {{L"HeaderStream", U32s({0x00070001u, 1, 1, 0, 0})},
                 {L"Section_1", U32s({2, 4, 40, 5}).substr(0, 14)}}));
    // Of the 16 bytes of {2, 4, 40, 5} the stream keeps 14: the count 2, the whole pair 4=40 and
    // half of key 5. Values set before the load show that the file is merged into memory rather
    // than replacing it.
    Settings settings;
    cu::IgnoreResult(settings.SetSectionValue(1, 4, 1));
    cu::IgnoreResult(settings.SetSectionValue(1, 6, 60));
    ASSERT_EQ(S_OK, settings.Load(dir_.path().c_str(), L"Settings.cfg"));
    uint32_t value = 0;
    cu::IgnoreResult(settings.GetSectionValue(1, 4, &value));
    EXPECT_EQ(40u, value);  // replaced by the file
    cu::IgnoreResult(settings.GetSectionValue(1, 6, &value));
    EXPECT_EQ(60u, value);  // kept from memory
    cu::IgnoreResult(settings.GetSectionValue(1, 5, &value));
    EXPECT_EQ(0u, value);

    // A listed section without its stream fails the load.
    ASSERT_TRUE(cutest::WriteCompoundFileStreams(File(), {{L"HeaderStream", U32s({0x00070001u, 1, 2, 0, 0})}}));
    Settings missing;
    EXPECT_EQ(STG_E_FILENOTFOUND, missing.Load(dir_.path().c_str(), L"Settings.cfg"));
    EXPECT_FALSE(missing.IsLoaded());
}

TEST_F(RuntimeSettingsTest, LoadedCycle)
{
    Settings settings;
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, settings.Load(nullptr, L"Settings.cfg"));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, settings.Load(dir_.path().c_str(), nullptr));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, settings.GetSectionValue(0, 0, nullptr));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, settings.GetString(0, nullptr));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, settings.GetGlobalValue(0, nullptr));
    // Not loaded: Save does nothing.
    EXPECT_EQ(S_OK, settings.Save(1));
    EXPECT_FALSE(cutest::FileExists(File()));

    // Set before the first load, this value survives it because there is no file yet, and Save(1)
    // then puts 11 on disk for the rest of the test.
    cu::IgnoreResult(settings.SetGlobalValue(1, 11));
    ASSERT_EQ(S_OK, settings.Load(dir_.path().c_str(), L"Settings.cfg"));
    ASSERT_EQ(S_OK, settings.Save(1));
    // A second load while loaded does nothing; Save(0) writes nothing and ends it.
    Settings other;
    ASSERT_EQ(S_OK, other.Load(dir_.path().c_str(), L"Settings.cfg"));
    // Differs from the 11 on disk, so the value read after the second load tells whether the file
    // was read again.
    cu::IgnoreResult(other.SetGlobalValue(1, 22));
    ASSERT_EQ(S_OK, other.Load(dir_.path().c_str(), L"Settings.cfg"));
    uint32_t value = 0;
    cu::IgnoreResult(other.GetGlobalValue(1, &value));
    EXPECT_EQ(22u, value);
    const std::vector<uint8_t> before = cutest::ReadFileBytes(File());
    EXPECT_EQ(S_OK, other.Save(0));
    EXPECT_FALSE(other.IsLoaded());
    EXPECT_EQ(before, cutest::ReadFileBytes(File()));
    // Loading again reads the file again.
    ASSERT_EQ(S_OK, other.Load(dir_.path().c_str(), L"Settings.cfg"));
    // Save(0) dropped the loaded state but not the file, so this load overwrites the 22 in memory
    // with the stored 11.
    cu::IgnoreResult(other.GetGlobalValue(1, &value));
    EXPECT_EQ(11u, value);
}

TEST_F(RuntimeSettingsTest, FileHeldElsewhereFailsWithThePlatformsCode)
{
    ASSERT_TRUE(cutest::WriteCompoundFileStreams(File(), {{L"HeaderStream", U32s({0x00070001u, 0, 0, 0})}}));
    Microsoft::WRL::ComPtr<IStorage> held;
    // The exclusive open has to last until Load() has run; the ComPtr keeps it for the rest of the
    // test.
    ASSERT_EQ(S_OK, ::StgOpenStorage(File().c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                     held.GetAddressOf()));
    Settings settings;
    // Unlike a missing file, a file that exists but cannot be opened fails the load, so it is not
    // mistaken for empty settings.
    EXPECT_EQ(STG_E_SHAREVIOLATION, settings.Load(dir_.path().c_str(), L"Settings.cfg"));
    EXPECT_FALSE(settings.IsLoaded());
}

TEST_F(RuntimeSettingsTest, OneInstancePerProcess)
{
    EXPECT_EQ(&cu::CConfigRuntimeSettingsManager::Instance(), &cu::CConfigRuntimeSettingsManager::Instance());
}
