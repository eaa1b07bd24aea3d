/*
 * Finds out, after a call of the upgrade library has failed, which file, directory, registration
 * or earlier run caused it, and words that as one line. ExplainFailure picks the checks by result
 * code, by whether the request is an upgrade and by which call failed. The checks examine the disk
 * and the registry anew, so they describe the state after the failure. Where they no longer find a
 * cause, many return an empty string, which means that nothing can be said.
 * UnknownMainConnectorWarning uses the same connector search for an upgrade that can go ahead
 * without a matching main connector.
 */
#include "tools/cvupgrade/FailureCauses.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/ConnectorDirectories.h"
#include "configurationupgrade/manager/CNewLocationGuard.h"
#include "configurationupgrade/manager/UpgradeUndo.h"
#include "configurationupgrade/support/ConfigurationLocation.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/NewLocationChanges.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tools/cvinspect/CInspectWorkspace.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/cvinspect/ProfileFileReport.h"
#include "tools/cvinspect/TableFileReport.h"

#include <objbase.h>

#include <cwctype>
#include <vector>

namespace cu {
namespace tools {

namespace {

using inspect::CInspectValue;

constexpr wchar_t kEngineLibrary[] = L"cvsyncEx.dll";
constexpr char kEngineExport[] = "CreateSyncEngineSession";
constexpr wchar_t kDescriptionFile[] = L"configurationupgrade.xml";

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Asks for the size first, which includes the terminating null, then for the path itself. If
// either call fails, or the path has outgrown the buffer in between, the path comes back as it was
// given, so messages still have something to name.
std::wstring FullPath(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed + 1, buffer.data(), nullptr);
    return length == 0 || length > needed ? path : std::wstring(buffer.data(), length);
}

typedef std::string (*FileReader)(const std::wstring&, CInspectValue&, std::vector<std::string>&);

// Reads a copy of path with one of the inspector's readers; "" when it reads,
// else why not. content receives what was read.
std::string ReadCopy(const std::wstring& path, FileReader reader, CInspectValue& content)
{
    // The workspace has to live until the reader is done, since the copy is made through it. A
    // failure to create it or to copy the file in is returned as the reason, just as a reader's
    // own message is. The reader's notes are dropped.
    inspect::CInspectWorkspace workspace;
    DWORD error = workspace.Create();
    std::wstring copy;
    if (error == 0) {
        error = workspace.CopyIn(path, L"copy", &copy);
    }
    if (error != 0) {
        return inspect::Win32Message(error);
    }
    std::vector<std::string> notes;
    return reader(copy, content, notes);
}

std::wstring ConfigurationDirectory(const std::wstring& directory, const std::wstring& profile)
{
    return ConfigurationLocation(directory.c_str(), profile.c_str()).ConfigurationDirectory();
}

// Which of the checks of an old configuration fails: its directory, the
// profile's configuration directory, tables.itb (present, readable, with
// records), cvsync.psf (present, sound, its header readable).
std::string ExplainOldConfiguration(const UpgradeRequest& request)
{
    const std::string oldText = WideToUtf8(request.oldDirectory);
    if (!IsDirectory(request.oldDirectory)) {
        return "--old " + oldText + ": directory missing";
    }
    const std::wstring configuration = ConfigurationDirectory(request.oldDirectory, request.oldProfile);
    const std::string configurationText = WideToUtf8(configuration);
    if (!IsDirectory(configuration)) {
        return "--old-profile " + WideToUtf8(request.oldProfile) + ": profile missing (no directory " +
               configurationText + ")";
    }
    const std::wstring tables = configuration + L"\\tables.itb";
    if (!IsFile(tables)) {
        return configurationText + "\\tables.itb missing or unusable: the file does not exist";
    }
    CInspectValue content = CInspectValue::Object();
    std::string why = ReadCopy(tables, inspect::ReadTableFile, content);
    if (why.empty()) {
        // A report without "dataFile" is not taken as a fault; a record count of zero or less is.
        const CInspectValue* dataFile = content.Find("dataFile");
        if (dataFile != nullptr && dataFile->IntegerOf("records") <= 0)
            why = "it holds no records";
    }
    if (!why.empty()) {
        return configurationText + "\\tables.itb missing or unusable: " + why;
    }
    const std::wstring profiles = configuration + L"\\cvsync.psf";
    if (!IsFile(profiles)) {
        return configurationText + "\\cvsync.psf unusable: the file does not exist";
    }
    // Starts from a fresh object, so that nothing read from tables.itb mixes with what is read
    // from cvsync.psf.
    content = CInspectValue::Object();
    why = ReadCopy(profiles, inspect::ReadProfileFile, content);
    if (!why.empty()) {
        return configurationText + "\\cvsync.psf unusable: " + why;
    }
    // All checks passed, so none of them explains the failure.
    return std::string();
}

// The first refusal of the library's location checks, in the library's order.
std::string ExplainLocation(const UpgradeRequest& request, HRESULT hr)
{
    const ConfigurationLocation oldLocation(request.oldDirectory.c_str(), request.oldProfile.c_str());
    const ConfigurationLocation newLocation(request.newDirectory.c_str(), request.newProfile.c_str());
    ConfigurationLocation::Problem problem = oldLocation.Examine("old");
    // Each later check runs only while the ones before it succeeded, so problem ends up holding
    // the first refusal. The new location, and whether the two lie apart, matter for an upgrade
    // alone: a parse has no new location.
    if (SUCCEEDED(problem.code) && request.upgrade)
        problem = newLocation.Examine("new");
    if (SUCCEEDED(problem.code) && request.upgrade)
        problem = ConfigurationLocation::ExamineApart(oldLocation, newLocation);
    // The cause counts only when its code is the one that the library returned. Otherwise this
    // would explain a different problem from the one that made the call fail.
    return problem.code == hr ? problem.cause : std::string();
}

// The product's registration and directory; "" when both are there.
std::string ExplainRegistration(const GUID& product, std::wstring& directory)
{
    // directory is an output: callers go on to build paths from it, which they may do only after
    // an empty result.
    const std::string id = GuidText(product);
    if (!RegisteredProductPath(product, directory)) {
        return "product " + id + " is not registered (HKCR\\CLSID\\" + id + "\\ProductPath)";
    }
    if (!IsDirectory(directory)) {
        return "product " + id + ": its directory " + WideToUtf8(directory) + " is missing";
    }
    return std::string();
}

// Why the library found no sync engine: the registration, then the library
// file and its entry point.
std::string ExplainEngine(const GUID& product)
{
    std::wstring directory;
    std::string cause = ExplainRegistration(product, directory);
    if (!cause.empty())
        return cause;
    const std::wstring path = directory + L"\\" + kEngineLibrary;
    const std::string id = GuidText(product);
    if (!IsFile(path)) {
        return "product " + id + ": " + WideToUtf8(path) + " is missing";
    }
    // Mapped only, so that none of its code runs here.
    UniqueModule engine(::LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!engine) {
        return "product " + id + ": the sync engine " + WideToUtf8(path) +
               " cannot be loaded: " + inspect::Win32Message(::GetLastError());
    }
    // The export can be looked up although the library was only mapped, because its export table
    // is part of the mapped image.
    if (::GetProcAddress(engine.get(), kEngineExport) == nullptr) {
        return "product " + id + ": the sync engine " + WideToUtf8(path) + " has no " + kEngineExport + " export";
    }
    return std::string();
}

std::string ExplainDescription(const GUID& product)
{
    std::wstring directory;
    std::string cause = ExplainRegistration(product, directory);
    if (!cause.empty())
        return cause;
    std::vector<DescribedConnector> connectors;
    // Only the message matters here; the connectors that were read are dropped.
    cause = ReadProductDescription(directory + L"\\" + kDescriptionFile, connectors);
    return cause.empty() ? std::string() : "the upgrade description " + cause;
}

// Reads the main connector's number, name and id from a copy of the old tables.itb. The result has
// three levels: read stays false when the file or its header cannot be read; with read true but no
// name, the header names a system that the file does not hold; otherwise the name and, where it
// parses, the id are filled in.
OldMainConnector ReadOldMainConnector(const UpgradeRequest& request)
{
    OldMainConnector old;
    CInspectValue content = CInspectValue::Object();
    const std::wstring tables = ConfigurationDirectory(request.oldDirectory, request.oldProfile) + L"\\tables.itb";
    if (!ReadCopy(tables, inspect::ReadTableFile, content).empty())
        return old;
    const CInspectValue* header = content.Find("header");
    if (header == nullptr)
        return old;
    old.read = true;
    old.system = header->IntegerOf("mainSystem");
    const CInspectValue* system = inspect::FindSystem(content, old.system);
    if (system == nullptr)
        return old;
    old.name = system->TextOf("name");
    // The second id stands in only when the first is empty.
    std::string id = system->TextOf("firstId");
    if (id.empty())
        id = system->TextOf("secondId");
    GUID parsed{};
    const std::wstring wide = Utf8ToWide(id);
    // Parsing the id and writing it again with GuidText gives it one spelling, whatever form the
    // file had. Text that is not a GUID leaves old.id empty.
    if (!wide.empty() && SUCCEEDED(::IIDFromString(const_cast<wchar_t*>(wide.c_str()), &parsed))) {
        old.id = Utf8ToWide(GuidText(parsed));
    }
    return old;
}

MainConnectorFinding FindMainConnectorOf(const UpgradeRequest& request)
{
    std::wstring directory;
    MainConnectorFinding finding;
    finding.cause = ExplainRegistration(request.product, directory);
    if (!finding.cause.empty())
        return finding;
    return FindMainConnector(directory, ReadOldMainConnector(request));
}

// Why parse found no handler for the old main connector (the library's
// generic failure).
std::string ExplainMainConnector(const UpgradeRequest& request)
{
    // The tests go from the outside in: product and description, whether the search came to a
    // result, whether a new connector replaces the old one, and whether that connector has a
    // handler. The last sentence is what remains when all of these are in order.
    const MainConnectorFinding finding = FindMainConnectorOf(request);
    if (!finding.cause.empty())
        return finding.cause;
    // The search came to no result, so nothing is claimed about the connector.
    if (!finding.determined)
        return std::string();
    const std::string old = "the old main connector " + OldMainConnectorText(finding.old);
    if (!finding.replaced) {
        return old + " has no connector in the new version: no installed CONNECTOR of the product's " +
               WideToUtf8(kDescriptionFile) + " names it in an OLDVERSION, so no upgrade handler reads its user name";
    }
    const std::string connector = "the new connector " + DescribedConnectorText(finding) + " of " + old;
    if (!finding.handlerProblem.empty()) {
        return connector + " has no upgrade handler: " + finding.handlerProblem;
    }
    return connector + ": its upgrade handler could not be made or failed to read the old user name";
}

// The component of the new directory that keeps anything from being made
// there (a device name, a file on its way, a directory that could not be
// created); empty when every directory of the path is there.
std::string ExplainNewDirectory(const UpgradeRequest& request, HRESULT hr, std::wstring& deepest)
{
    const std::string argument = "--new " + WideToUtf8(request.newDirectory);
    // A device name anywhere in the directory.
    size_t start = 0;
    const std::wstring& directory = request.newDirectory;
    // Splits at both kinds of separator. "C:\data\new" has separators at 2 and 7 and length 11, so
    // start runs 0, 3, 8 and the parts are "C:", "data" and "new"; the next start is 12, which
    // ends the loop. Empty parts, as between doubled separators, are skipped.
    while (start <= directory.size()) {
        size_t end = directory.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = directory.size();
        const std::wstring component = directory.substr(start, end - start);
        if (!component.empty() && ConfigurationLocation::NamesDevice(component)) {
            return argument + ": " + WideToUtf8(component) + " names a device, not a directory";
        }
        start = end + 1;
    }
    const std::wstring full = FullPath(directory);
    std::wstring existing;
    // Grows the path one component at a time and stops at the first that is missing or is no
    // directory. For "C:\data\new" the prefixes tested are "C:\data" and "C:\data\new": the bare
    // drive "C:" is passed over. The round at i == full.size() takes the last component, which no
    // separator ends.
    for (size_t i = 0; i <= full.size(); ++i) {
        if (i != full.size() && full[i] != L'\\')
            continue;
        const std::wstring prefix = full.substr(0, i);
        // Leaves out prefixes that are no component of their own: the empty one, a drive letter
        // with its colon, and one that ends in a separator.
        if (prefix.empty() || (prefix.size() == 2 && prefix[1] == L':') || prefix.back() == L'\\')
            continue;
        if (!Exists(prefix)) {
            // The system text comes from the library's result, not from the test just made,
            // because it tells why the creation failed at the time.
            const std::string text = inspect::SystemText(static_cast<DWORD>(hr));
            return argument + ": " + WideToUtf8(prefix) + " could not be created" +
                   (existing.empty() ? std::string() : " in " + WideToUtf8(existing)) +
                   (text.empty() ? std::string() : ": " + text);
        }
        if (!IsDirectory(prefix)) {
            return argument + ": " + WideToUtf8(prefix) +
                   " is a file, not a directory: nothing can be created below it";
        }
        // Remembers the last directory that was there, so that the message can say in which one
        // the next could not be created.
        existing = prefix;
    }
    // Set only when every component is there; after a non-empty result the caller must not use it.
    deepest = full;
    return std::string();
}

// The component of the new directory that keeps the configuration from being
// made (a file, a device), else the deepest existing directory and what could
// not be created or written in it.
std::string ExplainNewLocationWrite(const UpgradeRequest& request, HRESULT hr)
{
    std::wstring full;
    const std::string directory = ExplainNewDirectory(request, hr, full);
    if (!directory.empty())
        return directory;
    const ConfigurationLocation location(request.newDirectory.c_str(), request.newProfile.c_str());
    const std::string text = inspect::SystemText(static_cast<DWORD>(hr));
    // The directory itself is fine, so the two that the upgrade makes in it are tried next. The
    // first that is absent is named as the one that could not be created; if both are there, the
    // failure is put down to writing in them.
    for (const std::wstring& path : {location.ProfileDirectory(), location.ConfigurationDirectory()}) {
        if (!Exists(path)) {
            return WideToUtf8(FullPath(path)) + " could not be created in " + WideToUtf8(full) +
                   (text.empty() ? std::string() : ": " + text);
        }
    }
    return "the new configuration in " + WideToUtf8(full) + " could not be written" +
           (text.empty() ? std::string() : ": " + text);
}

// The refusals of the new location's guard, found with the guard's own checks.

std::string NewText(const std::wstring& path) { return WideToUtf8(FullPath(path)); }

ConfigurationLocation NewLocationOf(const UpgradeRequest& request)
{
    return ConfigurationLocation(request.newDirectory.c_str(), request.newProfile.c_str());
}

std::string ExplainNotAConfiguration(const UpgradeRequest& request)
{
    const NewLocationObstacle obstacle = FindNotAConfiguration(NewLocationOf(request));
    // With any other code the obstacle is not the one being explained, perhaps because it has gone
    // since, and nothing is said.
    if (obstacle.code != CU_E_NOT_A_CONFIGURATION)
        return std::string();
    return "new location: " + NewText(obstacle.path) + " " + obstacle.why +
           "; it is left untouched (move it away, or give another --new or --new-profile)";
}

// The first link (ExaminePath) among entry and what it holds, depth levels down.
bool FindLinkBelow(const std::wstring& base, const std::wstring& entry, int depth, std::wstring& link)
{
    // The entry itself is examined before its contents, so a link is reported and never entered.
    // That also keeps the search from running in circles through a link that leads back up.
    const PathEntry found = ExaminePath(base, entry);
    if (found == PathEntry::Link) {
        link = entry;
        return true;
    }
    // With depth 0 just the entry is looked at. A call with depth 2 covers the directory, what it
    // holds, and what the directories in it hold.
    if (found != PathEntry::Plain || depth == 0 || !IsDirectory(entry))
        return false;
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    {
        // The names are collected first and the search is closed at the end of this block, so no
        // search handle stays open while the recursion goes down.
        UniqueFindHandle search(::FindFirstFileW((entry + L"\\*").c_str(), &data));
        if (!search)
            return false;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (::FindNextFileW(search.get(), &data));
    }
    for (const std::wstring& name : names) {
        if (FindLinkBelow(base, entry + L"\\" + name, depth - 1, link))
            return true;
    }
    return false;
}

std::string ExplainLinkInNewLocation(const UpgradeRequest& request)
{
    const ConfigurationLocation location = NewLocationOf(request);
    // The guard's own search comes first. Only when it finds no link are the connector directories
    // searched, which lie beside the configurations directory and not within it.
    NewLocationObstacle obstacle = FindLinkInNewLocation(location);
    std::wstring link = obstacle.path;
    if (obstacle.code != CU_E_LINK_IN_NEW_LOCATION) {
        // The connector directories beside the configurations directory, and
        // their files and device directories, below the directory that holds it.
        const std::wstring withSeparator = ConfigurationLocation::JoinPath(FullPath(request.newDirectory), L"");
        std::wstring holder = withSeparator;
        // Trailing separators are removed before ParentPath is asked, so that it starts from the
        // directory's name and not from an empty last part.
        while (!holder.empty() && IsPathSeparator(holder.back()))
            holder.pop_back();
        holder = ParentPath(holder);
        for (const wchar_t* name : kConnectorDirectoriesBesideConfigurations) {
            std::wstring directory;
            if (DirectoryBesideConfigurations(withSeparator, name, directory) &&
                FindLinkBelow(holder, directory, 2, link)) {
                break;
            }
        }
    }
    // Neither search found the link again, so the message refers to the library's log and names no
    // path.
    if (link.empty()) {
        return "new location: a link stands where the upgrade would write, move or remove something (the library's "
               "log names it); nothing was changed";
    }
    return "new location: " + NewText(link) +
           " is a link (or a directory on its way is one): the upgrade writes, moves and removes nothing through a "
           "link; nothing was changed";
}

std::string ExplainUpgradeRunning(const UpgradeRequest& request)
{
    const ConfigurationLocation location = NewLocationOf(request);
    const std::wstring journal = UpgradeJournalPath(request.newDirectory, request.newProfile);
    const std::string target = NewText(location.ConfigurationDirectory());
    UpgradeRecord record;
    // The journal of the running upgrade tells who holds the location. When it cannot be read, or
    // has no Started entry, the general sentence at the end is used, which also allows for an undo
    // in progress.
    if (SUCCEEDED(ReadUpgradeRecord(journal, record))) {
        for (const UpgradeRecordEntry& entry : record.entries) {
            if (entry.kind == UpgradeRecordKind::Started) {
                return "new location: another upgrade into " + target + " is running (process " +
                       std::to_string(entry.processId) + ", started " + entry.text + "; its journal " +
                       NewText(journal) + "): it holds the location until it ends; nothing was changed";
            }
        }
    }
    return "new location: another upgrade into " + target +
           " (or the undo of one) is running: it holds the location's lock until it ends; nothing was changed";
}

// "removing PATH", "putting PATH back from ASIDE", for the entries an undo
// has left, in the order it takes them.
std::string EntriesLeft(const UpgradeRecord& record)
{
    constexpr size_t kNamed = 4;
    std::vector<std::string> left;
    // Runs from the last entry to the first, the order in which an undo works. The test i-- > 0
    // compares before it decrements, so index 0 is still visited and an empty record ends the loop
    // at once.
    for (size_t i = record.entries.size(); i-- > 0;) {
        const UpgradeRecordEntry& entry = record.entries[i];
        // Other kinds of entry, such as Started, describe the run and leave nothing to undo, so
        // they are not listed.
        if (entry.kind == UpgradeRecordKind::Created) {
            left.push_back("removing " + NewText(entry.path));
        } else if (entry.kind == UpgradeRecordKind::Replaced || entry.kind == UpgradeRecordKind::SetAside) {
            left.push_back("putting " + NewText(entry.path) + " back from " + NewText(entry.other));
        }
    }
    std::string text;
    for (size_t i = 0; i < left.size() && i < kNamed; ++i) {
        text += (i == 0 ? "" : ", ") + left[i];
    }
    // At most four entries are spelled out: with six left, the text names four and ends with ",
    // and 2 more".
    if (left.size() > kNamed)
        text += ", and " + std::to_string(left.size() - kNamed) + " more";
    return text.empty() ? std::string("nothing but the journal itself") : text;
}

std::string RecordReadText(HRESULT hr)
{
    // This one code gets its own wording, because the general text for invalid data would not tell
    // what is wrong with a journal. Other codes get the inspector's message.
    return hr == ResultFromWin32(ERROR_INVALID_DATA)
               ? std::string("it is not an upgrade record (another first line, or larger than 16 MiB)")
               : inspect::ResultMessage(hr);
}

std::string ExplainUndoIncomplete(const UpgradeRequest& request)
{
    const std::wstring journal = UpgradeJournalPath(request.newDirectory, request.newProfile);
    const std::string target = NewText(NewLocationOf(request).ConfigurationDirectory());
    UpgradeRecord record;
    const HRESULT read = ReadUpgradeRecord(journal, record);
    // Both outcomes share this beginning: the journal either cannot be read, and the reason
    // follows, or it can, and the entries still to be undone are listed.
    const std::string start = "new location: an earlier upgrade into " + target +
                              " was stopped, and what it did cannot all be undone now (the library's log names what "
                              "failed, such as a file open in another program); its journal " +
                              NewText(journal);
    if (FAILED(read))
        return start + " cannot be read: " + RecordReadText(read);
    return start + " lists what is left to undo: " + EntriesLeft(record) +
           "; the next upgrade into the location goes on with it";
}

std::string ExplainUpgradeRecord(const UpgradeRequest& request, HRESULT hr)
{
    const std::wstring journal = UpgradeJournalPath(request.newDirectory, request.newProfile);
    // One result code covers two situations, and a journal on disk points to the first: it is
    // unreadable, or it names a path outside the location. If neither holds, control goes on to
    // the second, a journal or record that this run could not write.
    if (IsFile(journal)) {
        // The journal of an earlier upgrade into the location, which the library would undo first.
        UpgradeRecord record;
        const HRESULT read = ReadUpgradeRecord(journal, record);
        if (FAILED(read)) {
            return "new location: the journal " + NewText(journal) +
                   " of an earlier upgrade into the location cannot be read: " + RecordReadText(read) +
                   "; nothing was undone or changed";
        }
        const UpgradeRecordEntry* outside = FindEntryOutsideLocation(request.newDirectory, request.newProfile, record);
        if (outside != nullptr) {
            return "new location: the journal " + NewText(journal) + " of an earlier upgrade names " +
                   NewText(outside->path) +
                   ", which lies outside the location and the connector directories beside it: nothing was undone "
                   "or changed (check what it lists, then remove it)";
        }
    }
    // The journal of this run, or the record it becomes, could not be written.
    std::wstring full;
    // A record that cannot be written may be due to the directory itself, so its components are
    // checked before the files are blamed.
    const std::string directory = ExplainNewDirectory(request, hr, full);
    if (!directory.empty())
        return directory;
    return "new location: the journal " + NewText(journal) + " or the record " +
           NewText(UpgradeRecordPath(request.newDirectory, request.newProfile)) +
           " of the upgrade could not be written (the library's log names the failure); the upgrade was undone";
}

std::string TemporaryDirectory()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
    // On success GetTempPathW returns the length without the null; a larger value is the size it
    // would have needed. In that case, and on failure, plain words take the path's place.
    return length == 0 || length > MAX_PATH ? std::string("the temporary directory") : WideToUtf8(path);
}

} // namespace

