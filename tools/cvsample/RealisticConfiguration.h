// The "realistic" sample: an old Palm handheld - Outlook configuration as a
// typical user of the product's previous version had it, for the demo.
//
// On top of the sample Palm handheld configuration (the Palm user name and
// options in the Palm's user area, ProdInfo.cfg) {dir}\{profile}.CFG holds:
//   tables.itb   the systems of MS Outlook and the Palm handheld with
//                appointments, contacts, tasks and memos, a field list per
//                system and data type (old field names, labelled as the new
//                fields are named) and a map per data type between them,
//                user-edited (fields swapped, fields left unmapped), stored in
//                Outlook's direction for two data types and the Palm's for two
//   cvsync.psf   a profile per data type that pairs the Palm with Outlook,
//                history kept, its file map naming Outlook's folders (list A)
//                and the Palm's categories (list B), slot 0 naming its filter
//   FILTERS.CV   filters of Outlook's tables in the old record forms
//                (untagged, 0x401 to 0x404)
// and the profile directory {dir}\{profile} holds cvlink.ini and a history file
// of historyItems items per data type.
#pragma once

#include <string>

namespace cutest {

constexpr int kRealisticHistoryItems = 2500;

// Writes it; "" on success, else what failed. userName is stored as the
// Palm user name (bytes of the ANSI code page, as the old version stored it).
std::string WriteRealisticOldConfiguration(const std::wstring& dir, const std::wstring& profile,
                                           const std::string& userName, int historyItems = kRealisticHistoryItems);

} // namespace cutest
