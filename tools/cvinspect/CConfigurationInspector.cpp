/*
 * Builds one document that describes a configuration: its table, profile, filter and settings
 * files, its history, the connector directories and the record of an upgrade. Inspect lists the
 * directories and passes each file it recognises to an Inspection, which copies the file into a
 * temporary workspace and lets a reader work on that copy. The table file is read first, because
 * its system records supply the names by which the settings storages are matched to connectors.
 * Entries that a section has taken are marked, and the unmarked ones end up in otherFiles. A file
 * that cannot be read does not stop the run: its section says so and a problem is added to a
 * shared list, which is moved into the document last.
 */
#include "tools/cvinspect/CConfigurationInspector.h"

#include "configurationupgrade/handlers/ConnectorDirectories.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/cvinspect/CInspectWorkspace.h"
#include "tools/cvinspect/FilterFileReport.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/cvinspect/ProfileFileReport.h"
#include "tools/cvinspect/SettingsReport.h"
#include "tools/cvinspect/TableFileReport.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <map>
#include <vector>

namespace cu {
namespace inspect {

namespace {

using Value = CInspectValue;

// Names of the files of a configuration directory.
constexpr const wchar_t* kTableFileName = L"tables.itb";
constexpr const wchar_t* kProfileFileName = L"cvsync.psf";
constexpr const wchar_t* kFilterFileName = L"FILTERS.CV";
constexpr const wchar_t* kRuntimeSettingsName = L"Settings.cfg";
constexpr const wchar_t* kAppConfigName = L"AppConfig.ini";
constexpr const wchar_t* kUserAreaName = L"userarea.cfg";
constexpr const wchar_t* kFolderAreaPrefix = L"fldarea_";
// This extension and the suffix below are both four characters long, and the code that strips them
// subtracts a plain 4. A change of length here has to be followed in FolderNumber and Inspect.
constexpr const wchar_t* kSettingsExtension = L".cfg";
constexpr const wchar_t* kCompoundSuffix = L"comp";
// Files of the profile directory.
constexpr const wchar_t* kLinkFileName = L"cvlink.ini";
constexpr const wchar_t* kUpgradeListName = L"cvlink.upg";

// Workspace folders of the two directories, the connector directories and
// the upgrade's record.
constexpr const wchar_t* kConfigurationCopy = L"configuration";
// Copies are kept in separate workspace folders so that files of the same name from different
// directories do not meet.
constexpr const wchar_t* kProfileCopy = L"profile";
constexpr const wchar_t* kConnectorCopy = L"connectors";
constexpr const wchar_t* kRecordCopy = L"record";

// The directories that connectors keep beside the configurations directory:
// the old SyncML connector's, the new one's, the Windows Mobile connector's
// (the same name in both versions). The old SyncML connector's may also lie
// inside the configurations directory.
constexpr const wchar_t* kConnectorDirectoryNames[] = {L"SyncML Connector", L"SyncML Device Connector",
                                                       L"Windows Mobile Connector"};
constexpr const wchar_t* kOldSyncMLDirectoryName = L"SyncML Connector";
// The files of a connector directory that are INI files (besides "*.ini").
constexpr const wchar_t* kConnectorIniFiles[] = {L"Settings.cfg", L"SmlClntModel.cfg"};
// How deep a connector directory is listed (the device directories lie one
// level down).
constexpr int kConnectorDirectoryDepth = 3;

// The connector directory names: the 32 hexadecimal digits of an identifier.
constexpr size_t kIdentifierDigits = 32;
// The longest hash text of a compatibility-mode settings file ("%lX" of 32 bits).
constexpr size_t kHashDigitsMax = 8;

// One entry of a listing. link is set for any reparse point, so a junction has both directory and
// link set and callers have to test link first if they must not follow it.
struct Entry {
    std::wstring name;
    bool directory = false;
    bool link = false;
    uint64_t size = 0;
};

// Used for the sort order of listings only; comparisons of names go through EqualsNoCase.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool SameName(const std::wstring& a, const wchar_t* b) { return EqualsNoCase(a, std::wstring(b)); }

// False for empty text. Inspect relies on this: "comp.cfg" loses its extension and its suffix,
// leaving an empty base that must not pass as a hash.
bool AllHex(const std::wstring& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

// The length is tested first because the subtraction in substr would wrap around for a text
// shorter than the suffix.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix)
{
    const std::wstring tail(suffix);
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// The entries of a directory in name order (without regard to case); false
// when it is not a directory that can be listed.
bool ListDirectory(const std::wstring& directory, std::vector<Entry>& entries)
{
    // Found entries are appended to the caller's vector, which is not cleared first. An empty
    // directory still returns true, so false can be reported as a missing directory.
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW((directory + L"\\*").c_str(), &data));
    if (!find.valid()) {
        return false;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        Entry entry;
        entry.name = name;
        entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. A high half of 1 and a low half of 0 give 4294967296 bytes.
        entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back(entry);
    } while (::FindNextFileW(find.get(), &data));
    // The file system decides the order in which entries are found; sorting them makes the order
    // of the document independent of it.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return Lower(a.name) < Lower(b.name); });
    return true;
}

// The first call returns the size needed including the terminator, the second the length without
// it, so a length that reaches the buffer size means the result did not fit. Any failure returns
// the path as it was given. Trailing separators are removed, but not below three characters, so
// that "C:\" stays a root and does not become the drive-relative "C:".
std::wstring Absolute(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return path;
    std::wstring full(buffer.data(), length);
    while (full.size() > 3 && IsPathSeparator(full.back())) full.pop_back();
    return full;
}

// A sharing or lock violation gets its own wording because the user can cure it by closing the
// other program; other errors carry the system's message.
std::string CopyError(DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return "cannot be read: in use by another program";
    }
    return "cannot be copied: " + Win32Message(error);
}

// Which connector system a settings file belongs to, from the identifiers of
// the table file's system records.
class ConnectorNames {
public:
    // Enters each system under both of its identifiers, in two maps: by the hexadecimal digits,
    // which name connector directories, and by the hash, which names compatibility-mode files. A
    // document without "systems", as when the table file is missing or unreadable, leaves the maps
    // empty, and storages are then listed without a connector.
    void Add(const CInspectValue& tables)
    {
        const CInspectValue* systems = tables.Find("systems");
        if (systems == nullptr) return;
        for (const CInspectValue& system : systems->Items()) {
            for (const char* member : {"firstId", "secondId"}) {
                std::string id = system.TextOf(member);
                if (id.empty()) continue;
                // Capitals are needed before the keys are made: the hash text is computed from
                // this spelling, and Lookup raises its key to capitals before it searches.
                for (char& c : id) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                }
                Value who = Value::Object();
                who.Set("systemNumber", Value::Integer(system.IntegerOf("number")));
                who.Set("name", Value::Text(system.TextOf("name")));
                who.Set("identifier", Value::Text(id));
                // emplace keeps an existing key, so when two identifiers give the same digits or
                // the same hash, the first system in the table file is the one reported.
                byDigits_.emplace(IdentifierHexDigits(id), who);
                byHash_.emplace(ConnectorFileHashText(id), who);
            }
        }
    }
    const CInspectValue* ByDigits(const std::string& digits) const { return Lookup(byDigits_, digits); }
    const CInspectValue* ByHash(const std::string& hash) const { return Lookup(byHash_, hash); }

private:
    // Raises a to z to capitals so that a file name in small letters finds its system. The result
    // points into the map: it is valid as long as this object lives, and null means no system has
    // the key.
    static const CInspectValue* Lookup(const std::map<std::string, Value>& map, const std::string& key)
    {
        std::string upper = key;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        const auto it = map.find(upper);
        return it == map.end() ? nullptr : &it->second;
    }
    std::map<std::string, Value> byDigits_;
    std::map<std::string, Value> byHash_;
};

using Reader = std::function<std::string(const std::wstring& copy, Value& content, std::vector<std::string>& notes)>;

// One inspection: the workspace, the problems found, and the section readers.
class Inspection {
public:
    // The workspace is held by reference and has to outlive this object.
    explicit Inspection(CInspectWorkspace& workspace) : workspace_(workspace) {}

