#include "configurationupgrade/manager/CNewLocationGuard.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/manager/UpgradeUndo.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeWarnings.h"

#include <utility>

namespace cu {

namespace {

constexpr char kUnit[] = "CNewLocationGuard";

// True for files, directories and links alike; a path whose attributes cannot be read counts as
// absent.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// path without trailing separators (but "C:\" stays).
std::wstring Trimmed(const std::wstring& path)
{
    std::wstring trimmed = path;
    while (trimmed.size() > 1 && IsPathSeparator(trimmed.back()) && !(trimmed.size() == 3 && trimmed[1] == L':')) {
        trimmed.pop_back();
    }
    return trimmed;
}

// Logs text about path; never throws, for the paths out of a failure.
void LogPath(int line, const std::wstring& path, const char* text, long code) noexcept
{
    try {
        TkSSLog_Error_S(kUnit, line, (WideToUtf8(path) + text).c_str(), code);
    } catch (...) {
        TkSSLog_Error_S(kUnit, line, text, code);
    }
}

void TraceMove(const std::wstring& from, const char* what, const std::wstring& to) noexcept
{
    try {
        LogCourseTracef("%s%s%s", WideToUtf8(from).c_str(), what, WideToUtf8(to).c_str());
    } catch (...) {
        // A trace that finds no memory is lost.
    }
}

} // namespace

NewLocationObstacle FindLinkInNewLocation(const ConfigurationLocation& location)
{
    NewLocationObstacle obstacle;
    for (const std::wstring& path : {location.ProfileDirectory(), location.ConfigurationDirectory(),
                                     UpgradeJournalPath(location.directory(), location.profile())}) {
        if (ExaminePath(location.directory(), path) == PathEntry::Link) {
            obstacle.code = CU_E_LINK_IN_NEW_LOCATION;
            obstacle.path = path;
            obstacle.why = "is a link (or a directory on its way is one)";
            break;
        }
    }
    return obstacle;
}

NewLocationObstacle FindNotAConfiguration(const ConfigurationLocation& location)
{
    NewLocationObstacle obstacle;
    const std::wstring profileDirectory = location.ProfileDirectory();
    const std::wstring configurationDirectory = location.ConfigurationDirectory();
    const bool profileThere = Exists(profileDirectory);
    const bool configurationThere = Exists(configurationDirectory);
    if (!profileThere && !configurationThere) {
        return obstacle;
    }
    obstacle.code = CU_E_NOT_A_CONFIGURATION;
    // A configuration: its directory with the files the engine makes first,
    // and the profile directory beside it (or none).
    if (configurationThere && !IsDirectory(configurationDirectory)) {
        obstacle.path = configurationDirectory;
        obstacle.why = "is a file, not a configuration's directory";
        return obstacle;
    }
    if (configurationThere) {
        for (const wchar_t* file : {kTableFileName, kProfileFileName}) {
            const std::wstring path = configurationDirectory + L"\\" + file;
            if (ExaminePath(location.directory(), path) != PathEntry::Plain || IsDirectory(path)) {
                obstacle.path = configurationDirectory;
                obstacle.why = "is in the way and is not a configuration: it holds no file " + WideToUtf8(file);
                return obstacle;
            }
        }
    }
    if (profileThere && !IsDirectory(profileDirectory)) {
        obstacle.path = profileDirectory;
        obstacle.why = "is a file, not a configuration's profile directory";
        return obstacle;
    }
    if (!configurationThere) {
        obstacle.path = profileDirectory;
        obstacle.why = "is in the way and is not a configuration: it has no " +
                       WideToUtf8(FileNameOf(configurationDirectory)) + " beside it";
        return obstacle;
    }
    obstacle.code = CU_S_OK;
    return obstacle;
}

CNewLocationGuard::CNewLocationGuard(const ConfigurationLocation& oldLocation, const ConfigurationLocation& newLocation)
    : old_(oldLocation), location_(newLocation), profileDirectory_(newLocation.ProfileDirectory()),
      configurationDirectory_(newLocation.ConfigurationDirectory()),
      journalPath_(UpgradeJournalPath(newLocation.directory(), newLocation.profile()))
{
}

CNewLocationGuard::~CNewLocationGuard()
{
    if (begun_ && !finished_) {
        RollBack();
    }
}

HRESULT CNewLocationGuard::CheckNoLinks() const
{
    const NewLocationObstacle link = FindLinkInNewLocation(location_);
    if (Failed(link.code)) {
        LogPath(__LINE__, link.path, " is a link; nothing is written, moved or removed there", link.code);
    }
    return link.code;
}

HRESULT CNewLocationGuard::CheckOnlyAConfiguration() const
{
    const NewLocationObstacle obstacle = FindNotAConfiguration(location_);
    if (Failed(obstacle.code)) {
        LogPath(__LINE__, obstacle.path, (" " + obstacle.why + "; left as it is").c_str(), obstacle.code);
    }
    return obstacle.code;
}

HRESULT CNewLocationGuard::Append(const UpgradeRecordEntry& entry)
{
    const HRESULT hr = journal_.Append(entry);
    if (Failed(hr)) {
        TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(journalPath_).c_str(), hr, CU_E_UPGRADE_RECORD);
        return CU_E_UPGRADE_RECORD;
    }
    return CU_S_OK;
}

