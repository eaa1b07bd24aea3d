// The history translator of the product's history library, as the history step
// calls it. The library ("cvtif32.dll", export "CVTIFCreateHistoryUpgradeHandler")
// is a separate component: its object is called by position, so the slots keep
// this order, use the COM calling convention and carry no destructor in the
// interface (Release destroys the object).
//
// A translator works on one history file at a time: Open reads the file's items
// (each a pair of record ids, one for side A and one for side B of the
// synchronised pair), GetCount, GetItem and SetItem work on them in memory, and
// Close writes them back (save) or drops them. After Close the translator can
// open another file.
//
// Ids are NUL-terminated 8-bit texts, taken as they are (no code page applies).
// The texts that GetItem hands out stay owned by the translator and are valid
// until the next call on the translator; SetItem copies what it is given, so it
// also accepts texts that GetItem handed out.
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

// The library's file name and the export that creates a translator.
constexpr wchar_t kHistoryLibraryName[] = L"cvtif32.dll";
constexpr char kCreateHistoryTranslatorExport[] = "CVTIFCreateHistoryUpgradeHandler";

// Results of the translator besides 0, E_POINTER, E_INVALIDARG, E_OUTOFMEMORY,
// E_NOTIMPL and the Win32 error of a failed file operation (0x8007xxxx, e.g.
// 0x80070002 for a missing file).
constexpr HRESULT kHistoryNotAHistoryFile = static_cast<HRESULT>(0x8007000BUL);    // wrong magic (ERROR_BAD_FORMAT)
constexpr HRESULT kHistoryUnsupportedVersion = static_cast<HRESULT>(0x8007051AUL); // version or flags unknown (ERROR_REVISION_MISMATCH)
constexpr HRESULT kHistoryFileCorrupt = static_cast<HRESULT>(0x80070570UL);        // truncated or inconsistent (ERROR_FILE_CORRUPT)
constexpr HRESULT kHistoryFileTooLarge = static_cast<HRESULT>(0x800700DFUL);       // beyond the size a translator reads (ERROR_FILE_TOO_LARGE)
constexpr HRESULT kHistoryItemOutOfRange = static_cast<HRESULT>(0x8000000BUL);     // index not below the count (E_BOUNDS)
constexpr HRESULT kHistoryWrongState = static_cast<HRESULT>(0x8000000EUL);         // Open while open, or a file call while closed (E_ILLEGAL_METHOD_CALL)

struct IHistoryTranslator {
    // Reads the whole history file at path. 0 when it is open for translation;
    // a file that does not parse leaves the translator closed.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Open(const wchar_t* path) = 0; // 0
    // Reserved: answers E_NOTIMPL.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Slot1() = 0; // 1
    // save nonzero: writes the items back (atomically: a temporary file beside
    // it replaces the file); zero: drops the changes. Closes in either case,
    // also when writing fails (the file is then left as it was).
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE Close(BOOL save) = 0;          // 2
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetCount(uint32_t* count) = 0; // 3
    // kHistoryItemOutOfRange (negative) for an index at or past the count;
    // the out texts are then null.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE GetItem(uint32_t index, const char** idA,
                                                            const char** idB) = 0; // 4
    // A null id leaves that side as it is. An id longer than 65535 bytes is
    // refused with E_INVALIDARG and nothing changes.
    [[nodiscard]] virtual HRESULT STDMETHODCALLTYPE SetItem(uint32_t index, const char* idA, const char* idB) = 0; // 5
    // Destroys the translator; an open file is closed without saving.
    virtual HRESULT STDMETHODCALLTYPE Release() = 0; // 6
};

// Signature of the library's export "CVTIFCreateHistoryUpgradeHandler": stores a
// new translator at *out (null on failure).
typedef HRESULT(__cdecl* CreateHistoryTranslatorFunction)(IHistoryTranslator** out);

} // namespace cu
