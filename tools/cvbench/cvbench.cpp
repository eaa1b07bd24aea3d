// cvbench: times the whole upgrade through configurationupgrade.dll on old
// configurations of growing size, stage by stage.
//
//   cvbench [--sizes 1,2,4,8] [--axes all|profiles,folders,...] [--base NAME=N,...]
//           [--repeat N] [--json]
//
// For every axis (BenchConfiguration.h) and size it installs the stand-in
// product in a temporary directory, writes the old configuration of that shape,
// runs UpgradeConfiguration and prints a table: the size, the total time and
// each stage's time in milliseconds, each with its ratio to the previous size
// (about 2 for a doubling where the cost is linear), then the upgrade against
// its floor: a raw copy of the old configuration's files made in the same run
// just before it (ms, the ratio of the two, ns per old byte, the old and new
// configuration's bytes and files, each with its growth), each stage's growth
// beside the growth of what it wrote, and the process's memory while the
// upgrade ran (peak working set and commit, the commit at its start, the peak
// commit of each stage) beside the old configuration's largest file. --base
// changes the configuration of size 1; --repeat keeps the fastest of N runs
// per phase (and the highest memory). --json prints the same as one JSON document.
// The axis "outlook" times the Outlook handler's folder conversion alone
// (OutlookFolderBench.h), 10 folders per data type at size 1; with --json it
// is run without the other axes.
// Exit status 0 when every upgrade succeeded, 1 when one failed, 2 for a usage
// error.
#include "tools/cvbench/BenchConfiguration.h"
#include "tools/cvbench/BenchRun.h"
#include "tools/cvbench/OutlookFolderBench.h"

#include "configurationupgrade/support/TextConversion.h"
#include "tools/toolsupport/ToolCommandLine.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

using namespace cutest;

