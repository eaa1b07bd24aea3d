// Sample old configurations, as an installation of the product's previous
// version left them, for the demo (tools/cvsample) and the end-to-end tests.
//
// Each is written to {dir}\{profile}.CFG:
//   tables.itb     version 5 (or 4), the old connectors' system records (the
//                  main connector's is the main system) and their field lists
//   cvsync.psf     one configuration of the main connector with a profile per
//                  data type, each with "MS Outlook" as its partner
//   ProdInfo.cfg   a small product information file
//   the main connector's settings, in its user area
//   ({cfg}\{32 hex digits of its identifier}\userarea.cfg):
//     Palm handheld    [Options] PilotUserName, OptionChange, TextIndicator;
//                      [Adaptor] KEY; [Enable PalmDesktop] UseRedirector
//     sample connector [] Username; [Sample] Server, PollMinutes
//     unmapped         none (Lotus Organizer, which the new version does not know)
//
// The old connectors' identifiers and system numbers below are those that the
// standard stand-in product's upgrade description (ProductLayout.h) names.
#pragma once

#include "tests/support/TableFileBuilder.h"

#include <cstdint>
#include <string>

namespace cutest {

struct OldConnector {
    const char* name;
    int16_t systemNumber;
    const char* id;
};

constexpr OldConnector kOldOutlook = {"MS Outlook", 1, "{01D0E001-0000-4000-8000-000000000001}"};
constexpr OldConnector kOldPalmHandheld = {"Palm Handheld", 2, "{01D0E001-0000-4000-8000-000000000002}"};
constexpr OldConnector kOldAcme = {"Acme Connector 1.0", 3, "{01D0E001-0000-4000-8000-000000000003}"};
constexpr OldConnector kOldOrganizer = {"Lotus Organizer 5", 4, "{01D0E001-0000-4000-8000-000000000004}"};
constexpr OldConnector kOldPalmDesktop = {"Palm Desktop", 7, "{01D0E001-0000-4000-8000-000000000007}"};
// A SyncML phone's old connector (not in the standard product: AddSyncMLConnector adds its new version).
constexpr OldConnector kOldSyncML = {"SyncML", 10, "{01D0E001-0000-4000-8000-00000000000A}"};

enum class OldConfigurationKind {
    PalmHandheld,     // main connector: the old Palm handheld connector
    SampleConnector,  // main connector: the old sample connector ("Acme")
    Unmapped,         // main connector: one that the new version does not know
};

struct OldConfigurationOptions {
    // The main connector's stored user name ("PilotUserName" or "Username"),
    // bytes as stored (ANSI code page); not written when storeUserName is false.
    std::string userName = "Pat Palmer";
    bool storeUserName = true;
    // 5: UTF-8 texts; 4: ANSI texts.
    int16_t tableVersion = 5;
};

// The main connector of a kind.
const OldConnector& OldMainConnector(OldConfigurationKind kind);

// Parses "palm", "sample" or "unmapped"; false for anything else.
bool ParseOldConfigurationKind(const std::wstring& text, OldConfigurationKind& kind);

// Writes the old configuration {dir}\{profile}.CFG (directories created as
// needed, files replaced). Answers "" on success, else what failed.
std::string WriteSampleOldConfiguration(OldConfigurationKind kind, const std::wstring& dir,
                                        const std::wstring& profile,
                                        const OldConfigurationOptions& options = OldConfigurationOptions());

} // namespace cutest