    // A section for a file: {"file", "status", ["error"], content...}. The
    // file is copied to the workspace as copyName and read there.
    Value FileSection(const std::wstring& source, const std::wstring& copyName, const std::string& shownName,
                      const Reader& reader)
    {
        // "file" must stay the first member: callers that build their own description copy a
        // section's members from index 1 on, to leave it out.
        Value section = Value::Object();
        section.Set("file", Value::Text(shownName));
        std::wstring copy;
        const DWORD copied = workspace_.CopyIn(source, copyName, &copy);
        if (copied != 0) {
            Unreadable(section, shownName, CopyError(copied));
            return section;
        }
        Value content = Value::Object();
        std::vector<std::string> notes;
        // The reader signals success with an empty string. On an error its content and notes are
        // dropped, so an unreadable section holds no partly read members.
        const std::string error = reader(copy, content, notes);
        if (!error.empty()) {
            Unreadable(section, shownName, error);
            return section;
        }
        section.Set("status", Value::Text("read"));
        for (size_t i = 0; i < content.Names().size(); ++i) {
            section.Set(content.Names()[i], content.Items()[i]);
        }
        // Notes concern a file that was read: the status stays "read", yet each note counts as a
        // problem of the document.
        for (const std::string& note : notes) {
            AddProblem(shownName, note);
        }
        return section;
    }