HRESULT CNewLocationGuard::StartJournal()
{
    // The directories that are to hold the location and are missing, made
    // from the outermost on (the journal lies in the innermost).
    std::vector<std::wstring> missing;
    for (std::wstring directory = Trimmed(location_.directory()); !directory.empty() && !Exists(directory);
         directory = ParentPath(directory)) {
        missing.insert(missing.begin(), directory);
    }
    // Room for every holder first, and each moved in: a directory that was
    // made is always noted.
    holders_.reserve(missing.size());
    for (std::wstring& directory : missing) {
        if (!::CreateDirectoryW(directory.c_str(), nullptr)) {
            const long error = static_cast<long>(::GetLastError());
            LogPath(__LINE__, directory, " cannot be made", ResultFromWin32(error));
            for (auto made = holders_.rbegin(); made != holders_.rend(); ++made) {
                ::RemoveDirectoryW(made->c_str());
            }
            holders_.clear();
            return ResultFromWin32(error);
        }
        holders_.push_back(std::move(directory));
    }
    HRESULT hr = journal_.Create(journalPath_);
    if (Failed(hr)) {
        TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(journalPath_).c_str(), hr, CU_E_UPGRADE_RECORD);
        for (auto made = holders_.rbegin(); made != holders_.rend(); ++made) {
            ::RemoveDirectoryW(made->c_str());
        }
        holders_.clear();
        return CU_E_UPGRADE_RECORD;
    }
    begun_ = true;
    hr = Append(RecordStarted(UpgradeRecordTimeNow(), ::GetCurrentProcessId()));
    if (Succeeded(hr))
        hr = Append(RecordPath(UpgradeRecordKind::Old, old_.ConfigurationDirectory()));
    if (Succeeded(hr))
        hr = Append(RecordPath(UpgradeRecordKind::New, configurationDirectory_));
    for (const std::wstring& holder : holders_) {
        if (Succeeded(hr))
            hr = Append(RecordPath(UpgradeRecordKind::Holder, holder));
    }
    return hr;
}

