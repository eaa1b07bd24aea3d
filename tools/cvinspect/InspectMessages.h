// Short texts for the codes that the readers meet, for the "error" members of
// the document.
#pragma once

#include <windows.h>

#include <string>

namespace cu {
namespace inspect {

// A code of the record file engine or the table file ("not a table file (code 4)").
std::string RecordFileMessage(int code);
// An HRESULT of the platform or of the library ("0x80030050 ...").
std::string ResultMessage(HRESULT hr);
// The platform's own text of a message number (a Win32 error or an HRESULT),
// without a closing full stop; empty when it has none.
std::string SystemText(DWORD number);
// A Win32 error number.
std::string Win32Message(DWORD error);

} // namespace inspect
} // namespace cu