namespace {

// The exit status is part of the command's contract: wmain returns 1 for a failed upgrade, a
// failed Outlook run or a COM start that fails, and UsageError returns 2 for arguments that do not
// parse.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The limits 1024 and 20 also stand as plain text in the messages of ParseOptions, and 1024, 1000
// and 100000 in kUsage, so a changed limit needs those strings changed with it.
constexpr int kMaxSize = 1024;
constexpr int kMaxRepeat = 20;
// Six digits is also the longest text ParseNumber accepts; a limit of seven digits would need that
// length check raised as well, or the largest values would be refused.
constexpr int kMaxBaseDimension = 100000;
constexpr int kMaxBaseProfiles = 1000;

const char kUsage[] =
    "usage: cvbench [--sizes 1,2,4,8] [--axes AXIS,...] [--base NAME=N,...] [--repeat N] [--json]\n"
    "       cvbench --help | --version\n"
    "\n"
    "Times UpgradeConfiguration of configurationupgrade.dll on old configurations of growing size.\n"
    "--sizes   multipliers of the base configuration (default 1,2,4,8; each 1 to 1024)\n"
    "--axes    what grows: profiles, folders, fields, maps, filters, history (one at a time),\n"
    "          all (every dimension at once); default: profiles,folders,fields,maps,filters,history;\n"
    "          outlook: the Outlook handler's folder conversion alone, 10 folders per data type\n"
    "          at size 1 (e.g. --axes outlook --sizes 1,10,100,1000)\n"
    "--base    the configuration of size 1, e.g. folders=10,history=100: profiles (per data type),\n"
    "          folders (per side), fields (per list), maps, filters (per data type), history (items\n"
    "          per file), lines (other lines of cvlink.ini); each 0 to 100000 (profiles 1 to 1000,\n"
    "          fields at least 1)\n"
    "--repeat  runs per size, the fastest time of each stage kept (default 1)\n"
    "--json    one JSON document instead of the tables\n"
    "Times are milliseconds; a ratio is the time over the time of the previous size.\n";

// The defaults apply to each option not given. --sizes and --axes replace their whole list,
// whereas --base changes single dimensions of the shape that is already here.
struct Options {
    std::vector<int> sizes = {1, 2, 4, 8};
    std::vector<BenchAxis> axes = {BenchAxis::Profiles, BenchAxis::Folders, BenchAxis::Fields,
                                   BenchAxis::Maps,     BenchAxis::Filters, BenchAxis::History};
    BenchShape base = BaseShape();
    int repeat = 1;
    bool json = false;
    // Kept apart from axes because it is no BenchAxis and runs through RunOutlookAxis instead of
    // RunBenchUpgrade. With "--axes outlook" this is true and axes is empty.
    bool outlook = false;  // the Outlook folder axis
};

// The results of one axis, held by position: shapes[s] and results[s] belong to Options::sizes[s].
// A failed size keeps its entry, with its error set, because the printers look up the size by the
// same index. The axis has no default value and must be set before use, as wmain does.
struct AxisRuns {
    BenchAxis axis;
    std::vector<BenchShape> shapes;
    std::vector<BenchResult> results;
};

// Keeps empty items, so that the callers can refuse them: "1,,2" gives "1", "" and "2", and "1,"
// gives "1" and "". An empty text gives one empty item, so the result has at least one element.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    // The comparison includes the end of the text, which is what yields the empty item after a
    // trailing comma; substr at exactly size() is allowed and returns "". After the last item
    // start becomes size() + 1 and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Accepts plain decimal digits within minimum and maximum, both included. The output is written
// only on success, so a refused text leaves the caller's value as it was.
bool ParseNumber(const std::string& text, int minimum, int maximum, int& out)
{
    // strtol would skip leading blanks and take a sign, so the first character must be a digit:
    // "+4" and " 4" are refused. At most six characters also means the value cannot overflow a
    // long.
    if (text.empty() || text.size() > 6 || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // A stop before the terminator means other characters follow the digits: "12x" leaves end at
    // the "x" and is refused.
    if (end == nullptr || *end != '\0' || value < minimum || value > maximum) return false;
    out = static_cast<int>(value);
    return true;
}

bool ParseCount(const std::string& text, int maximum, int& out) { return ParseNumber(text, 1, maximum, out); }

// Applies the items from left to right directly to base. When a later item is bad, the earlier
// ones have already been set, which does no harm because ParseOptions then fails and wmain exits
// without using the options.
bool ParseBase(const std::string& text, BenchShape& base)
{
    for (const std::string& item : SplitCommas(text)) {
        const size_t equals = item.find('=');
        int value = 0;
        if (equals == std::string::npos) return false;
        const std::string name = item.substr(0, equals);
        // Filters name fields of their list: a list has at least one.
        const int minimum = name == "profiles" || name == "fields" ? 1 : 0;
        // Only profiles has the lower limit: "folders=5000" passes the range check,
        // "profiles=5000" does not.
        const int maximum = name == "profiles" ? kMaxBaseProfiles : kMaxBaseDimension;
        // The range is checked before SetBaseDimension is called, so that function sees only
        // values within the limits; its own false also refuses the item.
        if (!ParseNumber(item.substr(equals + 1), minimum, maximum, value) || !SetBaseDimension(base, name, value)) {
            return false;
        }
    }
    return true;
}

// The order given is kept and duplicates are not removed. Since each ratio compares with the entry
// before it in this list, "4,1" shows the 1x run against the 4x run.
bool ParseSizes(const std::string& text, std::vector<int>& sizes)
{
    sizes.clear();
    for (const std::string& item : SplitCommas(text)) {
        int size = 0;
        if (!ParseCount(item, kMaxSize, size)) return false;
        sizes.push_back(size);
    }
    return !sizes.empty();
}

// Replaces the default axes entirely. The name "outlook" only sets the flag, and the other names
// go to ParseAxis; "folders,outlook" gives one axis and the flag, and an unknown name refuses the
// whole list.
bool ParseAxes(const std::string& text, std::vector<BenchAxis>& axes, bool& outlook)
{
    // Both outputs are reset first, so when --axes is given twice the last one counts and an
    // earlier "outlook" does not linger.
    axes.clear();
    outlook = false;
    for (const std::string& item : SplitCommas(text)) {
        BenchAxis axis;
        if (item == kOutlookBenchAxisName) {
            outlook = true;
        } else if (ParseAxis(item, axis)) {
            axes.push_back(axis);
        } else {
            return false;
        }
    }
    // An empty axes list is valid only together with the Outlook flag; otherwise there would be
    // nothing to run.
    return !axes.empty() || outlook;
}

// Writes to stderr, so stdout carries no partial output, and returns the exit status so that the
// caller can return it directly.
int UsageError(const char* message)
{
    std::fprintf(stderr, "cvbench: %s\n\n%s", message, kUsage);
    return kExitUsage;
}

// Reads the arguments from left to right and stops at the first bad one. On false, *error points
// to a string literal, so the caller has nothing to free; on true it is left alone.
bool ParseOptions(int argc, wchar_t** argv, Options& options, const char** error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = cu::WideToUtf8(argv[i]);
        // An option that needs a value but stands last matches none of the value branches and ends
        // as "unknown argument".
        const bool hasValue = i + 1 < argc;
        if (argument == "--sizes" && hasValue) {
            // The increment consumes the value, so the loop does not read it again as an option of
            // its own.
            if (!ParseSizes(cu::WideToUtf8(argv[++i]), options.sizes)) {
                *error = "--sizes takes numbers from 1 to 1024, separated by commas";
                return false;
            }
        } else if (argument == "--axes" && hasValue) {
            if (!ParseAxes(cu::WideToUtf8(argv[++i]), options.axes, options.outlook)) {
                *error = "--axes takes profiles, folders, fields, maps, filters, history, all or outlook, "
                         "separated by commas";
                return false;
            }
        } else if (argument == "--base" && hasValue) {
            if (!ParseBase(cu::WideToUtf8(argv[++i]), options.base)) {
                *error = "--base takes NAME=N items separated by commas (see --help)";
                return false;
            }
        } else if (argument == "--repeat" && hasValue) {
            if (!ParseCount(cu::WideToUtf8(argv[++i]), kMaxRepeat, options.repeat)) {
                *error = "--repeat takes a number from 1 to 20";
                return false;
            }
        } else if (argument == "--json") {
            options.json = true;
        } else {
            *error = "unknown argument";
            return false;
        }
    }
    // This waits until every argument is read, because --json and --axes may come in either order.
    // PrintJson and PrintOutlookJson each write a complete document, and printing both would not
    // be one valid JSON text.
    if (options.json && options.outlook && !options.axes.empty()) {
        *error = "with --json the outlook axis runs alone";
        return false;
    }
    return true;
}

// The ratio of a time to the time of the previous size; 0 when there is none.
double Ratio(double now, double before) { return before > 0 && now > 0 ? now / before : 0; }

// Phase -1 stands for the whole upgrade, which lets PrintTable fill the total and the stage
// columns with one loop.
double PhaseOf(const BenchResult& result, int phase) { return phase < 0 ? result.totalMs : result.phaseMs[phase]; }

// A ratio of 0 means there is nothing to compare with. It is printed as eight blanks, the width of
// " (12.34)", so the columns after it stay aligned.
void PrintCell(double ms, double ratio)
{
    if (ratio > 0) {
        std::printf(" %8.0f (%5.2f)", ms, ratio);
    } else {
        std::printf(" %8.0f        ", ms);
    }
}

// The count of cvlink.ini lines is shown as historyLines + 4 here and in PrintJson; both places
// must use the same sum for the table and the JSON document to agree.
void PrintShape(const BenchShape& shape)
{
    std::printf("    profiles/type %d, folders/side %d, fields/list %d, maps/type %d, filters/type %d, "
                "history items %d, cvlink.ini lines %d\n",
                shape.profilesPerType, shape.foldersPerSide, shape.fieldsPerList, shape.mapsPerType,
                shape.filtersPerType, shape.historyItems, shape.historyLines + 4);
}

// A megabyte here is 1024 * 1024 bytes, so 1572864 bytes print as 1.5.
double MegaBytes(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// One millisecond is 1e6 nanoseconds: 500 ms for 2000000 old bytes give 250 ns per byte. With no
// bytes the result is 0 instead of a division by zero.
double NanosecondsPerByte(double ms, int64_t bytes) { return bytes > 0 ? ms * 1e6 / static_cast<double>(bytes) : 0; }

// " (ratio)" when there is one, else as many blanks.
std::string RatioText(double ratio)
{
    char text[16] = "        ";
    // Eight characters for ratios below 100, the same as the blanks it replaces. A larger ratio
    // makes the cell wider and shifts the rest of its row.
    if (ratio > 0) std::snprintf(text, sizeof text, " (%5.2f)", ratio);
    return text;
}

// The upgrade against its floor: ms, the raw copy's ms, their ratio, the
// upgrade's nanoseconds per old byte, the old and new configuration's size;
// each with its ratio to the previous size.
void PrintFloor(const Options& options, const AxisRuns& runs)
{
    std::printf("  against a raw copy of the old configuration's files:\n");
    std::printf("  %-5s %-17s %-17s %8s %8s %-17s %9s %-17s %9s\n", "size", "  upgrade ms", "  copy ms", "up/copy",
                "ns/byte", "  old MB", "old files", "  new MB", "new files");
    for (size_t s = 0; s < runs.results.size(); ++s) {
        const BenchResult& result = runs.results[s];
        // PrintTable has already shown the error in its own row, so a failed size is left out
        // here.
        if (!result.error.empty()) continue;
        // Null for the first size and after a failed one. The comparison does not reach further
        // back: if 2x failed, the 4x row shows no growth instead of its ratio to 1x.
        const BenchResult* before = s > 0 && runs.results[s - 1].error.empty() ? &runs.results[s - 1] : nullptr;
        // The arguments are evaluated before the call, so the check of before inside this function
        // comes too late to protect them. That is why each use below tests before itself when it
        // reads the previous value.
        const auto growth = [before](double now, double previous) {
            return RatioText(before != nullptr ? Ratio(now, previous) : 0);
        };
        std::printf("  %-5s %9.0f%s %9.1f%s %8.0f %8.0f %9.2f%s %9d %9.2f%s %9d\n",
                    (std::to_string(options.sizes[s]) + "x").c_str(), result.totalMs,
                    growth(result.totalMs, before ? before->totalMs : 0).c_str(), result.copyMs,
                    growth(result.copyMs, before ? before->copyMs : 0).c_str(), Ratio(result.totalMs, result.copyMs),
                    NanosecondsPerByte(result.totalMs, result.oldSize.bytes), MegaBytes(result.oldSize.bytes),
                    growth(static_cast<double>(result.oldSize.bytes),
                           before ? static_cast<double>(before->oldSize.bytes) : 0)
                        .c_str(),
                    result.oldSize.files, MegaBytes(result.newSize.bytes),
                    growth(static_cast<double>(result.newSize.bytes),
                           before ? static_cast<double>(before->newSize.bytes) : 0)
                        .c_str(),
                    result.newSize.files);
    }
}

// Each stage's growth beside the growth of what it wrote (BenchResult's
// output), per size: a stage whose time grows faster than its output does
// more work per byte or item written as the configuration grows.
std::string OutputText(int phase, int64_t output)
{
    char text[24];
    // The unit depends on the stage: an item count is printed as a whole number, a byte count as
    // megabytes with two decimals.
    if (OutputIsItems(phase)) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(output));
    } else {
        std::snprintf(text, sizeof text, "%.2f MB", MegaBytes(output));
    }
    return text;
}