    // A missing file is recorded in its section but adds no problem, because not every
    // configuration has every file.
    static Value MissingSection(const std::string& shownName)
    {
        Value section = Value::Object();
        section.Set("file", Value::Text(shownName));
        section.Set("status", Value::Text("missing"));
        return section;
    }

    void AddProblem(const std::string& file, const std::string& message)
    {
        Value problem = Value::Object();
        problem.Set("file", Value::Text(file));
        problem.Set("message", Value::Text(message));
        problems_.Append(std::move(problem));
    }

    // Moves the list out, so it has to be called once, after the last section has been read.
    Value TakeProblems() { return std::move(problems_); }

    // For files that have no reader. Unlike FileSection it reports nothing, so the caller has to
    // add the problem when the result is not 0.
    DWORD Copy(const std::wstring& source, const std::wstring& copyName, std::wstring* copy)
    {
        return workspace_.CopyIn(source, copyName, copy);
    }

private:
    // Keeps section and problem list in step: the same error text goes into both.
    void Unreadable(Value& section, const std::string& shownName, const std::string& error)
    {
        section.Set("status", Value::Text("unreadable"));
        section.Set("error", Value::Text(error));
        AddProblem(shownName, error);
    }

    CInspectWorkspace& workspace_;
    Value problems_ = Value::Array();
};

// Directories are passed over, so a directory with the name of a file counts as that file missing.
// The result points into the vector, and Inspect derives an index from it, so the vector must not
// change while the pointer is in use.
const Entry* FindEntry(const std::vector<Entry>& entries, const wchar_t* name)
{
    for (const Entry& entry : entries) {
        if (!entry.directory && SameName(entry.name, name)) return &entry;
    }
    return nullptr;
}

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

Reader TableReader() { return ReadTableFile; }
Reader ProfileReader() { return ReadProfileFile; }
Reader FilterReader() { return ReadFilterFile; }
// Adapts a reader that has no notes to the Reader signature; a file read this way can add a
// problem only through its error.
Reader Plain(std::string (*read)(const std::wstring&, Value&))
{
    return [read](const std::wstring& copy, Value& content, std::vector<std::string>&) { return read(copy, content); };
}

// The folder number of "fldarea_N.cfg", or false.
bool FolderNumber(const std::wstring& name, uint32_t& number)
{
    // For "fldarea_12.cfg" the name has 14 characters, the prefix 8 and the extension 4, which
    // leaves the two digits "12". The subtraction cannot wrap: the prefix contains no dot, so a
    // name that passes both tests has room for the two side by side.
    const std::wstring prefix(kFolderAreaPrefix);
    if (name.size() <= prefix.size() || !EqualsNoCase(name.substr(0, prefix.size()), prefix) ||
        !EndsWithNoCase(name, kSettingsExtension)) {
        return false;
    }
    const std::wstring digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // "fldarea_.cfg" is refused here for its empty number. Ten digits are enough for 4294967295,
    // the largest 32-bit value, and keep wcstoull far from overflow; the test after it then
    // refuses ten-digit numbers above that, such as 4294967296.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return false;
    }
    const unsigned long long value = std::wcstoull(digits.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull) return false;
    number = static_cast<uint32_t>(value);
    return true;
}

Value OtherFile(const std::string& name, uint64_t size)
{
    Value v = Value::Object();
    v.Set("name", Value::Text(name));
    v.Set("size", Value::Integer(static_cast<int64_t>(size)));
    return v;
}

// A 64-bit FNV-1a digest of a file's bytes as 16 hexadecimal digits; empty
// when it cannot be read.
std::string FileDigest(const std::wstring& path)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::string();
    // The FNV offset basis. An empty file keeps this value as its digest, so its text differs from
    // the empty string that stands for a failed read.
    uint64_t hash = 14695981039346656037ull;
    unsigned char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
            return std::string();
        // A successful read of zero bytes is the end of the file. A read that fails part way
        // returns empty text above instead of the digest of a part.
        if (read == 0)
            break;
        for (DWORD i = 0; i < read; ++i) {
            // The order matters: FNV-1a applies the byte before it multiplies, and the product is
            // meant to wrap at 64 bits. Digests are only comparable while both stay as they are.
            hash = (hash ^ buffer[i]) * 1099511628211ull;
        }
    }
    char text[24];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool IsConnectorIniFile(const std::wstring& name)
{
    if (EndsWithNoCase(name, L".ini"))
        return true;
    for (const wchar_t* known : kConnectorIniFiles) {
        if (SameName(name, known))
            return true;
    }
    return false;
}

