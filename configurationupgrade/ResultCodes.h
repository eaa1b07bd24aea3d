// Result codes of configurationupgrade.
//
// Every code that the library returns is defined here, once. The library's own
// codes are failure codes of the interface facility whose low 16 bits count up
// from 15000; 0x00043C1A is the one success code of its own.
#pragma once

#include <cstdint>

typedef long HRESULT;

namespace cu {

// Success.
constexpr HRESULT CU_S_OK = 0;
// A handler's UpgradeFolder answers: use the replacement folder's values.
constexpr HRESULT CU_S_USE_REPLACEMENT_FOLDER = 0x00043C1AL;

// A connector handler failed to read its data type from the upgrade information.
constexpr HRESULT CU_E_HANDLER_DATA_TYPE = static_cast<HRESULT>(0x80043A98UL);
// Out of memory.
constexpr HRESULT CU_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x80043AA0UL);
// The legacy table file cannot be opened or read, or the record sought is absent.
constexpr HRESULT CU_E_TABLE_FILE = static_cast<HRESULT>(0x80043AA1UL);
// A sync pair names a connector that the connector version map does not know.
constexpr HRESULT CU_E_UNKNOWN_PAIR_CONNECTOR = static_cast<HRESULT>(0x80043AA2UL);
// Notification not handled (sync engine callback).
constexpr HRESULT CU_E_NOTIFICATION_NOT_HANDLED = static_cast<HRESULT>(0x80043B04UL);
// A connector handler has no settings storage to read from or write to.
constexpr HRESULT CU_E_NO_SETTINGS_STORAGE = static_cast<HRESULT>(0x80043B17UL);
// Invalid argument; also: the sync engine library or its entry point is missing.
constexpr HRESULT CU_E_INVALID_ARGUMENT = static_cast<HRESULT>(0x80043B1DUL);
// The old configuration is missing or unusable.
constexpr HRESULT CU_E_OLD_CONFIGURATION = static_cast<HRESULT>(0x80043B21UL);
// The caller's buffer is too small; the needed size has been stored.
constexpr HRESULT CU_E_BUFFER_TOO_SMALL = static_cast<HRESULT>(0x80043B26UL);
// The upgrade description file cannot be loaded.
constexpr HRESULT CU_E_DESCRIPTION_NOT_LOADED = static_cast<HRESULT>(0x80043BD2UL);
// A connector of the upgrade description is not installed.
constexpr HRESULT CU_E_CONNECTOR_NOT_INSTALLED = static_cast<HRESULT>(0x80043BD3UL);
// A connector directory cannot be created.
constexpr HRESULT CU_E_CONNECTOR_DIRECTORY = static_cast<HRESULT>(0x80043BECUL);
// Reading the legacy table file failed inside a data upgrade step.
constexpr HRESULT CU_E_STEP_TABLE_FILE = static_cast<HRESULT>(0x80043BF4UL);
// A required value is missing from a connector settings file.
constexpr HRESULT CU_E_MISSING_SETTING = static_cast<HRESULT>(0x80043C09UL);
// The product is not registered (no "ProductPath" under its class identifier).
constexpr HRESULT CU_E_PRODUCT_NOT_REGISTERED = static_cast<HRESULT>(0x80043C12UL);
// A handler's UpgradeFolder answers: drop this sync pair.
constexpr HRESULT CU_E_DROP_SYNC_PAIR = static_cast<HRESULT>(0x80043C1DUL);