// One column per stage, one row per size that worked: cell gives a stage's
// text for a result and the result of the size before it (null when none).
void PrintStageColumns(const Options& options, const AxisRuns& runs, int width,
                       const std::function<std::string(int, const BenchResult&, const BenchResult*)>& cell)
{
    std::printf("  %-5s", "size");
    for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
        // A negative width passed for the asterisk makes printf align to the left. The same width
        // is used for the headings and the cells; a longer text is not cut but pushes the rest of
        // its row to the right.
        std::printf(" %*s", -width, PhaseName(phase));
    }
    std::printf("\n");
    for (size_t s = 0; s < runs.results.size(); ++s) {
        const BenchResult& result = runs.results[s];
        if (!result.error.empty()) continue;
        // Handed to the cell function, which must expect null: it is null for the first size and
        // when the size before it failed.
        const BenchResult* before = s > 0 && runs.results[s - 1].error.empty() ? &runs.results[s - 1] : nullptr;
        std::printf("  %-5s", (std::to_string(options.sizes[s]) + "x").c_str());
        for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
            std::printf(" %*s", -width, cell(phase, result, before).c_str());
        }
        std::printf("\n");
    }
}

// Puts the two ratios side by side for each stage. A stage going from 10 ms to 30 ms while its
// output goes from 5 MB to 10 MB prints "3.00/2.00 10.00 MB": it took three times as long for
// twice the output.
void PrintGrowth(const Options& options, const AxisRuns& runs)
{
    std::printf("  each stage's time ratio / its output's ratio (output: MB written; profiles: records saved, "
                "settings: handler runs):\n");
    PrintStageColumns(options, runs, 22, [](int phase, const BenchResult& result, const BenchResult* before) {
        char cell[48];
        const std::string output = OutputText(phase, result.output[phase]);
        if (before != nullptr) {
            // Ratio gives 0 when either value is not above 0, so a stage that took no time or
            // wrote nothing in one of the two runs shows 0.00 here, not a real decrease.
            std::snprintf(cell, sizeof cell, "%4.2f/%4.2f %s", Ratio(result.phaseMs[phase], before->phaseMs[phase]),
                          Ratio(static_cast<double>(result.output[phase]), static_cast<double>(before->output[phase])),
                          output.c_str());
        } else {
            std::snprintf(cell, sizeof cell, "  -  /  -  %s", output.c_str());
        }
        return std::string(cell);
    });
}

