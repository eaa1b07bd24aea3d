// Exclusive opens and creates of compound files over a file handle of their
// own (an ILockBytes, CFileLockBytes), instead of the platform's opens by
// name.
//
// The platform's own open takes and tests its lock ranges of the file at
// every open (under Wine a dozen calls of its server, most of the cost of
// opening a small file: about 1 ms against 0.2 ms). Here the handle's share
// mode keeps other writers out, and with them every other exclusive open for
// writing (STG_E_SHAREVIOLATION), while plain readers may still read the
// file, as with the platform's open; the bytes written are the platform's
// structured storage's either way. The results are the platform's for the
// same files: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED,
// STG_E_SHAREVIOLATION, and STG_E_FILEALREADYEXISTS for a file that is not
// a compound file.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <wrl/client.h>

#include <string>

namespace cu {

// Opens the compound file at path with STGM_SHARE_EXCLUSIVE and readOnly's
// access (STGM_READ or STGM_READWRITE, direct mode). readCache: the blocks
// read are kept while the file is open (CFileLockBytes), for a file of many
// elements.
[[nodiscard]] HRESULT OpenCompoundFileExclusive(const std::wstring& path, bool readOnly,
                                                Microsoft::WRL::ComPtr<IStorage>& root, bool readCache = false);

// OpenCompoundFileExclusive of a file that the structural check
// (support/CompoundFileCheck) reads over the same handle before the platform
// does: a damaged file is refused with CU_STG_E_DOCFILECORRUPT (and a log
// line), so that the bytes checked are the bytes opened and the file is
// opened once for both.
[[nodiscard]] HRESULT OpenCheckedCompoundFileExclusive(const std::wstring& path, bool readOnly,
                                                       Microsoft::WRL::ComPtr<IStorage>& root);

// Creates (replacing) a compound file at path, STGM_READWRITE and
// STGM_SHARE_EXCLUSIVE, direct mode.
[[nodiscard]] HRESULT CreateCompoundFileExclusive(const std::wstring& path, Microsoft::WRL::ComPtr<IStorage>& root,
                                                  bool readCache = false);

} // namespace cu
