/*
 * Runs a sync engine session on one configuration location at a time. Open sets the location, and
 * creating a configuration, changing its main connector and working with its entries all return
 * kEngineNotOpen without one. The session caches neither the description nor the entries: each
 * operation loads what it needs from disk, and a change to an entry is saved before the call
 * returns. An attached callback receives progress while a configuration is created, if its
 * notification mask asks for it.
 */
#include "standins/cvsyncEx/CEngineSession.h"

#include "standins/cvsyncEx/CEngineDescription.h"
#include "standins/cvsyncEx/CEngineEntry.h"
#include "standins/cvsyncEx/CEngineEntryExtra.h"
#include "standins/cvsyncEx/CEntryList.h"
#include "standins/cvsyncEx/EngineCodes.h"
#include "standins/cvsyncEx/EngineText.h"

#include <new>

namespace cu {

namespace {

// No exception leaves the engine: running out of memory becomes a result.
template <typename Body>
HRESULT Guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kEngineOutOfMemory;
    }
}

} // namespace

// The numbers are positions in the interface; those skipped in this run belong to the named
// methods further down.
HRESULT STDMETHODCALLTYPE CEngineSession::Slot0() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot1() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot4() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot5() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot6() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot8() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot9() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot10() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot11() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot12() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot17() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot18() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot19() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot20() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot21() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot23() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot25() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot26() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot27() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot28() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot29() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot30() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot31() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot32() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot33() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot34() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot35() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot37() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot40() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot41() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot42() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot43() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot44() { return kEngineNotImplemented; }
HRESULT STDMETHODCALLTYPE CEngineSession::Slot45() { return kEngineNotImplemented; }

// Only checks and remembers the location; no file is created here, and a missing configuration
// shows up in later calls. A null argument leaves an open location as it was.
HRESULT STDMETHODCALLTYPE CEngineSession::Open(const wchar_t* profile, const wchar_t* dir, uint16_t languageId)
{
    if (profile == nullptr || dir == nullptr) {
        return kEngineNullPointer;
    }
    return Guarded([&]() -> HRESULT {
        const std::wstring directory(dir);
        const std::wstring name(profile);
        // The old location is dropped before the new one is checked, so a refused location leaves
        // the session closed and not still working on the previous one.
        location_.reset();
        // The profile name becomes part of file names, so a separator or a colon in it would point
        // to another directory or drive.
        if (directory.empty() || name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) {
            return kEngineBadLocation;
        }
        std::unique_ptr<CEngineConfiguration> location(new CEngineConfiguration(directory, name));
        // The longest path the engine makes must stay within the platform's limit.
        if (location->EntriesPath().size() >= MAX_PATH) {
            return kEngineBadLocation;
        }
        location_ = std::move(location);
        languageId_ = languageId;
        return S_OK;
    });
}

// Succeeds also when nothing is open. The callback stays attached.
HRESULT STDMETHODCALLTYPE CEngineSession::Close()
{
    location_.reset();
    return S_OK;
}

// The description is read again for each call, so changes to the INI file take effect without a
// new session. A description that fails to load ends the call before anything is written.
HRESULT STDMETHODCALLTYPE CEngineSession::CreateConfiguration(uint32_t /*reserved*/, const ComponentMask* mask)
{
    if (!location_) {
        return kEngineNotOpen;
    }
    return Guarded([&]() -> HRESULT {
        CEngineDescription description;
        const HRESULT hr = description.Load(productDirectory_);
        if (FAILED(hr)) {
            return hr;
        }
        return location_->Create(description, mask, [this](uint32_t value) {
            // Tested at each progress step: without a callback, or with one whose mask lacks the
            // progress bit, the value is dropped and the work goes on.
            if (callback_ != nullptr && (callbackMask_ & kEngineProgressNotification) != 0) {
                callback_->OnProgress(value, 0, 0);
            }
        });
    });
}

// Fails with the result of Load when the description cannot be read; the location is touched only
// after that.
HRESULT STDMETHODCALLTYPE CEngineSession::SetMainConnector(const GUID* connectorId)
{
    if (!location_) {
        return kEngineNotOpen;
    }
    if (connectorId == nullptr) {
        return kEngineNullPointer;
    }
    return Guarded([&]() -> HRESULT {
        CEngineDescription description;
        const HRESULT hr = description.Load(productDirectory_);
        return FAILED(hr) ? hr : location_->SetMainConnector(description, *connectorId);
    });
}

// Common frame of the entry methods: it checks for an open location, loads the entries file into a
// local list and passes that to body. Changes to the list are lost unless body saves them, as
// ChangeEntry does.
template <typename Body>
HRESULT CEngineSession::WithEntries(Body body) const
{
    if (!location_) {
        return kEngineNotOpen;
    }
    return Guarded([&]() -> HRESULT {
        CEntryList entries;
        const HRESULT hr = entries.Load(location_->EntriesPath());
        return FAILED(hr) ? hr : body(entries);
    });
}