// The process's memory while the upgrade ran (BenchMemory) beside the old
// configuration's largest file.
void PrintMemory(const Options& options, const AxisRuns& runs)
{
    std::printf("  memory of the process while the upgrade ran (MB):\n");
    std::printf("  %-5s %10s %12s %12s %12s %16s\n", "size", "peak WS", "peak commit", "at start", "own commit",
                "largest old file");
    for (size_t s = 0; s < runs.results.size(); ++s) {
        const BenchResult& result = runs.results[s];
        if (!result.error.empty())
            continue;
        const BenchMemory& memory = result.memory;
        std::printf(
            "  %-5s %10.1f %12.1f %12.1f %12.1f %10.1f %s\n", (std::to_string(options.sizes[s]) + "x").c_str(),
            MegaBytes(static_cast<int64_t>(memory.peakWorkingSet)), MegaBytes(static_cast<int64_t>(memory.peakCommit)),
            MegaBytes(static_cast<int64_t>(memory.startCommit)), MegaBytes(static_cast<int64_t>(memory.OwnCommit())),
            MegaBytes(result.oldSize.largestFile), cu::WideToUtf8(result.oldSize.largestName).c_str());
    }
    std::printf("  peak commit of each stage (MB):\n");
    // The third parameter is unused because these are absolute figures, but PrintStageColumns
    // needs a function of this form.
    PrintStageColumns(options, runs, 9, [](int phase, const BenchResult& result, const BenchResult*) {
        char cell[24];
        std::snprintf(cell, sizeof cell, "%9.1f", MegaBytes(static_cast<int64_t>(result.memory.peakCommitOfPhase[phase])));
        return std::string(cell);
    });
}

