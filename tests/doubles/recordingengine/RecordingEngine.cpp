// Recording sync engine (test double). Every call is appended as one line to
// "engine-calls.log" beside the DLL; answers come from "engine-answers.ini"
// beside the DLL, section "Answers":
//   <Operation>=<result>        result of that operation (decimal or 0x...), default 0
//   CurrentEntry=<name>         name answered by GetCurrentEntry
//   CurrentEntryId=<guid>       id answered by GetCurrentEntry
//   Entries=<count>             number of entries; Entry<i>=<name>, EntryId<i>=<guid>
//   Progress=<v1>,<v2>,...      progress values sent to an attached callback during CreateConfiguration
// CreateConfiguration also creates the directory {dir}\{profile}.CFG.
#include "configurationupgrade/manager/SyncEngineSession.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using namespace cu;

namespace {

// Set once by DllMain on process attach. BesideModule depends on it: with a null handle
// GetModuleFileNameW would answer the path of the host program, and both the log and the answers
// would be sought beside that instead.
HMODULE g_module = nullptr;

// Keeps the module path up to and including its last backslash and appends the name:
// C:\t\engine.dll with engine-calls.log gives C:\t\engine-calls.log.
std::wstring BesideModule(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\') + 1) + name;
}

// Opens, appends and closes for each line, so nothing is buffered here and the log can be read
// between calls while the DLL stays loaded.
void Record(const std::wstring& line)
{
    const std::wstring path = BesideModule(L"engine-calls.log");
    // FILE_APPEND_DATA without general write access makes each write land at the end of the file,
    // and OPEN_ALWAYS creates the log on the first call.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // A log that cannot be opened costs the line only; the operation being recorded still gives
    // its configured answer.
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string utf8;
    // The length is passed explicitly, so the count excludes a terminating null and the line end
    // can be added directly behind the text.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &utf8[0], n, nullptr, nullptr);
    utf8 += "\r\n";
    DWORD written = 0;
    ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
}

// Looks the key up again on each call, so a test can change the answers between two operations. A
// value is cut to 511 characters by the buffer, which also bounds the Progress list.
std::wstring Answer(const wchar_t* key, const wchar_t* fallback = L"")
{
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(L"Answers", key, fallback, value, 512, BesideModule(L"engine-answers.ini").c_str());
    return value;
}

HRESULT Result(const wchar_t* operation)
{
    const std::wstring text = Answer(operation, L"0");
    // Parsed as unsigned because failure codes have the top bit set: 0x80004005 does not fit a
    // signed long. Base 0 accepts the 0x prefix, but also reads a leading 0 as octal, so 010 means
    // 8.
    return static_cast<HRESULT>(std::wcstoul(text.c_str(), nullptr, 0));
}

std::wstring GuidText(const GUID* id)
{
    if (id == nullptr) {
        return L"null";
    }
    // The braced text form takes 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = {};
    ::StringFromGUID2(*id, text, 40);
    return text;
}

// Expects the braced form that GuidText writes. A missing answer arrives as empty text and leaves
// the identifier all zeros.
GUID ParseGuid(const std::wstring& text)
{
    GUID id{};
    if (!text.empty()) {
        ::CLSIDFromString(const_cast<wchar_t*>(text.c_str()), &id);
    }
    return id;
}

// On entry *length is the buffer's capacity including the terminator; it is not updated with the
// length copied. Capacity 4 and the name Inbox give Inb, and capacity 1 gives an empty string.
void CopyName(const std::wstring& name, wchar_t* out, uint32_t* length)
{
    if (out == nullptr || length == nullptr || *length == 0) {
        return;
    }
    const size_t n = name.size() < *length - 1 ? name.size() : *length - 1;
    std::wmemcpy(out, name.c_str(), n);
    out[n] = L'\0';
}

// Fills an interface slot the double does not play. Such a call answers E_NOTIMPL and leaves no
// line in the log.
#define UNUSED_SLOT(name) \
    HRESULT STDMETHODCALLTYPE name() override { return E_NOTIMPL; }

// The second object GetEntry hands out. It has its own log name, so a test can tell whether the
// caller released both objects of an entry.
class RecordingObject final : public SyncEngineObject {
public:
    explicit RecordingObject(uint32_t index) : index_(index) {}
    UNUSED_SLOT(Slot0) UNUSED_SLOT(Slot1) UNUSED_SLOT(Slot2) UNUSED_SLOT(Slot3) UNUSED_SLOT(Slot4)
    UNUSED_SLOT(Slot5) UNUSED_SLOT(Slot6) UNUSED_SLOT(Slot7) UNUSED_SLOT(Slot8) UNUSED_SLOT(Slot9)
    HRESULT STDMETHODCALLTYPE Release() override
    {
        // Logged before the delete, since index_ is gone afterwards. There is no reference count:
        // the first Release ends the object.
        Record(L"Extra.Release " + std::to_wstring(index_));
        delete this;
        return 0;
    }

private:
    uint32_t index_;
};

class RecordingEntry final : public SyncEngineEntry {
public:
    explicit RecordingEntry(uint32_t index) : index_(index) {}
    UNUSED_SLOT(Slot0) UNUSED_SLOT(Slot1) UNUSED_SLOT(Slot2) UNUSED_SLOT(Slot3) UNUSED_SLOT(Slot4)
    UNUSED_SLOT(Slot5)
    HRESULT STDMETHODCALLTYPE GetName(wchar_t* name, uint32_t* nameLength) override
    {
        Record(L"Entry.GetName " + std::to_wstring(index_) + L" " +
               std::to_wstring(nameLength != nullptr ? *nameLength : 0));
        // The key carries the index, such as Entry0 for the first entry. An entry without an
        // answer gets an empty name and still succeeds.
        CopyName(Answer((L"Entry" + std::to_wstring(index_)).c_str()), name, nameLength);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GetId(GUID* id) override
    {
        Record(L"Entry.GetId " + std::to_wstring(index_));
        if (id != nullptr) {
            *id = ParseGuid(Answer((L"EntryId" + std::to_wstring(index_)).c_str()));
        }
        return 0;
    }
    UNUSED_SLOT(Slot8) UNUSED_SLOT(Slot9) UNUSED_SLOT(Slot10) UNUSED_SLOT(Slot11) UNUSED_SLOT(Slot12)
    UNUSED_SLOT(Slot13) UNUSED_SLOT(Slot14)
    HRESULT STDMETHODCALLTYPE Release() override
    {
        Record(L"Entry.Release " + std::to_wstring(index_));
        delete this;
        return 0;
    }

private:
    uint32_t index_;
};

// Holds state between calls: Open supplies the names CreateConfiguration builds its directory
// from, and AttachCallback supplies the receiver of its progress values.
class RecordingSession final : public SyncEngineSession {
public:
    UNUSED_SLOT(Slot0) UNUSED_SLOT(Slot1)
    HRESULT STDMETHODCALLTYPE Open(const wchar_t* profile, const wchar_t* dir, uint16_t languageId) override
    {
        // Kept whatever result is configured for Open. Null becomes empty text, as a std::wstring
        // cannot be assigned from a null pointer.
        profile_ = profile != nullptr ? profile : L"";
        dir_ = dir != nullptr ? dir : L"";
        Record(L"Open " + profile_ + L" " + dir_ + L" " + std::to_wstring(languageId));
        return Result(L"Open");
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        Record(L"Close");
        return 0;
    }
    UNUSED_SLOT(Slot4) UNUSED_SLOT(Slot5) UNUSED_SLOT(Slot6)
    HRESULT STDMETHODCALLTYPE CreateConfiguration(uint32_t reserved, const ComponentMask* mask) override
    {
        std::wstring line = L"CreateConfiguration " + std::to_wstring(reserved);
        if (mask != nullptr) {
            line += L" " + std::to_wstring(mask->wordCount);
            // Writes the whole array, not just wordCount words, each as eight hex digits: 5
            // becomes 00000005.
            for (uint32_t word : mask->words) {
                wchar_t text[16];
                std::swprintf(text, 16, L" %08x", word);
                line += text;
            }
        }
        Record(line);
        // Progress is sent synchronously and before the result is looked up, so a callback sees
        // the values even when the operation is set to fail.
        if (callback_ != nullptr) {
            std::wstring values = Answer(L"Progress");
            size_t start = 0;
            // For 10,50 the first pass takes characters 0 to 1 and moves start to 3; the second
            // finds no comma, takes the rest and moves start to 6, past the end.
            while (start < values.size()) {
                size_t comma = values.find(L',', start);
                if (comma == std::wstring::npos) comma = values.size();
                callback_->OnProgress(static_cast<uint32_t>(std::wcstoul(values.substr(start, comma - start).c_str(), nullptr, 0)), 7, 9);
                start = comma + 1;
            }
        }
        const HRESULT hr = Result(L"CreateConfiguration");
        // CreateDirectoryW makes one level at a time, so the parent comes first. Results are
        // ignored, which lets directories that already exist pass.
        if (SUCCEEDED(hr)) {
            ::CreateDirectoryW(dir_.c_str(), nullptr);
            ::CreateDirectoryW((dir_ + L"\\" + profile_ + L".CFG").c_str(), nullptr);
        }
        return hr;
    }
    UNUSED_SLOT(Slot8) UNUSED_SLOT(Slot9) UNUSED_SLOT(Slot10) UNUSED_SLOT(Slot11) UNUSED_SLOT(Slot12)
    HRESULT STDMETHODCALLTYPE SetMainConnector(const GUID* connectorId) override
    {
        Record(L"SetMainConnector " + GuidText(connectorId));
        return Result(L"SetMainConnector");
    }
    HRESULT STDMETHODCALLTYPE GetCurrentEntry(GUID* id, wchar_t* name, uint32_t* nameLength) override
    {
        // Logs the capacity the caller offered. The outputs below are filled even when the
        // configured result is a failure.
        Record(L"GetCurrentEntry " + std::to_wstring(nameLength != nullptr ? *nameLength : 0));
        if (id != nullptr) {
            *id = ParseGuid(Answer(L"CurrentEntryId"));
        }
        CopyName(Answer(L"CurrentEntry"), name, nameLength);
        return Result(L"GetCurrentEntry");
    }
    HRESULT STDMETHODCALLTYPE GetEntryCount(uint32_t* count) override
    {
        Record(L"GetEntryCount");
        if (count != nullptr) {
            *count = static_cast<uint32_t>(std::wcstoul(Answer(L"Entries", L"0").c_str(), nullptr, 0));
        }
        return Result(L"GetEntryCount");
    }
    HRESULT STDMETHODCALLTYPE GetEntry(uint32_t index, SyncEngineEntry** entry, SyncEngineObject** extra) override
    {
        Record(L"GetEntry " + std::to_wstring(index));
        // The result key includes the index, as in GetEntry2, so a single entry can be made to
        // fail. On failure both out pointers stay untouched; on success the caller must release
        // both objects.
        const HRESULT hr = Result((L"GetEntry" + std::to_wstring(index)).c_str());
        if (FAILED(hr)) {
            return hr;
        }
        *entry = new RecordingEntry(index);
        *extra = new RecordingObject(index);
        return hr;
    }
    UNUSED_SLOT(Slot17) UNUSED_SLOT(Slot18) UNUSED_SLOT(Slot19) UNUSED_SLOT(Slot20) UNUSED_SLOT(Slot21)
    HRESULT STDMETHODCALLTYPE SetEntryState(const GUID* id, uint32_t value) override
    {
        Record(L"SetEntryState " + GuidText(id) + L" " + std::to_wstring(value));
        return Result(L"SetEntryState");
    }
    UNUSED_SLOT(Slot23)
    HRESULT STDMETHODCALLTYPE SetEntryState2(const GUID* id, uint32_t value) override
    {
        // Has a log name and a result key separate from SetEntryState, so either call can fail
        // alone.
        Record(L"SetEntryState2 " + GuidText(id) + L" " + std::to_wstring(value));
        return Result(L"SetEntryState2");
    }
    UNUSED_SLOT(Slot25) UNUSED_SLOT(Slot26) UNUSED_SLOT(Slot27) UNUSED_SLOT(Slot28) UNUSED_SLOT(Slot29)
    UNUSED_SLOT(Slot30) UNUSED_SLOT(Slot31) UNUSED_SLOT(Slot32) UNUSED_SLOT(Slot33) UNUSED_SLOT(Slot34)
    UNUSED_SLOT(Slot35)
    HRESULT STDMETHODCALLTYPE SelectEntry(const GUID* id) override
    {
        Record(L"SelectEntry " + GuidText(id));
        return Result(L"SelectEntry");
    }
    UNUSED_SLOT(Slot37)
    HRESULT STDMETHODCALLTYPE AttachCallback(ISyncCallback* callback) override
    {
        uint32_t mask = 0;
        if (callback != nullptr) {
            callback->GetNotificationMask(&mask);
        }
        Record(L"AttachCallback " + std::to_wstring(mask));
        // Only the pointer is kept, with no reference taken here, so the callback must stay alive
        // until it is detached or replaced.
        callback_ = callback;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE DetachCallback(ISyncCallback* callback) override
    {
        Record(L"DetachCallback");
        callback_ = nullptr;
        return 0;
    }
    UNUSED_SLOT(Slot40) UNUSED_SLOT(Slot41) UNUSED_SLOT(Slot42) UNUSED_SLOT(Slot43) UNUSED_SLOT(Slot44)
    UNUSED_SLOT(Slot45)
    HRESULT STDMETHODCALLTYPE Release() override
    {
        Record(L"Release");
        delete this;
        return 0;
    }

private:
    std::wstring profile_;
    std::wstring dir_;
    ISyncCallback* callback_ = nullptr;
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
    }
    return TRUE;
}

// The entry point by which a caller gets a session, to be ended with its Release. The call is
// logged even if it fails; a configured failure takes precedence over E_POINTER for a null out.
extern "C" HRESULT __cdecl CreateSyncEngineSession(SyncEngineSession** out)
{
    Record(L"CreateSyncEngineSession");
    const HRESULT hr = Result(L"CreateSyncEngineSession");
    if (FAILED(hr) || out == nullptr) {
        return FAILED(hr) ? hr : E_POINTER;
    }
    *out = new RecordingSession();
    return hr;
}