// The id is nulled before the entries are loaded, so a failed load or a configuration without a
// current entry does not leave an old value with the caller.
HRESULT STDMETHODCALLTYPE CEngineSession::GetCurrentEntry(GUID* id, wchar_t* name, uint32_t* nameLength)
{
    if (id == nullptr) {
        return kEngineNullPointer;
    }
    *id = GUID{};
    // The name is emptied for the same reason. A length of 0 leaves no room even for the
    // terminating NUL, so the buffer is then not touched.
    if (name != nullptr && nameLength != nullptr && *nameLength > 0) {
        name[0] = L'\0';
    }
    return WithEntries([&](const CEntryList& entries) -> HRESULT {
        if (entries.current() < 0) {
            return kEngineNoCurrentEntry;
        }
        const ConfigurationEntry& current = entries.entries()[static_cast<size_t>(entries.current())];
        *id = current.id;
        CopyNameOut(current.name, name, nameLength);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE CEngineSession::GetEntryCount(uint32_t* count)
{
    if (count == nullptr) {
        return kEngineNullPointer;
    }
    *count = 0;
    return WithEntries([&](const CEntryList& entries) -> HRESULT {
        *count = static_cast<uint32_t>(entries.entries().size());
        return S_OK;
    });
}

// index counts from 0: with three entries, 0 to 2 are valid and 3 gives kEngineBadIndex. On
// success the caller owns both objects and must release each; on failure past the pointer check
// both pointers are null.
HRESULT STDMETHODCALLTYPE CEngineSession::GetEntry(uint32_t index, SyncEngineEntry** entry, SyncEngineObject** extra)
{
    if (entry == nullptr || extra == nullptr) {
        return kEngineNullPointer;
    }
    *entry = nullptr;
    *extra = nullptr;
    return WithEntries([&](const CEntryList& entries) -> HRESULT {
        if (index >= entries.entries().size()) {
            return kEngineBadIndex;
        }
        const ConfigurationEntry& item = entries.entries()[index];
        // The second object is made first and held by a unique_ptr. If creating the entry then
        // runs out of memory, the second object is freed and both outputs are still null, so
        // nothing leaks.
        std::unique_ptr<CEngineEntryExtra> second(new CEngineEntryExtra());
        *entry = new CEngineEntry(item.name, item.id);
        *extra = second.release();
        return S_OK;
    });
}

// Loads the list, finds the entry, applies change and writes the file back. When the entry is not
// found, nothing is saved.
template <typename Change>
HRESULT CEngineSession::ChangeEntry(const GUID* id, bool nullMeansCurrent, Change change)
{
    if (id == nullptr) {
        return kEngineNullPointer;
    }
    return WithEntries([&](CEntryList& entries) -> HRESULT {
        // The && binds tighter than the ?:, so the current entry is used only when the caller
        // allows it and the id is null. If no entry is current, the negative index ends in
        // kEngineNotFound just as an unknown id does.
        const int index = nullMeansCurrent && IsNullGuid(*id) ? entries.current() : entries.Find(*id);
        if (index < 0) {
            return kEngineNotFound;
        }
        change(entries, index);
        return entries.Save(location_->EntriesPath());
    });
}

HRESULT STDMETHODCALLTYPE CEngineSession::SetEntryState(const GUID* id, uint32_t value)
{
    return ChangeEntry(id, false, [value](CEntryList& entries, int index) { entries.SetState(index, value); });
}

// Unlike SetEntryState, this accepts a null GUID for the current entry; a null pointer is still
// refused.
HRESULT STDMETHODCALLTYPE CEngineSession::SetEntryState2(const GUID* id, uint32_t value)
{
    return ChangeEntry(id, true, [value](CEntryList& entries, int index) { entries.SetState2(index, value); });
}

HRESULT STDMETHODCALLTYPE CEngineSession::SelectEntry(const GUID* id)
{
    return ChangeEntry(id, false, [](CEntryList& entries, int index) { entries.Select(index); });
}

// The mask is asked for once, so a callback that changes its mask later must be attached again.
// Attaching a second callback replaces the first.
HRESULT STDMETHODCALLTYPE CEngineSession::AttachCallback(ISyncCallback* callback)
{
    if (callback == nullptr) {
        return kEngineNullPointer;
    }
    uint32_t mask = 0;
    // A callback that cannot give its mask is still attached, but with mask 0 it receives no
    // progress.
    if (FAILED(callback->GetNotificationMask(&mask))) {
        mask = 0;
    }
    callback_ = callback;
    callbackMask_ = mask;
    return S_OK;
}

// Only the callback now attached can be detached. One that was replaced by a later attach gets
// kEngineNotFound, and the newer one stays in place.
HRESULT STDMETHODCALLTYPE CEngineSession::DetachCallback(ISyncCallback* callback)
{
    if (callback == nullptr || callback != callback_) {
        return kEngineNotFound;
    }
    callback_ = nullptr;
    callbackMask_ = 0;
    return S_OK;
}

// Destroys the session at once, without a reference count and without needing Close first. Entries
// handed out by GetEntry hold their own copies and stay usable.
HRESULT STDMETHODCALLTYPE CEngineSession::Release()
{
    delete this;
    return S_OK;
}

} // namespace cu
