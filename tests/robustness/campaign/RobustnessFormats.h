// The file formats of the robustness campaign and the rich old configuration
// and product installation that their inputs are made from.
#pragma once

#include "tests/support/ProductLayout.h"
#include "tests/support/TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

// How inputs of a format are damaged (on top of the byte-level mutations
// that every format gets).
enum class InputShape {
    Compound,  // compound file: header fields, FAT entries, directory indexes and sizes
    Record,    // record file: counts, lengths and offsets in its header and records
    Text,      // INI or XML text: lines cut, doubled and lengthened
};

struct RobustnessFormat {
    const char* name;        // as printed, e.g. "cvsync.psf v0x10000006"
    bool inProduct;          // the file lies in the product directory, not the old configuration
    const wchar_t* path;     // relative to the old directory or the product directory; "*\\name":
                             // the first file of that name in the old configuration
    InputShape shape;
    uint32_t profileVersion; // the version of the old cvsync.psf the campaign writes
    // A file of the new configuration (relative to the new directory) that
    // damage of this format must not change when the upgrade succeeds: what
    // the other steps carry. Null: none is checked.
    const wchar_t* carried = nullptr;
};

const std::vector<RobustnessFormat>& RobustnessFormats();
// The format named name, or null.
const RobustnessFormat* FindRobustnessFormat(const std::string& name);

// The path of the format's file in the old configuration tree (relative),
// or "" when there is none.
std::wstring FormatFilePath(const RobustnessFormat& format, const TreeSnapshot& oldTree);

// The stand-in product of the campaign: new profiles that pair with the old
// ones (so that maps, filters and history are carried) and a connector
// library that translates history ids.
void ShapeCampaignProduct(ProductLayout& layout);

// Writes the old configuration {dir}\Old.CFG with its profile directory
// {dir}\Old, for the product of ShapeCampaignProduct: tables, profile file of the version, settings storages, runtime
// settings, AppConfig.ini, filters of every record form, cvlink.ini and a
// history file, ProdInfo.cfg. Answers "" or what failed.
std::string WriteRichOldConfiguration(const std::wstring& dir, uint32_t profileVersion);

// The profile name of the old configuration ("Old") and of the new one ("New").
constexpr const wchar_t* kCampaignOldProfile = L"Old";
constexpr const wchar_t* kCampaignNewProfile = L"New";

} // namespace cutest