// Prints all tables of one axis. The first table has a row for each size, including the failed
// ones with their error and HRESULT; the three that follow skip those rows. It needs at least one
// size, which ParseSizes and the defaults ensure.
void PrintTable(const Options& options, const AxisRuns& runs)
{
    std::printf("\naxis %s: %s\n", AxisName(runs.axis), AxisDescription(runs.axis).c_str());
    // Only the shape of the first size in the list is printed. With "--sizes 2,4" that is the 2x
    // shape, not the base configuration.
    std::printf("  at %dx:\n", options.sizes.front());
    PrintShape(runs.shapes.front());
    std::printf("  %-5s %-16s", "size", "   total");
    for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
        std::printf(" %-16s", (std::string("   ") + PhaseName(phase)).c_str());
    }
    std::printf("\n");
    for (size_t s = 0; s < runs.results.size(); ++s) {
        const BenchResult& result = runs.results[s];
        std::printf("  %-5s", (std::to_string(options.sizes[s]) + "x").c_str());
        if (!result.error.empty()) {
            std::printf(" %s (0x%08lX)\n", result.error.c_str(), static_cast<unsigned long>(result.upgradeResult));
            continue;
        }
        // Starts at -1 for the total, matching the heading, where the total stands before the
        // stages.
        for (int phase = -1; phase < kBenchPhaseCount; ++phase) {
            // With totals of 100, 210 and 400 ms the rows show no ratio, then 2.10, then 1.90,
            // each against the row just above.
            const bool comparable = s > 0 && runs.results[s - 1].error.empty();
            PrintCell(PhaseOf(result, phase), comparable ? Ratio(PhaseOf(result, phase),
                                                                 PhaseOf(runs.results[s - 1], phase))
                                                         : 0);
        }
        std::printf("\n");
    }
    PrintFloor(options, runs);
    PrintGrowth(options, runs);
    PrintMemory(options, runs);
    // Pushes out the finished axis before the next one starts, so that its tables can be read
    // during a long run even when stdout is redirected and buffered.
    std::fflush(stdout);
}