Value PathList(const std::vector<std::wstring>& paths)
{
    Value list = Value::Array();
    for (const std::wstring& path : paths)
        list.Append(Value::Text(WideToUtf8(path)));
    return list;
}

// The record of an upgrade (UpgradeRecord.h) read from its copy: what the
// upgrade created, replaced (with the copy of the earlier file) and set
// aside, and its warnings.
std::string ReadRecordFile(const std::wstring& copy, Value& content)
{
    // Serves both the finished record and the journal of an upgrade that has not finished;
    // "complete" carries the record's own flag. The entries are sorted by kind into separate
    // lists, each in the order of the record.
    UpgradeRecord record;
    const HRESULT hr = ReadUpgradeRecord(copy, record);
    if (FAILED(hr)) {
        return "not an upgrade record: " + ResultMessage(hr);
    }
    std::string started;
    std::vector<std::wstring> created;
    Value setAside = Value::Array();
    Value replaced = Value::Array();
    for (const UpgradeRecordEntry& entry : record.entries) {
        switch (entry.kind) {
        case UpgradeRecordKind::Started:
            // If there is more than one such entry, the last one is shown.
            started = entry.text;
            break;
        case UpgradeRecordKind::Created:
            created.push_back(entry.path);
            break;
        case UpgradeRecordKind::SetAside:
        // Both kinds have the same shape and differ in the name of the second member: "aside" for
        // a file that was set aside, "copy" for one that was replaced.
        case UpgradeRecordKind::Replaced: {
            Value moved = Value::Object();
            moved.Set("path", Value::Text(WideToUtf8(entry.path)));
            moved.Set(entry.kind == UpgradeRecordKind::SetAside ? "aside" : "copy",
                      Value::Text(WideToUtf8(entry.other)));
            (entry.kind == UpgradeRecordKind::SetAside ? setAside : replaced).Append(std::move(moved));
            break;
        }
        default:
            break;
        }
    }
    content.Set("complete", Value::Boolean(record.complete));
    content.Set("started", Value::Text(started));
    content.Set("created", PathList(created));
    content.Set("replaced", std::move(replaced));
    content.Set("setAside", std::move(setAside));
    Value& warnings = content.Set("warnings", Value::Array());
    for (const std::string& warning : record.Warnings())
        warnings.Append(Value::Text(warning));
    return std::string();
}

