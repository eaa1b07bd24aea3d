/*
 * Turns the upgrade's progress codes into console lines. The plain callback reaches the newest
 * live reporter through a file-wide pointer; that reporter looks up the stage name and counts how
 * often each code has come to tell which paired profile the report is about. The constructor saves
 * the previous pointer and the destructor puts it back, so reporters must be destroyed in the
 * reverse order of their creation.
 */
#include "tools/cvupgrade/CStageReporter.h"

#include "tools/toolsupport/ToolConsole.h"

#include <utility>

namespace cu {
namespace tools {

namespace {

// The callback is a plain function: it reaches the live reporter through this.
CStageReporter* g_current = nullptr;

} // namespace

CStageReporter::CStageReporter(std::wstring oldDirectory, std::wstring oldProfile, std::wstring newDirectory,
                               std::wstring newProfile)
    : oldDirectory_(std::move(oldDirectory)), oldProfile_(std::move(oldProfile)),
      newDirectory_(std::move(newDirectory)), newProfile_(std::move(newProfile)), previous_(g_current)
{
    g_current = this;
}

CStageReporter::~CStageReporter() { g_current = previous_; }

const char* CStageReporter::StageName(uint32_t code)
{
    switch (code) {
    case 2000: return "profiles";
    case 2001: return "connector settings";
    case 2002: return "sync pairs and folders";
    case 2003: return "field maps";
    case 2004: return "filters";
    case 2005: return "history";
    default: return nullptr;
    }
}

std::string CStageReporter::Line(uint32_t code)
{
    const char* stage = StageName(code);
    if (stage == nullptr) {
        return "progress: " + std::to_string(code) + "\n";
    }
    // The flag is set before the read, so a pairing that cannot be read is not tried again and
    // later lines go without a profile.
    if (!pairingRead_ && !newDirectory_.empty()) {
        pairingRead_ = true;
        paired_ = ReadPairedProfiles(oldDirectory_, oldProfile_, newDirectory_, newProfile_);
    }
    // The count before this report is the index: the third 2003 gets index 2 and, with four pairs,
    // prints "3 of 4". A fifth would lie past the list and print the stage alone.
    const size_t index = reports_[code]++;
    std::string line = "stage: " + std::to_string(code) + " " + stage;
    if (index < paired_.size()) {
        const PairedProfile& profile = paired_[index];
        line += ", profile " + std::to_string(profile.id) + " (" + DataTypeName(profile.dataType) + ") " +
                std::to_string(index + 1) + " of " + std::to_string(paired_.size());
    }
    return line + "\n";
}

void __cdecl CStageReporter::OnProgress(uint32_t code, uint32_t /*detail*/)
{
    if (g_current != nullptr) {
        WriteOut(g_current->Line(code));
    }
}

} // namespace tools
} // namespace cu