// Returns the text with its surrounding quotes. Quotes, backslashes and control characters are
// escaped; bytes from 0x80 up pass through unchanged, so the UTF-8 made by WideToUtf8 stays
// intact.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

// Ratio uses 0 for "no previous value"; JSON says null instead, so a reader cannot mistake it for
// a measured ratio.
std::string JsonRatio(double ratio)
{
    if (ratio <= 0) return "null";
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", ratio);
    return text;
}

// Writes the whole document by hand. Each member is printed with its comma behind it, except
// "carried", which closes the object of the run and so must stay last, or the commas must be
// moved.
void PrintJson(const Options& options, const std::vector<AxisRuns>& all)
{
    std::printf("{\"sizes\": [");
    for (size_t s = 0; s < options.sizes.size(); ++s) {
        std::printf("%s%d", s == 0 ? "" : ", ", options.sizes[s]);
    }
    std::printf("], \"repeat\": %d, \"axes\": [", options.repeat);
    for (size_t a = 0; a < all.size(); ++a) {
        const AxisRuns& runs = all[a];
        std::printf("%s\n  {\"axis\": %s, \"description\": %s, \"runs\": [", a == 0 ? "" : ",",
                    JsonString(AxisName(runs.axis)).c_str(), JsonString(AxisDescription(runs.axis)).c_str());
        // Unlike the tables, this writes failed runs too, with the error text and whatever figures
        // their result holds. A reader should check that "error" is null before using the numbers.
        for (size_t s = 0; s < runs.results.size(); ++s) {
            const BenchResult& result = runs.results[s];
            const BenchShape& shape = runs.shapes[s];
            // Both this run and the one before it must have worked; otherwise every ratio of this
            // run is null.
            const bool comparable = s > 0 && runs.results[s - 1].error.empty() && result.error.empty();
            std::printf("%s\n    {\"size\": %d, \"shape\": {\"profilesPerType\": %d, \"foldersPerSide\": %d, "
                        "\"fieldsPerList\": %d, \"mapsPerType\": %d, \"filtersPerType\": %d, \"historyItems\": %d, "
                        "\"historyLines\": %d},",
                        s == 0 ? "" : ",", options.sizes[s], shape.profilesPerType, shape.foldersPerSide,
                        shape.fieldsPerList, shape.mapsPerType, shape.filtersPerType, shape.historyItems,
                        shape.historyLines + 4);
            // The HRESULT is written as a string because JSON has no hexadecimal numbers.
            std::printf("\n     \"error\": %s, \"result\": \"0x%08lX\", \"totalMs\": %s, \"totalRatio\": %s,",
                        result.error.empty() ? "null" : JsonString(result.error).c_str(),
                        static_cast<unsigned long>(result.upgradeResult), JsonNumber(result.totalMs).c_str(),
                        JsonRatio(comparable ? Ratio(result.totalMs, runs.results[s - 1].totalMs) : 0).c_str());
            const BenchResult* before = comparable ? &runs.results[s - 1] : nullptr;
            std::printf("\n     \"copyMs\": %s, \"copyRatio\": %s, \"upgradeOverCopy\": %s, \"nsPerOldByte\": %s,",
                        JsonNumber(result.copyMs).c_str(),
                        JsonRatio(before ? Ratio(result.copyMs, before->copyMs) : 0).c_str(),
                        JsonRatio(Ratio(result.totalMs, result.copyMs)).c_str(),
                        JsonNumber(NanosecondsPerByte(result.totalMs, result.oldSize.bytes)).c_str());
            // Shared by "old" and "new", so both objects have the same members. A null previous
            // makes bytesRatio null.
            const auto printSize = [](const char* name, const BenchTreeSize& size, const BenchTreeSize* previous) {
                std::printf("\n     \"%s\": {\"bytes\": %lld, \"files\": %d, \"bytesRatio\": %s},", name,
                            static_cast<long long>(size.bytes), size.files,
                            JsonRatio(previous != nullptr ? Ratio(static_cast<double>(size.bytes),
                                                                  static_cast<double>(previous->bytes))
                                                          : 0)
                                .c_str());
            };
            printSize("old", result.oldSize, before ? &before->oldSize : nullptr);
            printSize("new", result.newSize, before ? &before->newSize : nullptr);
            const BenchMemory& memory = result.memory;
            std::printf("\n     \"largestOldFile\": {\"name\": %s, \"bytes\": %lld},",
                        JsonString(cu::WideToUtf8(result.oldSize.largestName)).c_str(),
                        static_cast<long long>(result.oldSize.largestFile));
            std::printf(
                "\n     \"memory\": {\"peakWorkingSet\": %llu, \"peakCommit\": %llu, \"startWorkingSet\": %llu, "
                "\"startCommit\": %llu, \"ownCommit\": %llu},",
                static_cast<unsigned long long>(memory.peakWorkingSet),
                static_cast<unsigned long long>(memory.peakCommit),
                static_cast<unsigned long long>(memory.startWorkingSet),
                static_cast<unsigned long long>(memory.startCommit),
                static_cast<unsigned long long>(memory.OwnCommit()));
            std::printf("\n     \"stages\": {");
            for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
                const double ratio = comparable ? Ratio(result.phaseMs[phase], runs.results[s - 1].phaseMs[phase]) : 0;
                const double outputRatio = comparable ? Ratio(static_cast<double>(result.output[phase]),
                                                              static_cast<double>(runs.results[s - 1].output[phase]))
                                                      : 0;
                // The stage name becomes the key without passing through JsonString, so PhaseName
                // must return names that need no escaping, and renaming a stage changes the keys
                // for readers of the document.
                std::printf("%s\"%s\": {\"ms\": %s, \"ratio\": %s, \"reports\": %d, \"output\": %lld, "
                            "\"outputUnit\": \"%s\", \"outputRatio\": %s, \"peakCommit\": %llu}",
                            phase == 0 ? "" : ", ", PhaseName(phase), JsonNumber(result.phaseMs[phase]).c_str(),
                            JsonRatio(ratio).c_str(), result.reports[phase],
                            static_cast<long long>(result.output[phase]), OutputIsItems(phase) ? "items" : "bytes",
                            JsonRatio(outputRatio).c_str(),
                            static_cast<unsigned long long>(result.memory.peakCommitOfPhase[phase]));
            }
            const BenchCarried& carried = result.carried;
            std::printf("},\n     \"carried\": {\"profiles\": %d, \"folders\": %d, \"maps\": %d, \"fields\": %d, "
                        "\"filters\": %d, \"translatedHistoryItems\": %d}}",
                        carried.profilesSaved, carried.folders, carried.maps, carried.fields, carried.filters,
                        carried.translatedItems);
        }
        std::printf("]}");
    }
    std::printf("\n]}\n");
    std::fflush(stdout);
}

