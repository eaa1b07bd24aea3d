// The data that the immediate action hands to the deferred actions: every
// value comes back as it was, and a text it did not write is refused.
#include "tools/msiaction/UpgradeActionData.h"

#include <gtest/gtest.h>

using namespace cu::msiaction;

namespace {

// Checks that EncodeActionData and DecodeActionData are inverses and that the decoder reports what
// is wrong with a damaged text. Both tests start from this one sample, whose values are picked to
// collide with the encoding. The refusal cases search the encoded text for pieces such as
// "language=1031", so a change to a value here may need a matching change there.
UpgradeActionData Sample()
{
    UpgradeActionData data;
    data.library = L"C:\\Program Files\\Sample\\configurationupgrade.dll";
    data.product = L"{7D3F2A90-6C1B-4E8A-9B52-0C4E1D6A3F17}";
    // Holds the separators ";" and "=", and a "%41" that would come back as "A" if the percent
    // sign itself were not escaped.
    data.oldDirectory = L"C:\\Old;Data=1 %41 [x] {y}\tcaf\u00E9 \u2603";
    data.oldProfile = L"Palm";
    // The line break gives the one-line check below something to catch.
    data.newDirectory = L"\\\\server\\share\\new\r\nline";
    data.newProfile = L"N\u00EBw;=";
    data.language = 1031;
    // The last number is the largest that 32 bits hold.
    data.components = {0, 7, 4294967295u};
    data.report = L"";
    data.earlierJournalRun = L"";
    data.earlierRecordRun = L"2026-01-03T10:00:00 4242 complete";
    return data;
}

} // namespace

TEST(UpgradeActionData, EveryValueComesBackAsItWas)
{
    const UpgradeActionData data = Sample();
    const std::wstring text = EncodeActionData(data);
    EXPECT_EQ(std::wstring::npos, text.find(L'\n')) << "one line";
    UpgradeActionData decoded;
    std::string problem;
    ASSERT_TRUE(DecodeActionData(text, decoded, problem)) << problem;
    EXPECT_EQ(data.library, decoded.library);
    EXPECT_EQ(data.product, decoded.product);
    EXPECT_EQ(data.oldDirectory, decoded.oldDirectory);
    EXPECT_EQ(data.oldProfile, decoded.oldProfile);
    EXPECT_EQ(data.newDirectory, decoded.newDirectory);
    EXPECT_EQ(data.newProfile, decoded.newProfile);
    EXPECT_EQ(data.language, decoded.language);
    EXPECT_EQ(data.components, decoded.components);
    EXPECT_EQ(data.report, decoded.report);
    EXPECT_EQ(data.earlierJournalRun, decoded.earlierJournalRun);
    EXPECT_EQ(data.earlierRecordRun, decoded.earlierRecordRun);
}

TEST(UpgradeActionData, ATextItDidNotWriteIsRefused)
{
    const std::wstring good = EncodeActionData(Sample());
    // Returns the good text unchanged when from is not found. That text decodes, so the case then
    // fails instead of passing without testing anything.
    const auto replaced = [&good](const std::wstring& from, const std::wstring& to) {
        std::wstring text = good;
        const size_t at = text.find(from);
        return at == std::wstring::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        std::wstring text;
        const char* problem;
    };
    // Each altered text has one fault: 70000 does not fit in 16 bits, "0,,7" has an empty item,
    // "P%4" ends in half an escape, and "G" is no hexadecimal digit. Renaming report shows that a
    // missing key is refused, although an empty report value is accepted.
    const Case cases[] = {
        {L"", "malformed"},
        {L"some other data", "malformed"},
        {replaced(L"cvmsiaction=1", L"cvmsiaction=2"), "version"},
        {replaced(L";report=", L";reportX="), "'report' is missing"},
        {replaced(L"language=1031", L"language=0"), "'language'"},
        {replaced(L"language=1031", L"language=70000"), "'language'"},
        {replaced(L"components=0,7", L"components=0,,7"), "'components'"},
        {replaced(L"components=0,7", L"components=-1,7"), "'components'"},
        {replaced(L"oldProfile=Palm", L"oldProfile=P%4"), "malformed"},
        {replaced(L"oldProfile=Palm", L"oldProfile=P%G0"), "malformed"},
    };
    for (const Case& c : cases) {
        UpgradeActionData decoded;
        std::string problem;
        EXPECT_FALSE(DecodeActionData(c.text, decoded, problem)) << problem;
        EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
    }
}
