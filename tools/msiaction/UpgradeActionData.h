// What the immediate action hands to the deferred and the rollback action of
// a configuration upgrade: the checked properties of the upgrade, where the
// installed configurationupgrade.dll lies, and which runs the library had
// recorded at the new location before this installation began. The installer
// carries it as the actions' CustomActionData, one text.
//
// The text: "name=value" items separated by ';', the first "cvmsiaction=1".
// In a value '%', ';', '=' and the characters below U+0020 are written as
// %XX (two upper-case hexadecimal digits), so that any path carries over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cu {
namespace msiaction {

struct UpgradeActionData {
    std::wstring library; // full path of the installed configurationupgrade.dll
    std::wstring product; // the product's identifier, braced
    std::wstring oldDirectory;
    std::wstring oldProfile;
    std::wstring newDirectory;
    std::wstring newProfile;
    uint16_t language = 1033;
    std::vector<uint32_t> components;
    std::wstring report; // empty: no report
    // The run recorded at the new location before this installation began
    // (RecordedRunOf): of the journal and of the completed record; empty
    // when there was none.
    std::wstring earlierJournalRun;
    std::wstring earlierRecordRun;
};

std::wstring EncodeActionData(const UpgradeActionData& data);

// false, with the reason, for a text that is not one EncodeActionData wrote
// (another version, an item missing or malformed).
[[nodiscard]] bool DecodeActionData(const std::wstring& text, UpgradeActionData& data, std::string& problem);

// A Windows language identifier in decimal, 1 to 65535.
[[nodiscard]] bool ParseLanguage(const std::wstring& text, uint16_t& out);
// Component identifiers in decimal separated by ',' ("0", "0,3,7"): at least
// one, each a 32-bit number.
[[nodiscard]] bool ParseComponents(const std::wstring& text, std::vector<uint32_t>& out);

} // namespace msiaction
} // namespace cu