// The Outlook folder axis: per size the folders per data type, the time of
// the four handler runs, and the time per folder (about constant where the
// cost is linear).
std::vector<OutlookBenchResult> RunOutlookAxis(const Options& options)
{
    std::vector<OutlookBenchResult> results;
    for (int size : options.sizes) {
        // The first run counts as one of the repeats, so the loop starts at 1. With --repeat 3
        // there are three runs, or just one if the first fails.
        OutlookBenchResult best = RunOutlookFolderBench(kOutlookBenchBaseFolders * size);
        for (int r = 1; r < options.repeat && best.error.empty(); ++r) {
            const OutlookBenchResult next = RunOutlookFolderBench(kOutlookBenchBaseFolders * size);
            // A repeat that fails is dropped and the earlier good time stays, so a size is
            // reported as failed only when its first run failed.
            if (next.error.empty() && next.totalMs < best.totalMs) best = next;
        }
        results.push_back(best);
    }
    return results;
}

double MicrosecondsPerFolder(const OutlookBenchResult& result)
{
    // The factor 4 is the number of data types, each with result.folders folders. At 10 folders
    // per type 8 ms are spread over 40 folders, which gives 200 microseconds each.
    return result.folders > 0 ? result.totalMs * 1000.0 / (4.0 * result.folders) : 0;
}

