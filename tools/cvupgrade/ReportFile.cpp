/*
 * Keeps a run's JSON report away from the configurations and writes it in one step.
 * ConfigurationPaths collects the places to stay out of, and ReportPathProblem tests the target
 * against them and then looks at what already stands there. WriteReportFile repeats just that
 * second look, so the test against the guarded places has to be made before it is called. The text
 * goes to a part file beside the target, which is then moved over it, so a write that fails midway
 * does not touch an earlier report.
 */
#include "tools/cvupgrade/ReportFile.h"

#include "configurationupgrade/handlers/ConnectorDirectories.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/NewLocationChanges.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"

#include <windows.h>

namespace cu {
namespace tools {

namespace {

// Larger than any report: a file this large is not read to tell what it is.
constexpr LONGLONG kMaxReportBytes = 256ll * 1024 * 1024;
// Appended to the whole target path (out.json gives out.json.cvupgrade-part), so the part file
// lies in the target's own directory and the final move is a rename, not a copy.
constexpr wchar_t kPartSuffix[] = L".cvupgrade-part";

// The connector directories that the handlers read beside an old
// configurations directory (they write kConnectorDirectoriesBesideConfigurations
// beside a new one).
constexpr const wchar_t* kOldConnectorDirectories[] = {L"SyncML Connector", L"Windows Mobile Connector"};

// Appends the places of one location. which ("old" or "new") goes into the descriptions, which
// ReportPathProblem puts into its message. A connector name for which no directory beside the
// configurations can be formed is left out.
void AddLocation(std::vector<GuardedPath>& out, const std::wstring& directory, const std::wstring& profile,
                 const char* which, const wchar_t* const* connectors, size_t connectorCount)
{
    const ConfigurationLocation location(directory.c_str(), profile.c_str());
    const std::string configuration = std::string("the ") + which + " configuration";
    out.push_back({location.ConfigurationDirectory(), configuration});
    out.push_back({location.ProfileDirectory(), configuration + "'s profile directory"});
    const std::wstring withSeparator = ConfigurationLocation::JoinPath(directory, L"");
    for (size_t i = 0; i < connectorCount; ++i) {
        std::wstring beside;
        if (DirectoryBesideConfigurations(withSeparator, connectors[i], beside)) {
            out.push_back({beside, std::string("a connector directory of the ") + which + " configuration"});
        }
    }
}

// Only None and Report let a report be written; the other three each give a refusal.
enum class Existing { None, Report, Other, Link, Directory };

// What is at path now.
Existing WhatIsAt(const std::wstring& path)
{
    // A path in a directory that does not exist also comes out as None; the write then fails when
    // the part file is created.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Existing::None;
    // Tested before the directory bit, because a junction carries both and has to count as a link.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Existing::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Existing::Directory;
    // The flag opens a link itself, not its target, should one have appeared since the attributes
    // were read. A file that another process holds open for writing cannot be opened this way and
    // counts as Other.
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    // The size limit also keeps the buffer and the cast to DWORD below in range.
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxReportBytes)
        return Existing::Other;
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read; its empty text does not parse to an object, so it is Other and
    // is kept.
    if (!text.empty() &&
        (!::ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &read, nullptr) || read != text.size())) {
        return Existing::Other;
    }
    // With exceptions off, text that is not JSON gives a discarded value, which is not an object
    // either.
    const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
    if (!report.is_object())
        return Existing::Other;
    const std::string tool = report.value("tool", std::string());
    return tool == "cvupgrade" || tool == "cvmsiaction" ? Existing::Report : Existing::Other;
}

} // namespace

std::vector<GuardedPath> ConfigurationPaths(const std::wstring& oldDirectory, const std::wstring& oldProfile,
                                            const std::wstring* newDirectory, const std::wstring* newProfile)
{
    std::vector<GuardedPath> out;
    // The 2 is the length of kOldConnectorDirectories and has to change with it.
    AddLocation(out, oldDirectory, oldProfile, "old", kOldConnectorDirectories, 2);
    // The old SyncML connector's directory may also lie inside the configurations directory.
    out.push_back({ConfigurationLocation::JoinPath(oldDirectory, kOldConnectorDirectories[0]),
                   "a connector directory of the old configuration"});
    if (newDirectory != nullptr && newProfile != nullptr) {
        AddLocation(out, *newDirectory, *newProfile, "new", kConnectorDirectoriesBesideConfigurations,
                    sizeof kConnectorDirectoriesBesideConfigurations /
                        sizeof *kConnectorDirectoriesBesideConfigurations);
        out.push_back({UpgradeJournalPath(*newDirectory, *newProfile), "the journal of the new configuration"});
    }
    return out;
}

// The guarded places come first, so even an earlier report is refused when it lies inside a
// configuration. The text returned is a predicate meant to follow the path, and the first matching
// place supplies it.
std::string ReportPathProblem(const std::wstring& path, const std::vector<GuardedPath>& guarded)
{
    for (const GuardedPath& place : guarded) {
        if (ConfigurationLocation::IsOrLiesInside(path, place.path)) {
            return "lies in " + place.what + " (" + WideToUtf8(place.path) +
                   "); write the report outside both configurations";
        }
    }
    switch (WhatIsAt(path)) {
    case Existing::None:
    case Existing::Report:
        return std::string();
    case Existing::Link:
        return "is a link; a report is not written through one";
    case Existing::Directory:
        return "is a directory";
    case Existing::Other:
        break;
    }
    return "the file exists and is not a report of cvupgrade or cvmsiaction; it is left as it is (remove it, or name "
           "another file)";
}

bool WriteReportFile(const std::wstring& path, const nlohmann::ordered_json& report)
{
    const Existing existing = WhatIsAt(path);
    if (existing != Existing::None && existing != Existing::Report) {
        return false;
    }
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw and no
    // report would be written.
    const std::string text = report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const std::wstring part = path + kPartSuffix;
    // A part left by a run that was stopped while it wrote goes first.
    const DWORD partAttributes = ::GetFileAttributesW(part.c_str());
    // A link or directory under the part name is not removed; CREATE_NEW then fails on it and the
    // report is not written.
    if (partAttributes != INVALID_FILE_ATTRIBUTES &&
        (partAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
        ::DeleteFileW(part.c_str());
    }
    {
        UniqueFile file(::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD written = 0;
        // Flushed before the move, so that an earlier report is not replaced by data that has yet
        // to reach the disk.
        const bool whole = file &&
                           ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                           written == text.size() && ::FlushFileBuffers(file.get());
        if (!whole) {
            // Remembered before the reset, so that a file this call did not create is not deleted.
            // The handle shares nothing and must be closed before the delete can succeed.
            const bool made = file.valid();
            file.reset();
            if (made)
                ::DeleteFileW(part.c_str());
            return false;
        }
    }
    // The block above has closed the part file by now; while open without sharing it could not be
    // moved.
    if (!::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(part.c_str());
        return false;
    }
    return true;
}

} // namespace tools
} // namespace cu
