#include "tools/toolsupport/ToolCommandLine.h"

#include "tools/toolsupport/ToolConsole.h"

#include "configurationupgrade/support/TextConversion.h"

namespace cu {
namespace tools {

std::string ToolVersion() { return CU_TOOL_VERSION; }

int UsageError(const std::string& tool, const std::string& message, const std::string& shortUsage)
{
    // The message may quote arguments: escaped, so that it stays one line.
    WriteError(tool + ": " + EscapeLineText(message) + "\n" + shortUsage + "Run '" + tool +
               " --help' for the full help.\n");
    return kExitUsage;
}

int ParseCommandLine(CLI::App& app, const std::vector<std::string>& arguments, const std::string& shortUsage,
                     const std::string& versionText)
{
    // A first argument that is neither an option nor one of the commands is
    // named as an unknown command.
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    if (!commands.empty() && arguments.size() > 1 && arguments[1].compare(0, 1, "-") != 0) {
        std::string names;
        bool known = false;
        for (size_t i = 0; i < commands.size(); ++i) {
            known = known || commands[i]->get_name() == arguments[1];
            names += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
        }
        if (!known) {
            return UsageError(app.get_name(), "unknown command '" + arguments[1] + "' (the commands are " + names + ")",
                              shortUsage);
        }
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        return -1;
    } catch (const CLI::CallForHelp&) {
        // The help of the subcommand that was named, else of the tool with
        // every command's options.
        const CLI::App* shown = nullptr;
        for (const CLI::App* sub : app.get_subcommands()) {
            shown = sub;
        }
        WriteOut(shown != nullptr ? shown->help() : app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        WriteOut(app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::CallForVersion&) {
        WriteOut(versionText);
        return 0;
    } catch (const CLI::ParseError& error) {
        return UsageError(app.get_name(), error.what(), shortUsage);
    }
}

} // namespace tools
} // namespace cu
