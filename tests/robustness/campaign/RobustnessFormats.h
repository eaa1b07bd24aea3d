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

// The old configuration and product that a format's inputs are made from.
enum class CampaignFixture {
    Rich,     // the rich old configuration below, its configurations directory the old directory itself
    Devices,  // the rich one in {old}\Configurations\, with the files that the handlers of devices and
              // their partners read: the SyncML connector's beside it, Outlook's options file in it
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
    CampaignFixture fixture = CampaignFixture::Rich;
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
// The product of the devices fixture: the campaign's with the new SyncML connector.
void ShapeDevicesProduct(ProductLayout& layout);

// The configurations directory of a fixture below the directory that holds
// it, as a host names it to the DLL: "" or "\Configurations\" (the trailing
// separator marks a configurations directory, beside which connectors keep
// their own directories). The old and the new one are alike.
const wchar_t* CampaignConfigurationsDirectory(CampaignFixture fixture);

// Writes the old configuration {dir}{configurations}\Old.CFG with its profile
// directory {dir}{configurations}\Old, for the product of ShapeCampaignProduct:
// tables, profile file of the version, settings storages, runtime settings,
// AppConfig.ini, filters of every record form, cvlink.ini and a history file,
// ProdInfo.cfg; for the devices fixture also a SyncML phone's profile and
// connector files ({dir}\SyncML Connector) and the Outlook options file.
// Answers "" or what failed.
std::string WriteRichOldConfiguration(const std::wstring& dir, uint32_t profileVersion,
                                      CampaignFixture fixture = CampaignFixture::Rich);

// The profile name of the old configuration ("Old") and of the new one ("New").
constexpr const wchar_t* kCampaignOldProfile = L"Old";
constexpr const wchar_t* kCampaignNewProfile = L"New";

} // namespace cutest