// Codes with one known meaning go to their own check in the switch. Those left over are handled
// below it: results that wrap a Windows error are explained by the call that failed, and the rest
// give an empty string.
std::string ExplainFailure(HRESULT hr, const UpgradeRequest& request, FailedCall call)
{
    switch (hr) {
    case CU_E_OLD_CONFIGURATION:
        return ExplainOldConfiguration(request);
    // The code has two possible sources. Only the operation itself takes locations, so they are
    // examined for that call alone; if they do not account for the code, the sync engine is looked
    // into.
    case CU_E_INVALID_ARGUMENT: {
        // An empty directory, or (from UpgradeInitialize on) no sync engine.
        const std::string location = call == FailedCall::Operation ? ExplainLocation(request, hr) : std::string();
        return location.empty() ? ExplainEngine(request.product) : location;
    }
    case CU_E_INVALID_PROFILE_NAME:
    case CU_E_LOCATION_TOO_LONG:
    case CU_E_NEW_LOCATION_IS_OLD:
    case CU_E_LOCATION_NOT_FULL_PATH:
        return ExplainLocation(request, hr);
    case CU_E_SET_ASIDE_FAILED: {
        const ConfigurationLocation location(request.newDirectory.c_str(), request.newProfile.c_str());
        return "the configuration already at " + WideToUtf8(location.ConfigurationDirectory()) + " (and " +
               WideToUtf8(location.ProfileDirectory()) +
               ") cannot be moved aside: a file in it may be open in another program";
    }
    case CU_E_PRODUCT_NOT_REGISTERED: {
        std::wstring directory;
        return ExplainRegistration(request.product, directory);
    }
    case CU_E_DESCRIPTION_NOT_LOADED:
        return ExplainDescription(request.product);
    case CU_HR_E_FAIL:
        // The generic failure is explained only for a parse, where it can come from the main
        // connector. For an upgrade, or an earlier call, it may stem from too many things to name
        // one.
        return !request.upgrade && call == FailedCall::Operation ? ExplainMainConnector(request) : std::string();
    // From here to the record's case the codes concern the new location. A parse has none, so it
    // gets an empty string and no check runs on empty paths.
    case CU_E_NOT_A_CONFIGURATION:
        return request.upgrade ? ExplainNotAConfiguration(request) : std::string();
    case CU_E_LINK_IN_NEW_LOCATION:
        return request.upgrade ? ExplainLinkInNewLocation(request) : std::string();
    case CU_E_UPGRADE_RUNNING:
        return request.upgrade ? ExplainUpgradeRunning(request) : std::string();
    case CU_E_UNDO_INCOMPLETE:
        return request.upgrade ? ExplainUndoIncomplete(request) : std::string();
    case CU_E_UPGRADE_RECORD:
        return request.upgrade ? ExplainUpgradeRecord(request, hr) : std::string();
    default:
        break;
    }
    // Picks out results that wrap a Windows error code: 0x80070005 masked with 0xFFFF0000 is
    // 0x80070000, and its low half, 5, is the system's "access denied".
    if ((static_cast<unsigned long>(hr) & 0xFFFF0000UL) == 0x80070000UL) {
        // Tested before request.upgrade, since initialising fails in the temporary directory,
        // before the new location plays a part; the location's checks would point to the wrong
        // place.
        if (call == FailedCall::Initialize) {
            return "UpgradeInitialize could not make its working configuration in " + TemporaryDirectory() + ": " +
                   inspect::SystemText(static_cast<DWORD>(hr));
        }
        if (request.upgrade) {
            return ExplainNewLocationWrite(request, hr);
        }
        // A parse writes no new configuration, so the system's own text for the error is all there
        // is to say.
        return inspect::SystemText(static_cast<DWORD>(hr));
    }
    return std::string();
}

std::string UnknownMainConnectorWarning(const UpgradeRequest& request)
{
    const MainConnectorFinding finding = FindMainConnectorOf(request);
    // Warns only when the search came to a result and found no replacement. If it could not tell,
    // for example because the product is not registered, there is no warning here: such a cause
    // belongs to ExplainFailure.
    if (!finding.determined || finding.replaced)
        return std::string();
    return "the old main connector " + OldMainConnectorText(finding.old) +
           " has no connector in the new version (no installed CONNECTOR of the product's " +
           WideToUtf8(kDescriptionFile) +
           " names it): the new configuration keeps its own main connector, and its profiles took up the old ones "
           "by data type only";
}

} // namespace tools
} // namespace cu