// A link to a directory gives false, so a connector directory that is itself a link is left out,
// in line with links inside one not being followed.
bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The files of a connector directory, its subdirectories to a depth: INI files
// with their entries (secrets masked), other files with their size and digest.
// A link is listed as one and not followed.
void ListConnectorFiles(Inspection& run, const std::wstring& directory, const std::wstring& shownDirectory,
                        const std::wstring& copyDirectory, const std::wstring& relative, int depth, Value& files)
{
    // relative is empty at the top and grows with each level. With a depth of 3, the files
    // directly in the directory and those in "a" and "a\b" are listed, while "a\b\c" is named with
    // a trailing backslash but not entered. A directory that is entered gets no item of its own
    // and shows only through its contents.
    std::vector<Entry> entries;
    ListDirectory(relative.empty() ? directory : directory + L"\\" + relative, entries);
    for (const Entry& entry : entries) {
        const std::wstring name = relative.empty() ? entry.name : relative + L"\\" + entry.name;
        const std::string shown = Utf8(shownDirectory + L"\\" + name);
        Value file = Value::Object();
        file.Set("name", Value::Text(Utf8(name) + (entry.directory ? "\\" : "")));
        // Tested before the directory flag because a junction has both. Entering one could leave
        // the connector directory or run in a circle.
        if (entry.link) {
            file.Set("link", Value::Boolean(true));
            run.AddProblem(shown, "a link: not followed");
            files.Append(std::move(file));
            continue;
        }
        if (entry.directory) {
            if (depth > 1) {
                ListConnectorFiles(run, directory, shownDirectory, copyDirectory, name, depth - 1, files);
            } else {
                files.Append(std::move(file));
            }
            continue;
        }
        file.Set("size", Value::Integer(static_cast<int64_t>(entry.size)));
        const std::wstring source = directory + L"\\" + name;
        const std::wstring copyName = copyDirectory + L"\\" + name;
        if (IsConnectorIniFile(entry.name)) {
            // FileSection adds the problem itself if the file cannot be read. The copy starts at
            // index 1 because the item already has its name, relative to the connector directory.
            const Value section = run.FileSection(source, copyName, shown, Plain(ReadIniFile));
            for (size_t k = 1; k < section.Names().size(); ++k) {
                file.Set(section.Names()[k], section.Items()[k]);
            }
        } else {
            std::wstring copy;
            const DWORD copied = run.Copy(source, copyName, &copy);
            // The digest is taken from the workspace copy. Empty text covers both failures, a copy
            // that was not made and a copy that could not be read, and the error below tells them
            // apart.
            const std::string digest = copied == 0 ? FileDigest(copy) : std::string();
            if (digest.empty()) {
                const std::string error = copied != 0 ? CopyError(copied) : "cannot be read";
                file.Set("status", Value::Text("unreadable"));
                file.Set("error", Value::Text(error));
                run.AddProblem(shown, error);
            } else {
                file.Set("status", Value::Text("read"));
                file.Set("digest", Value::Text(digest));
            }
        }
        files.Append(std::move(file));
    }
}

} // namespace

// The separator is added only if it is missing, since Absolute leaves one on a drive root. A
// profile "Main" in "D:\Data" gives "D:\Data\Main.CFG" for the configuration and "D:\Data\Main"
// for the history.
CConfigurationInspector::CConfigurationInspector(const std::wstring& directory, const std::wstring& profile)
    : directory_(Absolute(directory)), profile_(profile)
{
    std::wstring base = directory_;
    if (!base.empty() && !IsPathSeparator(base.back())) base += L"\\";
    configurationDirectory_ = base + profile_ + L".CFG";
    profileDirectory_ = base + profile_;
}

