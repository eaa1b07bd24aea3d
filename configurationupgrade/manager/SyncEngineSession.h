// The sync engine library's session, as the empty configuration builder calls
// it. The engine ("cvsyncEx.dll", export "CreateSyncEngineSession") is a
// separate component; its objects are called by position, so every slot is
// declared in order, and only the positions the builder uses carry meaning.
// COM calling convention; no destructor in the interfaces (Release destroys).
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

// 256 component bits: a word count (always 8) and 8 words.
struct ComponentMask {
    // The count comes first and the words follow without padding: 4 + 8 * 4 = 36 bytes. The count
    // is a plain field that nothing here fills in, so whoever builds a mask sets it to 8.
    uint32_t wordCount;
    uint32_t words[8];
};

// Progress and notification callback handed to the engine.
struct ISyncCallback {
    // The calls go from the engine to the implementer, so order and parameters must both stay as
    // declared. Under the 32-bit STDMETHODCALLTYPE convention the called function removes its
    // arguments from the stack, and a wrong parameter count would unbalance it.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetNotificationMask(uint32_t* mask) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE OnNotify1(uint32_t a) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE OnNotify2(uint32_t a) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE OnNotify3(uint32_t a, uint32_t b, uint32_t c) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE OnNotify4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE OnNotify5(uint32_t a) = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE OnProgress(uint32_t value, uint32_t b, uint32_t c) = 0;
};

// An object handed out with an entry (position 10 releases it).
struct SyncEngineObject {
    // The SlotN members only hold their positions. They are declared without parameters, which
    // says nothing about the real signature, so they must not be called.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot0() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot1() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot2() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot3() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot5() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot6() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot7() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot8() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot9() = 0;
    // Ten slots of 8 bytes put this entry at offset 80 of a 64-bit function table, or at 40 in a
    // 32-bit one. IUnknown has its Release at position 2, so helpers written for IUnknown, such as
    // COM smart pointers, would call a wrong slot here.
    virtual HRESULT STDMETHODCALLTYPE Release() = 0; // 10
};

// An entry of the configuration (a connector or device configuration).
struct SyncEngineEntry {
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot0() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot1() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot2() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot3() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot5() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetName(wchar_t* name, uint32_t* nameLength) = 0; // 6
    // Yields a GUID, the type by which the session's SetEntryState, SetEntryState2 and SelectEntry
    // are told which entry is meant.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetId(GUID* id) = 0;                              // 7
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot8() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot9() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot10() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot11() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot12() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot13() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot14() = 0;
    // The position differs from that of SyncEngineObject (10) and of the session (46). An object
    // must therefore be released through its own type: a cast to another one would reach a
    // different function.
    virtual HRESULT STDMETHODCALLTYPE Release() = 0; // 15
};

// Holds 47 positions, 0 to 46. Adding, removing or moving a declaration shifts every later one,
// and the compiler cannot notice it, as the calls still match the declarations. A virtual
// destructor would take up a position as well.
struct SyncEngineSession {
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot0() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot1() = 0;
    // The profile comes before the directory, while OpenProfileFile and the upgrade stages take
    // the directory first. Both are wide strings, so swapped arguments compile without a warning.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Open(const wchar_t* profile, const wchar_t* dir,
                                                         uint16_t languageId) = 0; // 2
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Close() = 0;                   // 3
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot5() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot6() = 0;
    // The mask goes in by const pointer, and its wordCount has to be set before the call.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE CreateConfiguration(uint32_t reserved,
                                                                        const ComponentMask* mask) = 0; // 7
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot8() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot9() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot10() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot11() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot12() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetMainConnector(const GUID* connectorId) = 0; // 13
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetCurrentEntry(GUID* id, wchar_t* name,
                                                                    uint32_t* nameLength) = 0; // 14
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetEntryCount(uint32_t* count) = 0;        // 15
    // Can hand out two objects in one call. They have different types with Release at different
    // positions, so entry and extra are each released through their own pointer.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetEntry(uint32_t index, SyncEngineEntry** entry,
                                                             SyncEngineObject** extra) = 0; // 16
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot17() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot18() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot19() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot20() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot21() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetEntryState(const GUID* id, uint32_t value) = 0; // 22
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot23() = 0;
    // Has a name of its own rather than being an overload of SetEntryState: Visual C++ places
    // overloaded virtual functions next to each other in the table, which would move this one away
    // from position 24.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetEntryState2(const GUID* id, uint32_t value) = 0; // 24
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot25() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot26() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot27() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot28() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot29() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot30() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot31() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot32() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot33() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot34() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot35() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SelectEntry(const GUID* id) = 0; // 36
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot37() = 0;
    // ISyncCallback has no AddRef or Release, so the engine cannot keep the callback alive. Its
    // owner has to keep it in existence for as long as it is attached.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE AttachCallback(ISyncCallback* callback) = 0; // 38
    // Takes the callback pointer again, so the caller keeps the one it attached.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE DetachCallback(ISyncCallback* callback) = 0; // 39
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot40() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot41() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot42() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot43() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot44() = 0;
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot45() = 0;
    // Separate from Close at position 3: Close leaves the object in existence, and after Release
    // the pointer must not be used again. The result may be ignored, as the missing nodiscard
    // shows.
    virtual HRESULT STDMETHODCALLTYPE Release() = 0; // 46
};

// The engine's export "CreateSyncEngineSession" (C calling convention).
typedef HRESULT(__cdecl* CreateSyncEngineSessionFunction)(SyncEngineSession** out);

} // namespace cu
