/*
 * Puts error numbers into words for messages. ResultMessage and Win32Message write the number
 * first and add the system's text from SystemText, or give the number alone when there is none.
 * RecordFileMessage uses its own texts for the codes of the record file engine.
 */
#include "tools/cvinspect/InspectMessages.h"

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstdio>

namespace cu {
namespace inspect {

std::string SystemText(DWORD number)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast below and the LocalFree. Inserts are ignored because no arguments are
    // passed for them.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, number, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // System messages usually end with a full stop and a line break, which would break up the line
    // they are put in: "Access is denied." and its line break become "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return WideToUtf8(text);
}

std::string RecordFileMessage(int code)
{
    // Stays for a code without a case below; the number is appended either way, so such a code can
    // still be told apart.
    const char* text = "failed";
    switch (code) {
    case DF_CLOSE_FAILED: text = "too many directory entries or closing failed"; break;
    case DF_NOT_DATA_FILE: text = "not a record file or not a table file"; break;
    case DF_IO_ERROR: text = "a read failed or was short"; break;
    case DF_OPEN_FAILED: text = "cannot be opened"; break;
    case DF_ENTRY_EMPTY: text = "a directory entry is empty"; break;
    case DF_SHARING_VIOLATION: text = "in use by another program"; break;
    case DF_NO_MEMORY: text = "out of memory"; break;
    case DF_OUT_OF_RANGE: text = "no such record"; break;
    case TF_TABLE_TOO_SHORT: text = "a table is shorter than its count says"; break;
    case TF_TEXT_CONVERSION: text = "a text field does not convert"; break;
    default: break;
    }
    return std::string(text) + " (code " + std::to_string(code) + ")";
}

std::string ResultMessage(HRESULT hr)
{
    // Holds "0x", eight hex digits and the terminator, as in 0x80004005.
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
    const std::string text = SystemText(static_cast<DWORD>(hr));
    return text.empty() ? std::string(code) : std::string(code) + " " + text;
}

std::string Win32Message(DWORD error)
{
    const std::string text = SystemText(error);
    const std::string code = "error " + std::to_string(error);
    return text.empty() ? code : code + " " + text;
}

} // namespace inspect
} // namespace cu
