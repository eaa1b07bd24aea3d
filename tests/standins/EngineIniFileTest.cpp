// The stand-in engine's one-pass INI reader answers what the platform's INI
// services answer for the same file, and what it writes the INI services read.
#include "standins/cvsyncEx/EngineIniFile.h"

#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// The file's text in UTF-16 with its byte-order mark.
std::vector<uint8_t> Utf16(const std::string& text)
{
    // The byte-order mark FF FE has to come first: it tells a reader that UTF-16 text follows, low
    // byte first.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (wchar_t c : Utf8ToWide(text)) {
        // Low byte before high byte, to match the mark: the euro sign U+20AC becomes AC 20.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// No expected value is spelled out here. The INI services are asked at run time, so their
// treatment of quotes, blanks, doubled keys and repeated sections is the measure, whatever it is.
TEST(EngineIniFile, AnswersWhatTheIniServicesAnswer)
{
    const std::string text = "; a comment line\r\n"
                             "orphan=before any section\r\n"
                             "[Configuration]\r\n"
                             "Connectors = A, B ,C\r\n"
                             "  Spaced Key  =  value with blanks  \t\r\n"
                             "Quoted=\"in quotes\"\r\n"
                             "Single='single'\r\n"
                             "Half=\"open only\r\n"
                             "Empty=\r\n"
                             "Twice=first\r\n"
                             "TWICE=second\r\n"
                             "Equals=a=b=c\r\n"
                             "no value line\r\n"
                             ";Commented=yes\r\n"
                             "[connector A]\n"
                             "Name=Caf\xC3\xA9 \xE2\x82\xAC\n"
                             "[Configuration]\r\n"
                             "Later=in a second section of the same name\r\n"
                             "[ Padded ]\r\n"
                             "Key=padded section\r\n";
    // Some names differ from the file in case only ("Connector A" for "[connector A]"), some ask
    // for what is not there, and the last two ask whether the blanks inside "[ Padded ]" belong to
    // the name.
    const std::vector<std::pair<std::string, std::string>> lookups = {
        {"Configuration", "Connectors"},
        {"configuration", "connectors"},
        {"Configuration", "Spaced Key"},
        {"Configuration", "Quoted"},
        {"Configuration", "Single"},
        {"Configuration", "Half"},
        {"Configuration", "Empty"},
        {"Configuration", "Twice"},
        {"Configuration", "Equals"},
        {"Configuration", "no value line"},
        {"Configuration", ";Commented"},
        {"Configuration", "Later"},
        {"Configuration", "orphan"},
        {"Connector A", "Name"},
        {"Connector A", "Missing"},
        {"Missing", "Name"},
        {" Padded ", "Key"},
        {"Padded", "Key"},
    };
    TempDirectory dir;
    for (const bool wide : {false, true}) {
        const std::wstring path = dir / (wide ? L"wide.ini" : L"utf8.ini");
        // Both passes hold the same text, so only the encoding can make them differ.
        ASSERT_TRUE(wide ? WriteFileBytes(path, Utf16(text)) : WriteFileText(path, "\xEF\xBB\xBF" + text));
        EngineIniFile file;
        ASSERT_TRUE(file.Read(path));
        for (const auto& lookup : lookups) {
            // The default is "", so a missing key and an empty value look alike in this
            // comparison.
            const std::string expected =
                ReadIniStringUtf8(lookup.first.c_str(), lookup.second.c_str(), "", WideToUtf8(path).c_str());
            EXPECT_EQ(expected, file.Value(lookup.first, lookup.second))
                << (wide ? "UTF-16: " : "UTF-8: ") << lookup.first << " / " << lookup.second;
        }
    }
}

TEST(EngineIniFile, WhatItComposesTheIniServicesRead)
{
    TempDirectory dir;
    const std::wstring path = dir / L"Entries.ini";
    // A section is a name with its list of keys and values. The values include a negative number,
    // braces and a letter outside ASCII.
    const std::vector<EngineIniFile::Section> sections = {
        {"Entries", {{"Count", "2"}, {"Current", "-1"}}},
        {"Entry 0", {{"Name", "Palm OS"}, {"Id", "{12345678-1234-1234-1234-123456789ABC}"}}},
        {"Entry 1", {{"Name", "Caf\xC3\xA9"}, {"State", "4"}}},
    };
    // One file on disk serves both readers below.
    ASSERT_TRUE(WriteUtf16File(path, EngineIniFile::Compose(sections)));
    EngineIniFile file;
    ASSERT_TRUE(file.Read(path));
    for (const auto& section : sections) {
        for (const auto& key : section.second) {
            // This check does not depend on the engine's own reader: with the next one alone, a
            // mistake shared by Compose and Read would cancel out and pass.
            EXPECT_EQ(key.second, ReadIniStringUtf8(section.first.c_str(), key.first.c_str(), "",
                                                    WideToUtf8(path).c_str()));
            EXPECT_EQ(key.second, file.Value(section.first, key.first));
        }
    }
}

} // namespace
