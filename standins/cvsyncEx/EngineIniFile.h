// An INI file of the stand-in sync engine read whole in one pass: its
// description (cvsyncEx.ini), the installation's conn_install.cfg and the
// configuration's Entries.ini. Under Wine every call of the platform's INI
// services costs about 0.2 ms (it opens and parses the file again), and the
// engine reads hundreds of keys per session.
//
// The lookups answer what the INI services answer for these files: section
// and key names without the blanks around them, compared without regard to
// case; the first section of a name and its first key of a name; a value
// without the blanks around it and without one pair of enclosing quotes. The
// file is UTF-16 when it begins with the byte-order mark FF FE, UTF-8 after EF
// BB BF, and otherwise in the ANSI code page. A line without '=' holds no value.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cu {

class EngineIniFile {
public:
    // Reads the file at path; false when it cannot be read (the file is then empty).
    [[nodiscard]] bool Read(const std::wstring& path);

    // The value of key in section as UTF-8, "" when there is none.
    std::string Value(const std::string& section, const std::string& key) const;

    // The whole file's text in UTF-16 as the INI services write it: "[name]"
    // lines, then "key=value" lines, in the order given.
    using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    static std::wstring Compose(const std::vector<Section>& sections);

private:
    // Keys by their name in lower case; the first of a name kept.
    using Keys = std::map<std::wstring, std::wstring>;
    std::map<std::wstring, Keys> sections_;
};

// Writes text to path as UTF-16 with its byte-order mark, replacing the file;
// false when that fails.
[[nodiscard]] bool WriteUtf16File(const std::wstring& path, const std::wstring& text);

} // namespace cu
