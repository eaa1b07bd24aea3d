// Under which older connector identifiers an old configuration may have kept
// an installed connector's folder area files. Seven groups, each an ordered
// map from the identifier of an installed connector (32 upper-case
// hexadecimal digits, read from conn_install.cfg) to the identifier of an
// older connector that it replaces (the same form). Keys compare exactly.
//
// The process-wide table is built once while the library is loaded, from the
// conn_install.cfg beside the module loaded as "CVSDK.FIL" (or beside the host
// executable when no such module is loaded), and never refreshed.
#pragma once

#include <array>
#include <map>
#include <string>

namespace cu {

class OldConnectorIdentityTable {
public:
    static constexpr int kGroupCount = 7;
    // The order in which the groups are filled and consulted.
    static constexpr std::array<int, kGroupCount> kGroupOrder = {1, 2, 5, 4, 3, 6, 7};

    // Empty groups, no file.
    OldConnectorIdentityTable() = default;
    // Built from the installed-connector file at installedConnectorFile (UTF-8).
    explicit OldConnectorIdentityTable(const std::string& installedConnectorFile);

    // The table built at load.
    static const OldConnectorIdentityTable& Instance();
    // conn_install.cfg beside the module loaded as "CVSDK.FIL", or beside the
    // host executable; "" when the module's name cannot be read.
    static std::string DefaultFilePath();

    const std::string& FilePath() const { return path_; }
    // The value of key in group (1 to 7); false when the group has no entry.
    [[nodiscard]] bool Lookup(int group, const std::string& key, std::string& value) const;
    // Group 1 to 7 (an empty map for any other number).
    const std::map<std::string, std::string>& Group(int group) const;

    // The key text of an identifier value read from the file: upper-cased,
    // keeping only the characters from '0' to 'F' ("{d1a9...}" -> "D1A9...").
    static std::string KeyFromIdentifierText(const std::string& value);

private:
    std::string path_;
    std::array<std::map<std::string, std::string>, kGroupCount> groups_;
};

} // namespace cu
