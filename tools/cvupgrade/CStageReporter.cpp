/*
 * Turns the numeric codes of the progress callback into text lines for a sink or standard output.
 * The constructor puts the new reporter in a file-wide pointer, through which the static
 * OnProgress finds it, and the destructor puts back the one before. Reporters must therefore go in
 * the reverse order of their making, or the pointer would name a dead one.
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
                               std::wstring newProfile, LineSink sink)
    : oldDirectory_(std::move(oldDirectory)), oldProfile_(std::move(oldProfile)),
      newDirectory_(std::move(newDirectory)), newProfile_(std::move(newProfile)), sink_(std::move(sink)),
      previous_(g_current)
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

std::string CStageReporter::Line(uint32_t code, StageReport& report)
{
    report.code = code;
    const char* stage = StageName(code);
    if (stage == nullptr) {
        return "progress: " + std::to_string(code) + "\n";
    }
    // The flag is set before the read, so a pairing that comes back empty is not read again at
    // later reports.
    if (!pairingRead_ && !newDirectory_.empty()) {
        pairingRead_ = true;
        paired_ = ReadPairedProfiles(oldDirectory_, oldProfile_, newDirectory_, newProfile_);
    }
    // Reports are counted per code: with four paired profiles the third 2003 gets index 2 and
    // reads "3 of 4". An index past the pairing leaves the profile out of the line.
    const size_t index = reports_[code]++;
    report.stage = true;
    report.index = index;
    report.count = paired_.size();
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
    if (g_current == nullptr) {
        return;
    }
    StageReport report;
    const std::string line = g_current->Line(code, report);
    if (g_current->sink_) {
        g_current->sink_(line, report);
    } else {
        WriteOut(line);
    }
}

} // namespace tools
} // namespace cu