HRESULT CNewLocationGuard::SetAsideEarlierConfiguration()
{
    const bool profileThere = Exists(profileDirectory_);
    const bool configurationThere = Exists(configurationDirectory_);
    if (!profileThere && !configurationThere) {
        return CU_S_OK;
    }
    // One stamp for both, free for both.
    const std::wstring suffix = FreeSetAsideSuffix({profileDirectory_, configurationDirectory_});
    if (suffix.empty()) {
        LogPath(__LINE__, configurationDirectory_, ": no free name to set it aside", CU_E_SET_ASIDE_FAILED);
        return CU_E_SET_ASIDE_FAILED;
    }
    struct Move {
        bool there;
        const std::wstring& path;
        std::wstring& aside;
    };
    const Move moves[] = {{configurationThere, configurationDirectory_, configurationAside_},
                          {profileThere, profileDirectory_, profileAside_}};
    for (const Move& move : moves) {
        if (!move.there) {
            continue;
        }
        const std::wstring aside = move.path + suffix;
        HRESULT hr = Append(RecordPath(UpgradeRecordKind::SetAside, move.path, aside));
        if (Failed(hr)) {
            return hr;
        }
        if (!::MoveFileW(move.path.c_str(), aside.c_str())) {
            const long error = static_cast<long>(::GetLastError());
            LogPath(__LINE__, move.path, " cannot be set aside", error);
            return CU_E_SET_ASIDE_FAILED;
        }
        move.aside = aside;
        TraceMove(move.path, " was there before the upgrade; set aside to ", aside);
    }
    return CU_S_OK;
}

HRESULT CNewLocationGuard::Begin()
{
    HRESULT hr = lock_.Acquire(location_.directory(), location_.profile());
    if (Failed(hr)) {
        return hr;
    }
    hr = CheckNoLinks();
    if (Failed(hr)) {
        return hr;
    }
    // An upgrade into this location that was stopped left its journal: what
    // it did is undone, and what was there before it is there again.
    hr = UndoUpgradeJournalLocked(location_.directory(), location_.profile());
    if (hr == CU_S_OK) {
        TraceMove(journalPath_, ": an interrupted upgrade was undone", std::wstring());
    } else if (Failed(hr)) {
        LogPath(__LINE__, journalPath_, ": the interrupted upgrade it lists cannot be undone", hr);
        return hr;
    }
    hr = CheckOnlyAConfiguration();
    if (Succeeded(hr))
        hr = StartJournal();
    if (Succeeded(hr))
        hr = SetAsideEarlierConfiguration();
    // The engine makes both directories next.
    if (Succeeded(hr))
        hr = Append(RecordPath(UpgradeRecordKind::Created, configurationDirectory_));
    if (Succeeded(hr))
        hr = Append(RecordPath(UpgradeRecordKind::Created, profileDirectory_));
    if (Succeeded(hr)) {
        changes_.reset(new CNewLocationChanges(location_.directory(), &journal_));
        ClearUpgradeWarnings();
    }
    return hr;
}

HRESULT CNewLocationGuard::Complete()
{
    if (!begun_ || finished_) {
        return CU_E_UPGRADE_RECORD;
    }
    HRESULT hr = changes_ ? changes_->refusal() : CU_S_OK;
    if (Failed(hr)) {
        return hr;
    }
    for (const std::string& warning : TakeUpgradeWarnings()) {
        hr = Append(RecordWarning(warning));
        if (Failed(hr)) {
            return hr;
        }
    }
    hr = Append(RecordComplete(UpgradeRecordTimeNow()));
    if (Failed(hr)) {
        return hr;
    }
    journal_.Close();
    const std::wstring record = UpgradeRecordPath(location_.directory(), location_.profile());
    if (ExaminePath(location_.directory(), record) != PathEntry::Missing ||
        !::MoveFileW(journalPath_.c_str(), record.c_str())) {
        LogPath(__LINE__, record, " cannot be written", CU_E_UPGRADE_RECORD);
        return CU_E_UPGRADE_RECORD;
    }
    finished_ = true;
    if (!configurationAside_.empty()) {
        TraceMove(configurationDirectory_, " before the upgrade stays at ", configurationAside_);
    }
    if (!profileAside_.empty()) {
        TraceMove(profileDirectory_, " before the upgrade stays at ", profileAside_);
    }
    lock_.Release();
    return CU_S_OK;
}

void CNewLocationGuard::RollBack() noexcept
{
    if (begun_ && !finished_) {
        journal_.Close();
        const HRESULT hr = UndoUpgradeJournalLocked(location_.directory(), location_.profile());
        if (Failed(hr)) {
            LogPath(__LINE__, journalPath_,
                    ": the failed upgrade cannot be undone completely; the journal lists what is left", hr);
        }
        finished_ = true;
    }
    lock_.Release();
}

} // namespace cu
