// PENDING MERGE: replaced by the password protection unit.
#pragma once
#include <windows.h>
namespace cu {
HRESULT ConvertSyncMLPassword(const wchar_t* oldText, wchar_t* newText);
}