// Refusals of a configuration location, made before anything is created.
// A profile name is not one plain file-name component (empty, a separator or
// colon, "." or "..", a trailing dot or space, a character Windows refuses in a
// file name, or a reserved device name such as CON).
constexpr HRESULT CU_E_INVALID_PROFILE_NAME = static_cast<HRESULT>(0x80043CA0UL);
// {directory}\{profile}.CFG does not fit in 260 characters.
constexpr HRESULT CU_E_LOCATION_TOO_LONG = static_cast<HRESULT>(0x80043CA1UL);
// The new location is, contains or lies inside the old configuration.
constexpr HRESULT CU_E_NEW_LOCATION_IS_OLD = static_cast<HRESULT>(0x80043CA2UL);
// A configuration already at the new location cannot be moved aside.
constexpr HRESULT CU_E_SET_ASIDE_FAILED = static_cast<HRESULT>(0x80043CA3UL);
// Something that is not a configuration stands where the new configuration
// goes (a file, or a directory without a configuration's files); it is left
// untouched.
constexpr HRESULT CU_E_NOT_A_CONFIGURATION = static_cast<HRESULT>(0x80043CA4UL);
// A link (symbolic link, junction or other reparse point) stands where the
// upgrade would write, move or remove something in the new location.
constexpr HRESULT CU_E_LINK_IN_NEW_LOCATION = static_cast<HRESULT>(0x80043CA5UL);
// Another upgrade (or the undo of one) into the same location is running.
constexpr HRESULT CU_E_UPGRADE_RUNNING = static_cast<HRESULT>(0x80043CA6UL);
// A recorded upgrade into the location could not be undone completely; its
// record is kept, so that a later undo can finish.
constexpr HRESULT CU_E_UNDO_INCOMPLETE = static_cast<HRESULT>(0x80043CA7UL);
// The record of an upgrade into the location cannot be written, or the one
// found there cannot be read.
constexpr HRESULT CU_E_UPGRADE_RECORD = static_cast<HRESULT>(0x80043CA8UL);
// A directory of a location is not a full path but relative to a current
// directory of the process: a drive's ("Z:", "Z:name") or the current
// drive's root ("\name").
constexpr HRESULT CU_E_LOCATION_NOT_FULL_PATH = static_cast<HRESULT>(0x80043CB0UL);

// The new profile storage file, held for a stage that rewrites it in a working
// copy, was changed by another writer meanwhile: the stage fails instead of
// overwriting that change.
constexpr HRESULT CU_E_PROFILE_FILE_CHANGED = static_cast<HRESULT>(0x80043CC0UL);

// The platform's codes that the library answers or passes on, named by their
// family: CU_HR_ for the generic HRESULTs (E_INVALIDARG, E_FAIL, E_NOTIMPL,
// E_OUTOFMEMORY), CU_STG_ for structured storage, CU_NTE_ for the CryptoAPI.
// The library's own codes above look alike but are other numbers: compare
// CU_E_OUT_OF_MEMORY (0x80043AA0) with CU_HR_E_OUTOFMEMORY (0x8007000E), and
// CU_E_INVALID_ARGUMENT (0x80043B1D) with CU_HR_E_INVALIDARG (0x80070057).
constexpr HRESULT CU_HR_E_INVALIDARG = static_cast<HRESULT>(0x80070057UL);
constexpr HRESULT CU_HR_E_FAIL = static_cast<HRESULT>(0x80004005UL);
constexpr HRESULT CU_HR_E_NOTIMPL = static_cast<HRESULT>(0x80004001UL);
constexpr HRESULT CU_HR_E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000EUL);
constexpr HRESULT CU_STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002UL);
// A stream of a settings storage ends inside a record or holds a damaged one,
// or a compound file failed the structural check made before the platform opens it.
constexpr HRESULT CU_STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109UL);
// A settings storage of the old configuration (loaded read-only) was asked to change.
constexpr HRESULT CU_STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005UL);
// A file of the new configuration could not be written: a profile storage file
// rewritten in a working copy for a stage, a settings storage, the filter file.
constexpr HRESULT CU_STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001DUL);
// A protected or enciphered text does not decipher (malformed, or its check fails).
constexpr HRESULT CU_NTE_BAD_DATA = static_cast<HRESULT>(0x80090005UL);

// Legacy-file codes (plain numbers, not HRESULTs) shared by several units.
constexpr long CU_LEGACY_MUTEX_TIMEOUT = 15041;   // 0x3AC1: a named mutex was not obtained in time
constexpr long CU_LEGACY_MUTEX_FAILURE = 15129;   // 0x3B19: any other named mutex failure
constexpr long CU_LEGACY_NO_ATTRIBUTES = 7000;    // file attributes cannot be read
constexpr long CU_PASSWORD_BAD_LENGTH = 7013;     // an enciphered password is not whole 8-byte blocks
constexpr long CU_PASSWORD_TOO_LONG = 7014;       // a password does not fit its buffer

inline bool Succeeded(HRESULT hr) { return hr >= 0; }
inline bool Failed(HRESULT hr) { return hr < 0; }

// Drops a result on purpose: the call site says why in a comment. Functions
// whose result must not be lost silently are [[nodiscard]].
template <typename T>
inline void IgnoreResult(const T& /*result*/)
{
}

// A Win32 error value above 0 becomes 0x80070000 | (error & 0xFFFF); 0 or a
// value that is already negative is returned unchanged.
[[nodiscard]] inline HRESULT ResultFromWin32(long error)
{
    if (error > 0) {
        return static_cast<HRESULT>(0x80070000UL | (static_cast<unsigned long>(error) & 0xFFFFUL));
    }
    return error;
}

} // namespace cu
