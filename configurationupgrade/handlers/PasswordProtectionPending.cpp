// PENDING MERGE: replaced by the password protection unit.
#include "configurationupgrade/handlers/PasswordProtection.h"
#include <cwchar>
namespace cu {
HRESULT ConvertSyncMLPassword(const wchar_t* oldText, wchar_t* newText)
{
    if (oldText == nullptr || newText == nullptr) return static_cast<HRESULT>(0x80043B1DUL);
    wcsncpy(newText, oldText, 259);
    newText[259] = L'\0';
    return 0;
}
}