DWORD CConfigurationInspector::Inspect(CInspectValue& document)
{
    // The workspace is the one thing whose failure ends the inspection: its error is returned and
    // the document is left untouched. From here on troubles go into the document and the result is
    // 0, so a caller needs HasProblems as well as the return value.
    CInspectWorkspace workspace;
    const DWORD created = workspace.Create();
    if (created != 0) {
        return created;
    }
    Inspection run(workspace);
    document = Value::Object();
    document.Set("tool", Value::Text("cvinspect"));
    document.Set("formatVersion", Value::Integer(1));
    // location refers to the member inside document. Its last value is set before document gets
    // another member; keep that order unless Set is known to leave earlier members in place.
    Value& location = document.Set("location", Value::Object());
    location.Set("directory", Value::Text(Utf8(directory_)));
    location.Set("profile", Value::Text(Utf8(profile_)));
    location.Set("configurationDirectory", Value::Text(Utf8(configurationDirectory_)));
    location.Set("profileDirectory", Value::Text(Utf8(profileDirectory_)));

    std::vector<Entry> entries;
    // If the directory is not found, entries stays empty and the sections below come out as
    // missing, so the document has the same members either way.
    const bool configurationFound = ListDirectory(configurationDirectory_, entries);
    location.Set("configurationDirectoryFound", Value::Boolean(configurationFound));
    if (!configurationFound) {
        run.AddProblem(Utf8(FileNameOf(configurationDirectory_)), "the configuration directory does not exist");
    }
    // An upgrade into the location that has not finished (it runs, or it was
    // stopped) leaves its journal beside the configuration.
    const std::wstring journal = UpgradeJournalPath(directory_, profile_);
    const bool incomplete = ::GetFileAttributesW(journal.c_str()) != INVALID_FILE_ATTRIBUTES;
    location.Set("incomplete", Value::Boolean(incomplete));
    if (incomplete) {
        run.AddProblem(Utf8(FileNameOf(journal)),
                       "the configuration is incomplete: an upgrade into it has not finished (its journal is there)");
    }
    // One flag for each entry, by index. entries must not be sorted, extended or shortened from
    // here on.
    std::vector<bool> consumed(entries.size(), false);
    // Reads a file of the configuration directory by its fixed name, without regard to case, but
    // shows the name as it is on disk. The entry is marked even if reading fails, because its
    // section then carries the error and it should not appear again among the other files.
    const auto section = [&](const wchar_t* name, const Reader& reader) {
        const Entry* entry = FindEntry(entries, name);
        if (entry == nullptr) {
            return Inspection::MissingSection(Utf8(name));
        }
        consumed[static_cast<size_t>(entry - entries.data())] = true;
        return run.FileSection(configurationDirectory_ + L"\\" + entry->name,
                               std::wstring(kConfigurationCopy) + L"\\" + entry->name, Utf8(entry->name), reader);
    };

    // Has to come before the storages, which are matched to connectors through the systems read
    // here.
    const Value tables = section(kTableFileName, TableReader());
    ConnectorNames connectors;
    connectors.Add(tables);
    document.Set("tables", tables);
    document.Set("profiles", section(kProfileFileName, ProfileReader()));

    // Settings storages: the connector directories and the compatibility-mode files.
    Value storages = Value::Array();
    Value others = Value::Array();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.directory) {
            // Directories with other names are left unmarked and reach otherFiles in the last
            // pass.
            if (entry.name.size() != kIdentifierDigits || !AllHex(entry.name)) continue;
            // Marking the directory hides it from the last pass, so files in it that are not
            // storages have to be added to others right here, with the directory in their name.
            consumed[i] = true;
            std::vector<Entry> files;
            ListDirectory(configurationDirectory_ + L"\\" + entry.name, files);
            for (const Entry& file : files) {
                const std::string shown = Utf8(entry.name + L"\\" + file.name);
                uint32_t folder = 0;
                const bool userArea = !file.directory && SameName(file.name, kUserAreaName);
                const bool folderArea = !file.directory && FolderNumber(file.name, folder);
                if (!userArea && !folderArea) {
                    others.Append(OtherFile(shown + (file.directory ? "\\" : ""), file.size));
                    continue;
                }
                Value storage = run.FileSection(configurationDirectory_ + L"\\" + entry.name + L"\\" + file.name,
                                                std::wstring(kConfigurationCopy) + L"\\" + entry.name + L"\\" +
                                                    file.name,
                                                shown, Plain(ReadDataStorageFile));
                // Built anew so that kind and identity stand between the file name and the status.
                // The remaining members of the section, an error included, follow from index 1.
                Value described = Value::Object();
                described.Set("file", *storage.Find("file"));
                described.Set("kind", Value::Text(userArea ? "userArea" : "folderArea"));
                described.Set("identifierDigits", Value::Text(Utf8(entry.name)));
                // No "connector" member is set when no system has this identifier; the digits
                // above still show which directory it was.
                if (const CInspectValue* who = connectors.ByDigits(Utf8(entry.name))) {
                    described.Set("connector", *who);
                }
                if (folderArea) described.Set("folder", Value::Integer(folder));
                for (size_t k = 1; k < storage.Names().size(); ++k) {
                    described.Set(storage.Names()[k], storage.Items()[k]);
                }
                storages.Append(std::move(described));
            }
            continue;
        }
        if (!EndsWithNoCase(entry.name, kSettingsExtension)) continue;
        // "1A2B.cfg" gives the base "1A2B" and is read as an INI file. "1A2Bcomp.cfg" loses the
        // suffix too, gives the same base and is read as a data storage.
        std::wstring base = entry.name.substr(0, entry.name.size() - 4);
        const bool compound = EndsWithNoCase(base, kCompoundSuffix);
        if (compound) base = base.substr(0, base.size() - 4);
        // The marking comes after this test so that other ".cfg" files stay free for their own
        // sections. "Settings.cfg" has a base of eight characters, the longest allowed, but is
        // passed over because they are not all hexadecimal.
        if (base.size() > kHashDigitsMax || !AllHex(base)) continue;
        consumed[i] = true;
        Value storage = run.FileSection(configurationDirectory_ + L"\\" + entry.name,
                                        std::wstring(kConfigurationCopy) + L"\\" + entry.name, Utf8(entry.name),
                                        compound ? Plain(ReadDataStorageFile) : Plain(ReadIniFile));
        Value described = Value::Object();
        described.Set("file", *storage.Find("file"));
        described.Set("kind", Value::Text(compound ? "compatibilityStore" : "compatibility"));
        described.Set("hash", Value::Text(Utf8(base)));
        if (const CInspectValue* who = connectors.ByHash(Utf8(base))) {
            described.Set("connector", *who);
        }
        for (size_t k = 1; k < storage.Names().size(); ++k) {
            described.Set(storage.Names()[k], storage.Items()[k]);
        }
        storages.Append(std::move(described));
    }
    document.Set("storages", std::move(storages));
    document.Set("runtimeSettings", section(kRuntimeSettingsName, Plain(ReadRuntimeSettingsFile)));
    document.Set("appConfig", section(kAppConfigName, Plain(ReadIniFile)));
    document.Set("filters", section(kFilterFileName, FilterReader()));

    // The profile directory: the history index, the upgrade list and the history files.
    Value history = Value::Object();
    history.Set("directory", Value::Text(Utf8(profileDirectory_)));
    std::vector<Entry> profileEntries;
    const bool profileFound = ListDirectory(profileDirectory_, profileEntries);
    history.Set("status", Value::Text(profileFound ? "read" : "missing"));
    // Like section above, but without marks: the loop over the history files leaves out the two
    // INI files by name instead.
    const auto profileSection = [&](const wchar_t* name) {
        const Entry* entry = FindEntry(profileEntries, name);
        if (entry == nullptr) {
            return Inspection::MissingSection(Utf8(name));
        }
        return run.FileSection(profileDirectory_ + L"\\" + entry->name,
                               std::wstring(kProfileCopy) + L"\\" + entry->name, Utf8(entry->name),
                               Plain(ReadIniFile));
    };
    history.Set("links", profileSection(kLinkFileName));
    history.Set("upgradeList", profileSection(kUpgradeListName));
    Value& files = history.Set("files", Value::Array());
    for (const Entry& entry : profileEntries) {
        if (SameName(entry.name, kLinkFileName) || SameName(entry.name, kUpgradeListName)) continue;
        files.Append(OtherFile(Utf8(entry.name) + (entry.directory ? "\\" : ""), entry.size));
    }
    document.Set("history", std::move(history));

    // Read here although it is stored further down: reading marks the file, and without that the
    // loop below would list it among the other files too.
    const Value record = section(kUpgradeRecordFileName, Plain(ReadRecordFile));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!consumed[i]) {
            others.Append(OtherFile(Utf8(entries[i].name) + (entries[i].directory ? "\\" : ""), entries[i].size));
        }
    }
    document.Set("otherFiles", std::move(others));

    // The directories that connectors keep beside the configurations directory.
    std::vector<std::pair<std::wstring, std::wstring>> connectorDirectories;
    for (const wchar_t* name : kConnectorDirectoryNames) {
        std::wstring path;
        // The path is filled in by the first call, so the order of the two tests matters.
        // Connectors without such a directory are left out silently.
        if (DirectoryBesideConfigurations(directory_ + L"\\", name, path) && IsDirectory(path)) {
            connectorDirectories.emplace_back(name, path);
        }
    }
    // The old SyncML directory can therefore appear twice under one name, once beside and once
    // inside; the "directory" member tells the two apart.
    const std::wstring inside = directory_ + L"\\" + kOldSyncMLDirectoryName;
    if (IsDirectory(inside))
        connectorDirectories.emplace_back(kOldSyncMLDirectoryName, inside);
    Value& connectorList = document.Set("connectorDirectories", Value::Array());
    for (size_t i = 0; i < connectorDirectories.size(); ++i) {
        Value d = Value::Object();
        d.Set("name", Value::Text(Utf8(connectorDirectories[i].first)));
        d.Set("directory", Value::Text(Utf8(connectorDirectories[i].second)));
        Value& files = d.Set("files", Value::Array());
        // The copies go into a folder named by the index, not by the directory name, so that two
        // directories of the same name do not share their copies.
        ListConnectorFiles(run, connectorDirectories[i].second, connectorDirectories[i].first,
                           std::wstring(kConnectorCopy) + L"\\" + std::to_wstring(i), std::wstring(),
                           kConnectorDirectoryDepth, files);
        connectorList.Append(std::move(d));
    }
    document.Set("upgradeRecord", record);
    // The journal is looked for by its own path, not in the listing, so no mark is involved. It is
    // read only if it was found at the start, which keeps this section in agreement with
    // "incomplete".
    document.Set("upgradeJournal",
                 incomplete ? run.FileSection(journal, std::wstring(kRecordCopy) + L"\\" + FileNameOf(journal),
                                              Utf8(FileNameOf(journal)), Plain(ReadRecordFile))
                            : Inspection::MissingSection(Utf8(FileNameOf(journal))));
    // Has to stay after the last section: problems added once the list is moved out would not
    // reach the document.
    document.Set("problems", run.TakeProblems());
    return 0;
}

// A document without a "problems" member, such as one left empty by an Inspect that failed, gives
// false.
bool HasProblems(const CInspectValue& document)
{
    const CInspectValue* problems = document.Find("problems");
    return problems != nullptr && problems->size() != 0;
}

} // namespace inspect
} // namespace cu
