// The installation that runs a custom action, seen through its handle: its
// properties, its verbose log (INSTALLMESSAGE_INFO), the action data shown
// beside the progress bar (INSTALLMESSAGE_ACTIONDATA) and the progress bar
// (INSTALLMESSAGE_PROGRESS).
//
// The installer formats the text of field 0 of every message: "[name]" is
// replaced by a property, "{...}" may vanish. Texts are escaped before they
// go there (EscapeFormattedText), so that a path such as "C:\Data [old]"
// reaches the log as it is.
#pragma once

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>

namespace cu {
namespace msiaction {

// Every line that the actions write into the installer's log starts so.
constexpr char kLogLinePrefix[] = "configurationupgrade: ";

// text with '[', ']', '{' and '}' written as the installer's escapes
// "[\[]", "[\]]", "[\{]" and "[\}]".
std::wstring EscapeFormattedText(const std::wstring& text);

class CInstallerSession {
public:
    explicit CInstallerSession(MSIHANDLE install) : install_(install) {}
    CInstallerSession(const CInstallerSession&) = delete;
    CInstallerSession& operator=(const CInstallerSession&) = delete;

    // The property's value; empty when it is not set (or cannot be read).
    std::wstring Property(const wchar_t* name) const;
    [[nodiscard]] bool SetProperty(const wchar_t* name, const std::wstring& value);
    // A formatted text ("[#FileKey]", "[INSTALLDIR]") as the installer
    // resolves it; empty when it cannot.
    std::wstring Format(const std::wstring& formatted) const;

    // One line into the verbose log: kLogLinePrefix + text (UTF-8; control
    // characters escaped as in every line of the tools, EscapeLineText, so
    // that a value cannot start a line of its own).
    void Info(const std::string& text);
    // The action's text beside the progress bar (the ActionText template
    // "[1]" shows it as it is).
    void ActionData(const std::string& text);

    // From an immediate action: reserves ticks on the progress bar for a
    // deferred action that reports them.
    void ReserveProgressTicks(int ticks);
    // From a deferred action: moves the bar by ticks (the first call tells
    // the installer that the action moves it itself).
    void AdvanceProgress(int ticks);

private:
    void Message(INSTALLMESSAGE kind, MSIHANDLE record);

    MSIHANDLE install_;
    bool progressStarted_ = false;
};

} // namespace msiaction
} // namespace cu
