// Command lines of the tools through CLI11: the full help with --help, the
// tool's version with --version, and after an error one line that names the
// argument and the cause, then the short usage once.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace cu {
namespace tools {

// Exit status of every tool for a usage error.
constexpr int kExitUsage = 2;

// The tools' own version (the project's version).
std::string ToolVersion();

// Parses arguments (argv[0] first) into app; a first argument that names
// none of app's commands is reported as an unknown command. Answers -1 when the tool goes
// on; otherwise the exit status after printing: 0 for --help (the help of the
// command named, else app's help with the options of every command, on
// standard output) and --version (versionText), kExitUsage after an
// error ("<tool>: <message>" and shortUsage on standard error).
int ParseCommandLine(CLI::App& app, const std::vector<std::string>& arguments, const std::string& shortUsage,
                     const std::string& versionText);

// Reports a usage error found after parsing, as ParseCommandLine does.
int UsageError(const std::string& tool, const std::string& message, const std::string& shortUsage);

} // namespace tools
} // namespace cu
