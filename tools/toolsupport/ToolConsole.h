// The tools' standard output and error: UTF-8 text with LF line ends on every
// tool (a console gets the same text as UTF-16), and the command line as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace cu {
namespace tools {

// Writes UTF-8 text to standard output or standard error as it is: to a file or
// pipe the bytes themselves (no CR is added), to a console as UTF-16.
void WriteOut(const std::string& text);
void WriteError(const std::string& text);

// Puts the C runtime's standard output and error into binary mode, so that
// printf writes LF line ends as every tool does (text mode would add CR).
void UseLfLineEnds();

// The program's arguments (argv[0] included) as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);

// The directory of the running program, without a trailing separator.
std::wstring ProgramDirectory();

} // namespace tools
} // namespace cu
