// Read-only access to the system records of an old tables.itb, in the terms of
// the upgrade description reader and the upgrade manager: a connector's
// identifier or name in, a system record or an identifier out, HRESULT-style
// codes. Every failure of the table file is folded into CU_E_TABLE_FILE, except
// buffer sizes, missing arguments and memory. The wrapper never writes to the
// file.
//
// Calling order: Open, any number of lookups, Close, then destruction (which
// also releases a file left open).
#pragma once

#include "configurationupgrade/legacy/TableFile.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace cu {

class CTableFileWrapper {
public:
    CTableFileWrapper() = default;
    CTableFileWrapper(const CTableFileWrapper&) = delete;
    CTableFileWrapper& operator=(const CTableFileWrapper&) = delete;

    // Opens the table file read-only: 0 or CU_E_TABLE_FILE.
    [[nodiscard]] virtual HRESULT Open(const wchar_t* path);
    // The first system record whose name equals name without regard to case.
    // size and buffer both null: an existence test. size smaller than the
    // record: *size receives the length, CU_E_BUFFER_TOO_SMALL. Otherwise the
    // record is copied into buffer (when given) and *size receives its length.
    // CU_E_TABLE_FILE when no system has that name; CU_E_INVALID_ARGUMENT for a
    // buffer without size.
    [[nodiscard]] virtual HRESULT GetSystemRecordByName(const char* name, uint32_t* size, void* buffer);
    // The system record whose first or second identifier text is id. buffer null:
    // *size receives the length. CU_E_INVALID_ARGUMENT without size.
    [[nodiscard]] virtual HRESULT GetSystemRecordById(const GUID& id, uint32_t* size, void* buffer);
    // The identifier of the main system record (its first identifier text, or
    // its second when the first is empty). A table file without a main system
    // record leaves *out unchanged and answers 0.
    [[nodiscard]] virtual HRESULT GetMainSystemId(GUID* out);
    // 0, or CU_E_TABLE_FILE when closing failed (or nothing was open).
    [[nodiscard]] virtual HRESULT Close();
    virtual ~CTableFileWrapper() = default;

private:
    std::wstring path_;
    TableFile table_;
};

} // namespace cu
