// Result codes of the stand-in sync engine, defined once. The engine answers
// standard HRESULT values only, so that a host can print their meaning.
#pragma once

#include <windows.h>

namespace cu {

// A call before Open, or after Close.
constexpr HRESULT kEngineNotOpen = static_cast<HRESULT>(0x8000FFFFUL);          // E_UNEXPECTED
// A required pointer is missing.
constexpr HRESULT kEngineNullPointer = static_cast<HRESULT>(0x80004003UL);      // E_POINTER
// A location without a usable directory or profile name, or too long a path.
constexpr HRESULT kEngineBadLocation = static_cast<HRESULT>(0x800700A1UL);      // ERROR_BAD_PATHNAME
// The description file cvsyncEx.ini is missing from the product directory.
constexpr HRESULT kEngineNoDescription = static_cast<HRESULT>(0x80070002UL);    // ERROR_FILE_NOT_FOUND
// The description file is not well formed (see the README).
constexpr HRESULT kEngineBadDescription = static_cast<HRESULT>(0x8007000BUL);   // ERROR_BAD_FORMAT
// The location holds no configuration (CreateConfiguration has not run there).
constexpr HRESULT kEngineNoConfiguration = static_cast<HRESULT>(0x80070003UL);  // ERROR_PATH_NOT_FOUND
// No connector or entry has the identifier, or no connector is installed.
constexpr HRESULT kEngineNotFound = static_cast<HRESULT>(0x80070490UL);         // ERROR_NOT_FOUND
// The connector may not be a configuration's own connector.
constexpr HRESULT kEngineNotOwnConnector = static_cast<HRESULT>(0x80070057UL);  // E_INVALIDARG
// An entry index beyond the entry count.
constexpr HRESULT kEngineBadIndex = static_cast<HRESULT>(0x80070057UL);         // E_INVALIDARG
// A configuration file could not be written.
constexpr HRESULT kEngineWriteFailed = static_cast<HRESULT>(0x8007001DUL);      // ERROR_WRITE_FAULT
// A configuration file could not be read.
constexpr HRESULT kEngineReadFailed = static_cast<HRESULT>(0x8007001EUL);       // ERROR_READ_FAULT
constexpr HRESULT kEngineOutOfMemory = static_cast<HRESULT>(0x8007000EUL);      // E_OUTOFMEMORY
constexpr HRESULT kEngineNotImplemented = static_cast<HRESULT>(0x80004001UL);   // E_NOTIMPL
// GetCurrentEntry when no entry is selected.
constexpr HRESULT kEngineNoCurrentEntry = static_cast<HRESULT>(1);              // S_FALSE

} // namespace cu
