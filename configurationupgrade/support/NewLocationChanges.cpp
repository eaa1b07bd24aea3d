#include "configurationupgrade/support/NewLocationChanges.h"

#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cwchar>

namespace cu {

namespace {

constexpr char kUnit[] = "NewLocationChanges";
// Attempts at a free set-aside name within one second: "", "-2", ... "-99".
constexpr int kNameAttempts = 99;

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// YYYYMMDD-HHMMSS of the local time.
std::wstring TimeStamp()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    wchar_t text[32] = {};
    std::swprintf(text, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
    return text;
}

// The directory that holds the configurations directory newDirectory.
std::wstring HolderOf(const std::wstring& newDirectory) { return ParentPath(newDirectory); }

// Whether path is root or lies below it (any letter case).
bool IsAtOrBelow(const std::wstring& path, const std::wstring& root)
{
    if (root.empty() || path.size() < root.size() || !EqualsNoCase(path.substr(0, root.size()), root)) {
        return false;
    }
    return path.size() == root.size() || IsPathSeparator(path[root.size()]);
}

bool ContainsNoDots(const std::wstring& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of(L"\\/", start);
        const std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part == L"." || part == L"..") {
            return false;
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

bool IsConnectorPathBeside(const std::wstring& newDirectory, const std::wstring& path)
{
    const std::wstring holder = HolderOf(newDirectory);
    if (holder.empty() || !ContainsNoDots(path)) {
        return false;
    }
    for (const wchar_t* name : kConnectorDirectoriesBesideConfigurations) {
        std::wstring directory = holder;
        if (!IsPathSeparator(directory.back())) {
            directory += L'\\';
        }
        directory += name;
        if (IsAtOrBelow(path, directory)) {
            return true;
        }
    }
    return false;
}

std::wstring FreeSetAsideSuffix(const std::vector<std::wstring>& paths)
{
    const std::wstring stamp = kSetAsideMarker + TimeStamp();
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        const std::wstring candidate = attempt == 1 ? stamp : stamp + L"-" + std::to_wstring(attempt);
        bool free = true;
        for (const std::wstring& path : paths) {
            // A link whose target is missing shows as missing: what is moved
            // there is moved by name (a rename does not follow it), and a
            // name that is taken makes the move fail.
            free = free && !Exists(path + candidate);
        }
        if (free) {
            return candidate;
        }
    }
    return std::wstring();
}

CNewLocationChanges::CNewLocationChanges(const std::wstring& newDirectory, CUpgradeRecordWriter* journal)
    : newDirectory_(newDirectory), base_(HolderOf(newDirectory)), journal_(journal)
{
}

bool CNewLocationChanges::Handled(const std::wstring& path) const
{
    for (const std::wstring& done : handled_) {
        if (EqualsNoCase(done, path)) {
            return true;
        }
    }
    return false;
}

HRESULT CNewLocationChanges::Refuse(int line, const std::wstring& path, const char* why, HRESULT code)
{
    if (refusal_ == 0) {
        refusal_ = code;
    }
    return TkSSLog_Error_S(kUnit, line, (WideToUtf8(path) + why).c_str(), code);
}

HRESULT CNewLocationChanges::Examine(const std::wstring& path, PathEntry& entry)
{
    if (!IsConnectorPathBeside(newDirectory_, path)) {
        return Refuse(__LINE__, path, ": not in a connector's directory beside the configurations directory",
                      CU_HR_E_INVALIDARG);
    }
    entry = ExaminePath(base_, path);
    if (entry == PathEntry::Link) {
        return Refuse(__LINE__, path, " is a link or lies behind one; nothing is written there",
                      CU_E_LINK_IN_NEW_LOCATION);
    }
    return CU_S_OK;
}

HRESULT CNewLocationChanges::Record(UpgradeRecordKind kind, const std::wstring& path, const std::wstring& other)
{
    if (journal_ == nullptr) {
        return CU_S_OK;
    }
    const HRESULT hr = journal_->Append(RecordPath(kind, path, other));
    if (Failed(hr)) {
        // Nothing is changed that the journal does not announce, and the
        // upgrade fails: what was not written is missing from it.
        return Refuse(__LINE__, path, ": the upgrade's journal cannot be written", CU_E_UPGRADE_RECORD);
    }
    return CU_S_OK;
}

HRESULT CNewLocationChanges::MakeDirectory(const std::wstring& path)
{
    PathEntry entry = PathEntry::Missing;
    HRESULT hr = Examine(path, entry);
    if (Failed(hr)) {
        return hr;
    }
    if (entry == PathEntry::Plain) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return CU_S_OK;
        }
        return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), ResultFromWin32(ERROR_ALREADY_EXISTS));
    }
    hr = Record(UpgradeRecordKind::Created, path);
    if (Failed(hr)) {
        return hr;
    }
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            // Missing a moment ago, yet there: a link whose target is missing.
            return Refuse(__LINE__, path, " is a link; nothing is written there", CU_E_LINK_IN_NEW_LOCATION);
        }
        return ResultFromWin32(static_cast<long>(error));
    }
    handled_.push_back(path);
    return CU_S_OK;
}