void PrintOutlookTable(const std::vector<OutlookBenchResult>& results)
{
    std::printf("\naxis %s: Outlook folders per data type (four data types), converted by the Outlook handler\n",
                kOutlookBenchAxisName);
    std::printf("  %-12s %-16s %s\n", "folders/type", "   total", "us per folder");
    for (size_t s = 0; s < results.size(); ++s) {
        const OutlookBenchResult& result = results[s];
        std::printf("  %-12d", result.folders);
        if (!result.error.empty()) {
            std::printf(" %s\n", result.error.c_str());
            continue;
        }
        // The first row has no size before it and gets the blank ratio.
        PrintCell(result.totalMs, s > 0 ? Ratio(result.totalMs, results[s - 1].totalMs) : 0);
        std::printf(" %10.1f\n", MicrosecondsPerFolder(result));
    }
    std::fflush(stdout);
}

void PrintOutlookJson(const std::vector<OutlookBenchResult>& results)
{
    // The Outlook runs have a layout of their own, without the sizes and repeat of PrintJson;
    // foldersPerType identifies the run instead.
    std::printf("{\"axis\": %s, \"runs\": [", JsonString(kOutlookBenchAxisName).c_str());
    for (size_t s = 0; s < results.size(); ++s) {
        const OutlookBenchResult& result = results[s];
        std::printf("%s\n  {\"foldersPerType\": %d, \"error\": %s, \"totalMs\": %s, \"usPerFolder\": %s}",
                    s == 0 ? "" : ",", result.folders,
                    result.error.empty() ? "null" : JsonString(result.error).c_str(),
                    JsonNumber(result.totalMs).c_str(), JsonNumber(MicrosecondsPerFolder(result)).c_str());
    }
    std::printf("\n]}\n");
    std::fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Looks through all arguments before any is parsed, so --help and --version work even beside
    // arguments that ParseOptions would refuse, and return before COM is started.
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--help") == 0 || std::wcscmp(argv[i], L"-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::wcscmp(argv[i], L"--version") == 0) {
            std::printf("cvbench %s\n", cu::tools::ToolVersion().c_str());
            return 0;
        }
    }
    Options options;
    const char* error = nullptr;
    if (!ParseOptions(argc, argv, options, &error)) {
        return UsageError(error);
    }
    // The fixture writers use COM (structured storage, identifiers).
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "cvbench: COM cannot be initialised\n");
        // Returns without CoUninitialize, which must be paired only with a successful
        // CoInitializeEx.
        return kExitFailure;
    }
    // With --json stdout must hold nothing but the document, so this heading and the tables are
    // left out.
    if (!options.json) {
        std::printf("cvbench: UpgradeConfiguration through configurationupgrade.dll; "
                    "ms (ratio to the previous size)\n");
    }
    bool failed = false;
    std::vector<AxisRuns> all;
    // Empty when only the Outlook axis was asked for; the loop then does nothing and the Outlook
    // part below does all the work.
    for (BenchAxis axis : options.axes) {
        AxisRuns runs;
        runs.axis = axis;
        for (int size : options.sizes) {
            const BenchShape shape = ShapeFor(axis, size, options.base);
            BenchResult best = RunBenchUpgrade(shape);
            // A size whose first run failed is not repeated. Otherwise each further run is merged
            // by KeepFaster, so the stage times shown may come from different runs and need not
            // add up to the total shown.
            for (int r = 1; r < options.repeat && best.error.empty(); ++r) {
                KeepFaster(best, RunBenchUpgrade(shape));
            }
            // A failure is remembered for the exit status, but the remaining sizes and axes still
            // run.
            failed = failed || !best.error.empty();
            runs.shapes.push_back(shape);
            runs.results.push_back(best);
        }
        if (!options.json) {
            PrintTable(options, runs);
        }
        // The tables come out axis by axis, but the JSON document is written after the loop, so
        // the runs are collected until then.
        all.push_back(runs);
    }
    // Without the check for an empty list, "--axes outlook --json" would print an empty document
    // before the Outlook one.
    if (options.json && !all.empty()) {
        PrintJson(options, all);
    }
    if (options.outlook) {
        const std::vector<OutlookBenchResult> outlook = RunOutlookAxis(options);
        for (const OutlookBenchResult& result : outlook) {
            failed = failed || !result.error.empty();
        }
        if (options.json) {
            PrintOutlookJson(outlook);
        } else {
            PrintOutlookTable(outlook);
        }
    }
    ::CoUninitialize();
    // Reached only after all the runs and their output, so the results of the sizes that worked
    // are printed even when the status is 1.
    return failed ? kExitFailure : 0;
}
