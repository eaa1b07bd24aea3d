// The file of cvupgrade --report: where it may go, and its writing. A report
// never goes into the configurations that the run reads and writes (the old
// and the new configuration's two directories, the connector directories
// beside their configurations directories, the new location's journal), so
// that it cannot overwrite a file of either; an existing file is replaced only
// when it is a report (a JSON object whose "tool" is "cvupgrade" or, from the
// installer's custom action, "cvmsiaction"), and never through a link.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cu {
namespace tools {

// A directory (or file) the report must stay out of, and what it is.
struct GuardedPath {
    std::wstring path;
    std::string what; // "the old configuration", ...
};

// The paths that a run reads or writes: the old location's (and for an
// upgrade the new location's) directories, connector directories and journal.
std::vector<GuardedPath> ConfigurationPaths(const std::wstring& oldDirectory, const std::wstring& oldProfile,
                                            const std::wstring* newDirectory, const std::wstring* newProfile);

// Why the report may not be written at path; empty when it may.
std::string ReportPathProblem(const std::wstring& path, const std::vector<GuardedPath>& guarded);

// Writes the report: first beside the target under a name of its own, then
// moved over it, so that a failed write leaves an earlier report as it was.
// False when the file cannot be written (or path stopped being a place for
// a report since it was checked).
bool WriteReportFile(const std::wstring& path, const nlohmann::ordered_json& report);

} // namespace tools
} // namespace cu
