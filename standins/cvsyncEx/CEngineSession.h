// A session of the stand-in sync engine on one configuration location.
//
// Open(profile, dir, language) only names the location; nothing is created
// before CreateConfiguration. Every other call needs an open session
// (kEngineNotOpen otherwise). The configuration is built from the product's
// description (CEngineDescription) found beside the engine; the entries and
// their states persist in the configuration's Entries.ini (CEntryList):
//
//   GetCurrentEntry          the selected entry (S_FALSE, null id, "" when none)
//   GetEntryCount, GetEntry  the entries in file order
//   SetEntryState(id, v)     State of entry id
//   SetEntryState2(id, v)    State2 of entry id; the null id names the selected entry
//   SelectEntry(id)          entry id becomes the selected entry
//
// An attached callback receives the progress of CreateConfiguration (25, 50,
// 75, 100) through OnProgress when its notification mask holds 0x20.
#pragma once

#include "configurationupgrade/manager/SyncEngineSession.h"
#include "standins/cvsyncEx/CEngineConfiguration.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cu {

class CEntryList;

class CEngineSession final : public SyncEngineSession {
public:
    explicit CEngineSession(const std::wstring& productDirectory) : productDirectory_(productDirectory) {}
    CEngineSession(const CEngineSession&) = delete;
    CEngineSession& operator=(const CEngineSession&) = delete;

    HRESULT STDMETHODCALLTYPE Slot0() override;
    HRESULT STDMETHODCALLTYPE Slot1() override;
    HRESULT STDMETHODCALLTYPE Open(const wchar_t* profile, const wchar_t* dir, uint16_t languageId) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Slot4() override;
    HRESULT STDMETHODCALLTYPE Slot5() override;
    HRESULT STDMETHODCALLTYPE Slot6() override;
    HRESULT STDMETHODCALLTYPE CreateConfiguration(uint32_t reserved, const ComponentMask* mask) override;
    HRESULT STDMETHODCALLTYPE Slot8() override;
    HRESULT STDMETHODCALLTYPE Slot9() override;
    HRESULT STDMETHODCALLTYPE Slot10() override;
    HRESULT STDMETHODCALLTYPE Slot11() override;
    HRESULT STDMETHODCALLTYPE Slot12() override;
    HRESULT STDMETHODCALLTYPE SetMainConnector(const GUID* connectorId) override;
    HRESULT STDMETHODCALLTYPE GetCurrentEntry(GUID* id, wchar_t* name, uint32_t* nameLength) override;
    HRESULT STDMETHODCALLTYPE GetEntryCount(uint32_t* count) override;
    HRESULT STDMETHODCALLTYPE GetEntry(uint32_t index, SyncEngineEntry** entry, SyncEngineObject** extra) override;
    HRESULT STDMETHODCALLTYPE Slot17() override;
    HRESULT STDMETHODCALLTYPE Slot18() override;
    HRESULT STDMETHODCALLTYPE Slot19() override;
    HRESULT STDMETHODCALLTYPE Slot20() override;
    HRESULT STDMETHODCALLTYPE Slot21() override;
    HRESULT STDMETHODCALLTYPE SetEntryState(const GUID* id, uint32_t value) override;
    HRESULT STDMETHODCALLTYPE Slot23() override;
    HRESULT STDMETHODCALLTYPE SetEntryState2(const GUID* id, uint32_t value) override;
    HRESULT STDMETHODCALLTYPE Slot25() override;
    HRESULT STDMETHODCALLTYPE Slot26() override;
    HRESULT STDMETHODCALLTYPE Slot27() override;
    HRESULT STDMETHODCALLTYPE Slot28() override;
    HRESULT STDMETHODCALLTYPE Slot29() override;
    HRESULT STDMETHODCALLTYPE Slot30() override;
    HRESULT STDMETHODCALLTYPE Slot31() override;
    HRESULT STDMETHODCALLTYPE Slot32() override;
    HRESULT STDMETHODCALLTYPE Slot33() override;
    HRESULT STDMETHODCALLTYPE Slot34() override;
    HRESULT STDMETHODCALLTYPE Slot35() override;
    HRESULT STDMETHODCALLTYPE SelectEntry(const GUID* id) override;
    HRESULT STDMETHODCALLTYPE Slot37() override;
    HRESULT STDMETHODCALLTYPE AttachCallback(ISyncCallback* callback) override;
    HRESULT STDMETHODCALLTYPE DetachCallback(ISyncCallback* callback) override;
    HRESULT STDMETHODCALLTYPE Slot40() override;
    HRESULT STDMETHODCALLTYPE Slot41() override;
    HRESULT STDMETHODCALLTYPE Slot42() override;
    HRESULT STDMETHODCALLTYPE Slot43() override;
    HRESULT STDMETHODCALLTYPE Slot44() override;
    HRESULT STDMETHODCALLTYPE Slot45() override;
    HRESULT STDMETHODCALLTYPE Release() override;

private:
    ~CEngineSession() = default;

    // Reads the entries of the open configuration and answers body(entries),
    // or the failure of the read.
    template <typename Body>
    HRESULT WithEntries(Body body) const;
    // Changes an entry through change(entries, index) and saves the list.
    template <typename Change>
    HRESULT ChangeEntry(const GUID* id, bool nullMeansCurrent, Change change);

    std::wstring productDirectory_;
    std::unique_ptr<CEngineConfiguration> location_;  // null while not open
    uint16_t languageId_ = 0;
    ISyncCallback* callback_ = nullptr;               // not owned
    uint32_t callbackMask_ = 0;
};

// The progress notification bit of a callback's notification mask.
constexpr uint32_t kEngineProgressNotification = 0x20;

} // namespace cu
