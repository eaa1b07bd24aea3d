// Upgrade handler of the Lotus Notes connector: copies its options, rewrites
// the Notes version number in the new numbering, re-protects the stored Notes
// password, and translates the old history identifiers (four decimal numbers
// separated by "|") into the new 40-digit hexadecimal ones.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstdint>
#include <string>

namespace cu {

class ImplLNConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // CU_E_NO_SETTINGS_STORAGE without either storage; otherwise 0, copying what it can.
    [[nodiscard]] HRESULT UpgradeSettings() override;
    // 0 with *newId pointing at the new identifier (valid until the next call
    // or the handler's end); 0 and *newId untouched for an identifier without
    // "|"; CU_HR_E_FAIL for one that does not parse or a data type other than
    // 3, 6 and 7; CU_HR_E_INVALIDARG for a null argument.
    [[nodiscard]] HRESULT TranslateHistoryId(const char* oldId, char** newId) override;

    ~ImplLNConnectorUpgradeHandler() override;

    // The four numbers of an old identifier: 1 to 199 characters, four
    // non-empty fields of decimal digits separated by "|" (text after a fourth
    // "|" is ignored). 0 or CU_HR_E_FAIL.
    [[nodiscard]] virtual HRESULT ParseHistoryId(const char* text, uint32_t parts[4]);
    // "%08lx" of a, b, c, d and 0x4E525054 into a new 41-byte task-memory
    // buffer in *out (the caller frees it). CU_HR_E_FAIL for a data type other
    // than 3, 6 and 7; CU_HR_E_OUTOFMEMORY when memory ran out.
    [[nodiscard]] virtual HRESULT FormatHistoryId(uint32_t dataType, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                  char** out);

    // "NOTESVER" in the new numbering: two digits gain "00" (85: 8500); three
    // digits n give 6500 + n mod 10 in the 65 series (651: 6501), else
    // (n - n mod 100) * 10 + n mod 100 (852: 8052). Other values stay as they are.
    static std::string ConvertNotesVersion(const std::string& old);

    ImplLNConnectorUpgradeHandler() = default;

private:
    void UpgradePassword();

    UniqueCoTaskMem historyId_;
};

} // namespace cu