HRESULT CNewLocationChanges::PrepareFile(const std::wstring& path)
{
    if (Handled(path)) {
        return CU_S_OK;
    }
    PathEntry entry = PathEntry::Missing;
    HRESULT hr = Examine(path, entry);
    if (Failed(hr)) {
        return hr;
    }
    if (entry == PathEntry::Missing) {
        hr = Record(UpgradeRecordKind::Created, path);
        if (Failed(hr)) {
            return hr;
        }
        // A link whose target is missing shows as missing, yet a write to its
        // name would create the target: a name that cannot be created anew is
        // refused. The probe goes again at once; the write creates the file.
        UniqueFile probe(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!probe) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                return Refuse(__LINE__, path, " is a link; nothing is written there", CU_E_LINK_IN_NEW_LOCATION);
            }
            return ResultFromWin32(static_cast<long>(error));
        }
        probe.reset();
        ::DeleteFileW(path.c_str());
        handled_.push_back(path);
        return CU_S_OK;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), ResultFromWin32(ERROR_DIRECTORY));
    }
    if (journal_ == nullptr) {
        // Outside an upgrade nothing is set aside: there is no record to undo it from.
        return CU_S_OK;
    }
    // The file that was there is moved aside whole (a rename: its bytes,
    // times and other names stay as they were) and a copy takes its place.
    const std::wstring suffix = FreeSetAsideSuffix({path});
    if (suffix.empty()) {
        return TkSSLog_Error_S(kUnit, __LINE__, ("no free name to set aside " + WideToUtf8(path)).c_str(),
                               CU_E_SET_ASIDE_FAILED);
    }
    const std::wstring aside = path + suffix;
    hr = Record(UpgradeRecordKind::Replaced, path, aside);
    if (Failed(hr)) {
        return hr;
    }
    if (!::MoveFileW(path.c_str(), aside.c_str())) {
        const long error = static_cast<long>(::GetLastError());
        return TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(path).c_str(), error, CU_E_SET_ASIDE_FAILED);
    }
    if (!::CopyFileW(aside.c_str(), path.c_str(), TRUE)) {
        const long error = static_cast<long>(::GetLastError());
        // Put back at once: the write does not happen.
        ::MoveFileW(aside.c_str(), path.c_str());
        return TkSSLog_Error_SL(kUnit, __LINE__, WideToUtf8(path).c_str(), error, ResultFromWin32(error));
    }
    LogCourseTracef("%s was there before the upgrade; set aside to %s", WideToUtf8(path).c_str(),
                    WideToUtf8(aside).c_str());
    handled_.push_back(path);
    return CU_S_OK;
}

} // namespace cu
